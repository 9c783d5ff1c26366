// velantor_ros CSV stand-in: the CSV document of the rapidcsv header library (8.x), for the calls
// this package makes, with the library's names, signatures and rules. A real rapidcsv.h found at
// configure time takes its place (cmake/recorder_files.cmake); sources written against this
// header build unchanged against it.
//
// Storage is compact: every line is kept as a run of length-prefixed cells in one byte buffer,
// so a document costs little more than its text, and appending a row costs the row alone.
//
// Reading (the library's rules):
// - A double quote (SeparatorParams quote character) opens or closes quoting only when it is the
//   first byte of its cell or the cell began with a quote; elsewhere it is an ordinary byte.
//   Inside quoting the separator is part of the cell. A cell that begins and ends with a quote
//   (at least two bytes) loses them and each doubled quote inside becomes one (autoQuote).
// - A carriage return is dropped wherever it stands and counted; a line feed ends the line even
//   inside quotes. With quotedLinebreaks both are kept inside quoting.
// - An empty line is a row of one empty cell (LineReaderParams skipEmptyLines drops it); a last
//   line without a line feed is a row; a line feed at the end of the text adds no row.
// - A UTF-8 byte order mark at the start of the text is skipped.
// - Saving ends lines with "\r\n" when more carriage returns than half the line feeds were read,
//   otherwise with "\n"; a document that read nothing uses SeparatorParams' hasCR.
// Writing: a cell that holds the separator or a space is quoted (quotes inside doubled); every
// other cell is written as it is, quotes and line breaks included.
// Numbers: cells convert as std::stoi/stol/stoll/stoul/stoull/stof/stod/stold read them (their
// leading number, leading white space skipped); values are written as an ostream writes them
// (float with 9 significant digits, double with 17). Other types throw no_converter.
// Short rows: a cell beyond the end of its row throws std::out_of_range; GetRow returns the cells
// the row has; counts of columns come from the first line. Where the library's behaviour is
// undefined (a column inserted or removed past the end of a line, a row removed past the last)
// this document throws std::out_of_range and changes nothing.
//
// The label getters (GetColumnName, GetColumnNames, GetRowName, GetRowNames) and Save are not
// const here: some 8.x releases declare them so, and code that builds against this header must
// build against any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rapidcsv {

// How text that is not a number converts: an exception (default) or a default value.
struct ConverterParams {
  explicit ConverterParams(const bool pHasDefaultConverter = false,
                           const long double pDefaultFloat = std::numeric_limits<long double>::signaling_NaN(),
                           const long long pDefaultInteger = 0, const bool pNumericLocale = true)
      : mHasDefaultConverter(pHasDefaultConverter),
        mDefaultFloat(pDefaultFloat),
        mDefaultInteger(pDefaultInteger),
        mNumericLocale(pNumericLocale) {}
  bool mHasDefaultConverter;
  long double mDefaultFloat;
  long long mDefaultInteger;
  bool mNumericLocale;
};

// Thrown when a cell is read or written as a type the converter does not know.
class no_converter : public std::exception {
 public:
  const char* what() const throw() override { return "unsupported conversion datatype"; }
};

namespace detail {
// Conversions shared by every Converter<T>; kind tells which standard function applies.
enum class Kind {
  Int,
  Long,
  LongLong,
  Unsigned,
  UnsignedLong,
  UnsignedLongLong,
  Float,
  Double,
  LongDouble,
  Char,
  None
};

template <typename T>
constexpr Kind kindOf() {
  if constexpr (std::is_same_v<T, int>)
    return Kind::Int;
  else if constexpr (std::is_same_v<T, long>)
    return Kind::Long;
  else if constexpr (std::is_same_v<T, long long>)
    return Kind::LongLong;
  else if constexpr (std::is_same_v<T, unsigned>)
    return Kind::Unsigned;
  else if constexpr (std::is_same_v<T, unsigned long>)
    return Kind::UnsignedLong;
  else if constexpr (std::is_same_v<T, unsigned long long>)
    return Kind::UnsignedLongLong;
  else if constexpr (std::is_same_v<T, float>)
    return Kind::Float;
  else if constexpr (std::is_same_v<T, double>)
    return Kind::Double;
  else if constexpr (std::is_same_v<T, long double>)
    return Kind::LongDouble;
  else if constexpr (std::is_same_v<T, char>)
    return Kind::Char;
  else
    return Kind::None;
}

// Integer kinds: the value as the standard function reads it (may throw).
long long toInteger(Kind k, const std::string& s);
unsigned long long toUnsigned(Kind k, const std::string& s);
// Floating kinds: std::stof/stod/stold, or without the numeric locale a classic-locale stream
// that must read the whole text.
long double toFloating(Kind k, const std::string& s, bool numericLocale);

// Text of a value as an ostream with the global locale writes it.
std::string fromLongLong(long long v);
std::string fromUnsigned(unsigned long long v);
std::string fromFloat(float v);             // 9 significant digits
std::string fromDouble(double v);           // 17 significant digits
std::string fromLongDouble(long double v);  // the stream's default precision
}  // namespace detail

// Cell text to value and back.
template <typename T>
class Converter {
 public:
  Converter(const ConverterParams& pConverterParams) : mConverterParams(pConverterParams) {}

  void ToStr(const T& pVal, std::string& pStr) const {
    constexpr detail::Kind k = detail::kindOf<T>();
    if constexpr (k == detail::Kind::Int || k == detail::Kind::Long || k == detail::Kind::LongLong) {
      pStr = detail::fromLongLong(static_cast<long long>(pVal));
    } else if constexpr (k == detail::Kind::Unsigned || k == detail::Kind::UnsignedLong ||
                         k == detail::Kind::UnsignedLongLong) {
      pStr = detail::fromUnsigned(static_cast<unsigned long long>(pVal));
    } else if constexpr (k == detail::Kind::Float) {
      pStr = detail::fromFloat(pVal);
    } else if constexpr (k == detail::Kind::Double) {
      pStr = detail::fromDouble(pVal);
    } else if constexpr (k == detail::Kind::LongDouble) {
      pStr = detail::fromLongDouble(pVal);
    } else if constexpr (k == detail::Kind::Char) {
      pStr.assign(1, pVal);
    } else {
      (void)pVal;
      (void)pStr;
      throw no_converter();
    }
  }

  void ToVal(const std::string& pStr, T& pVal) const {
    constexpr detail::Kind k = detail::kindOf<T>();
    if constexpr (k == detail::Kind::Int || k == detail::Kind::Long || k == detail::Kind::LongLong) {
      try {
        pVal = static_cast<T>(detail::toInteger(k, pStr));
      } catch (...) {
        if (!mConverterParams.mHasDefaultConverter) throw;
        pVal = static_cast<T>(mConverterParams.mDefaultInteger);
      }
    } else if constexpr (k == detail::Kind::Unsigned || k == detail::Kind::UnsignedLong ||
                         k == detail::Kind::UnsignedLongLong) {
      try {
        pVal = static_cast<T>(detail::toUnsigned(k, pStr));
      } catch (...) {
        if (!mConverterParams.mHasDefaultConverter) throw;
        pVal = static_cast<T>(mConverterParams.mDefaultInteger);
      }
    } else if constexpr (k == detail::Kind::Float || k == detail::Kind::Double || k == detail::Kind::LongDouble) {
      try {
        pVal = static_cast<T>(detail::toFloating(k, pStr, mConverterParams.mNumericLocale));
      } catch (...) {
        if (!mConverterParams.mHasDefaultConverter) throw;
        pVal = static_cast<T>(mConverterParams.mDefaultFloat);
      }
    } else if constexpr (k == detail::Kind::Char) {
      pVal = pStr[0];
    } else {
      (void)pStr;
      (void)pVal;
      throw no_converter();
    }
  }

 private:
  const ConverterParams& mConverterParams;
};

template <>
inline void Converter<std::string>::ToStr(const std::string& pVal, std::string& pStr) const {
  pStr = pVal;
}
template <>
inline void Converter<std::string>::ToVal(const std::string& pStr, std::string& pVal) const {
  pVal = pStr;
}

// Which row holds the column names and which column the row names (-1: none).
struct LabelParams {
  explicit LabelParams(const int pColumnNameIdx = 0, const int pRowNameIdx = -1)
      : mColumnNameIdx(pColumnNameIdx), mRowNameIdx(pRowNameIdx) {
    if (mColumnNameIdx < -1)
      throw std::out_of_range("invalid column name index " + std::to_string(mColumnNameIdx) + " < -1");
    if (mRowNameIdx < -1) throw std::out_of_range("invalid row name index " + std::to_string(mRowNameIdx) + " < -1");
  }
  int mColumnNameIdx;
  int mRowNameIdx;
};

// Cell separator, trimming of cells read, the line ending of a document that read nothing,
// line breaks inside quotes, quoting, and the quote character.
struct SeparatorParams {
  explicit SeparatorParams(const char pSeparator = ',', const bool pTrim = false, const bool pHasCR = false,
                           const bool pQuotedLinebreaks = false, const bool pAutoQuote = true,
                           const char pQuoteChar = '"')
      : mSeparator(pSeparator),
        mTrim(pTrim),
        mHasCR(pHasCR),
        mQuotedLinebreaks(pQuotedLinebreaks),
        mAutoQuote(pAutoQuote),
        mQuoteChar(pQuoteChar) {}
  char mSeparator;
  bool mTrim;
  bool mHasCR;
  bool mQuotedLinebreaks;
  bool mAutoQuote;
  char mQuoteChar;
};

// Lines the reader drops: comment lines (first cell starting with the prefix) and empty lines.
struct LineReaderParams {
  explicit LineReaderParams(const bool pSkipCommentLines = false, const char pCommentPrefix = '#',
                            const bool pSkipEmptyLines = false)
      : mSkipCommentLines(pSkipCommentLines), mCommentPrefix(pCommentPrefix), mSkipEmptyLines(pSkipEmptyLines) {}
  bool mSkipCommentLines;
  char mCommentPrefix;
  bool mSkipEmptyLines;
};

class Document {
 public:
  // Reads the file at pPath when it is not empty (std::ios_base::failure when it cannot).
  explicit Document(const std::string& pPath = std::string(), const LabelParams& pLabelParams = LabelParams(),
                    const SeparatorParams& pSeparatorParams = SeparatorParams(),
                    const ConverterParams& pConverterParams = ConverterParams(),
                    const LineReaderParams& pLineReaderParams = LineReaderParams());
  // Reads the whole stream, from its beginning.
  explicit Document(std::istream& pStream, const LabelParams& pLabelParams = LabelParams(),
                    const SeparatorParams& pSeparatorParams = SeparatorParams(),
                    const ConverterParams& pConverterParams = ConverterParams(),
                    const LineReaderParams& pLineReaderParams = LineReaderParams());
  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;

  void Load(const std::string& pPath, const LabelParams& pLabelParams = LabelParams(),
            const SeparatorParams& pSeparatorParams = SeparatorParams(),
            const ConverterParams& pConverterParams = ConverterParams(),
            const LineReaderParams& pLineReaderParams = LineReaderParams());
  void Load(std::istream& pStream, const LabelParams& pLabelParams = LabelParams(),
            const SeparatorParams& pSeparatorParams = SeparatorParams(),
            const ConverterParams& pConverterParams = ConverterParams(),
            const LineReaderParams& pLineReaderParams = LineReaderParams());
  // Writes every line, labels included. Stream errors show in the stream's state.
  void Save(std::ostream& pStream);
  void Clear();

  // Index of a label; -1 when absent.
  int GetColumnIdx(const std::string& pColumnName) const;
  int GetRowIdx(const std::string& pRowName) const;

  // Data columns (cells of the first line less the row-name cells) and data rows.
  size_t GetColumnCount() const;
  size_t GetRowCount() const;

  template <typename T>
  std::vector<T> GetColumn(const size_t pColumnIdx) const {
    std::vector<T> out;
    const size_t cell = dataColumn(pColumnIdx);
    Converter<T> converter(mConverterParams);
    for (size_t line = firstDataLine(); line < mLineOff.size(); ++line) {
      if (cell >= lineCellCount(line))
        throw std::out_of_range("requested column index " + std::to_string(pColumnIdx) +
                                " >= " + std::to_string(lineCellCount(line) - dataColumn(0)) +
                                " (number of columns on row index " + std::to_string(line - firstDataLine()) + ")");
      out.push_back(convert<T>(rawCell(line, cell), converter));
    }
    return out;
  }

  template <typename T>
  std::vector<T> GetRow(const size_t pRowIdx) const {
    const size_t line = requireLine(dataRow(pRowIdx));
    std::vector<T> out;
    Converter<T> converter(mConverterParams);
    forEachCell(
        line, dataColumn(0), [&](std::string_view cell) { out.push_back(convert<T>(cell, converter)); },
        [&](size_t n) { out.reserve(n); });
    return out;
  }

  template <typename T>
  T GetCell(const size_t pColumnIdx, const size_t pRowIdx) const {
    Converter<T> converter(mConverterParams);
    return convert<T>(cellView(dataColumn(pColumnIdx), dataRow(pRowIdx)), converter);
  }
  template <typename T>
  T GetCell(const std::string& pColumnName, const std::string& pRowName) const {
    const int c = GetColumnIdx(pColumnName);
    if (c < 0) throw std::out_of_range("column not found: " + pColumnName);
    const int r = GetRowIdx(pRowName);
    if (r < 0) throw std::out_of_range("row not found: " + pRowName);
    return GetCell<T>(static_cast<size_t>(c), static_cast<size_t>(r));
  }
  template <typename T>
  T GetCell(const std::string& pColumnName, const size_t pRowIdx) const {
    const int c = GetColumnIdx(pColumnName);
    if (c < 0) throw std::out_of_range("column not found: " + pColumnName);
    return GetCell<T>(static_cast<size_t>(c), pRowIdx);
  }
  template <typename T>
  T GetCell(const size_t pColumnIdx, const std::string& pRowName) const {
    const int r = GetRowIdx(pRowName);
    if (r < 0) throw std::out_of_range("row not found: " + pRowName);
    return GetCell<T>(pColumnIdx, static_cast<size_t>(r));
  }

  // Rows are added up to pRowIdx; a column beyond the first line widens every line to it (and
  // cuts longer ones). A row that stays shorter than the column throws std::out_of_range.
  template <typename T>
  void SetCell(const size_t pColumnIdx, const size_t pRowIdx, const T& pCell) {
    const size_t cell = dataColumn(pColumnIdx);
    const size_t line = dataRow(pRowIdx);
    growLines(line + 1, dataColumnCount());
    if (cell + 1 > dataColumnCount()) resizeLines(cell + 1);
    std::string text;
    Converter<T>(mConverterParams).ToStr(pCell, text);
    setCells(line, cell, {text});
  }
  template <typename T>
  void SetCell(const std::string& pColumnName, const std::string& pRowName, const T& pCell) {
    const int c = GetColumnIdx(pColumnName);
    if (c < 0) throw std::out_of_range("column not found: " + pColumnName);
    const int r = GetRowIdx(pRowName);
    if (r < 0) throw std::out_of_range("row not found: " + pRowName);
    SetCell<T>(static_cast<size_t>(c), static_cast<size_t>(r), pCell);
  }

  // Sets the data cells of a row, adding rows as far as pRowIdx (each as wide as the first
  // line). Only more values than the first line has cells widen the lines; otherwise a value
  // beyond the end of the row throws std::out_of_range after the ones before it are set.
  template <typename T>
  void SetRow(const size_t pRowIdx, const std::vector<T>& pRow) {
    const size_t line = dataRow(pRowIdx);
    if constexpr (std::is_same_v<T, std::string>) {
      // A row of text appended at the end: encoded once, as it will stand.
      if (line == mLineOff.size() && pRow.size() + dataColumn(0) <= dataColumnCount()) {
        appendRowCells(pRow, dataColumnCount());
        return;
      }
    }
    growLines(line + 1, dataColumnCount());
    if (pRow.size() > dataColumnCount()) resizeLines(pRow.size() + dataColumn(0));
    if constexpr (std::is_same_v<T, std::string>) {
      setCells(line, dataColumn(0), pRow);
    } else {
      setCells(line, dataColumn(0), toTexts(pRow));
    }
  }

  // Inserts a data column before pColumnIdx: the given values from the first data row on, empty
  // cells for all lines when none are given. Fewer values than rows throw std::out_of_range once
  // the rows that have one are changed; a line too short to hold the column throws first.
  template <typename T>
  void InsertColumn(const size_t pColumnIdx, const std::vector<T>& pColumn = std::vector<T>(),
                    const std::string& pColumnName = std::string()) {
    std::vector<std::string> texts;
    if (pColumn.empty()) {
      texts.resize(mLineOff.size());
    } else {
      texts.resize(pColumn.size() + firstDataLine());
      std::vector<std::string> values = toTexts(pColumn);
      for (size_t i = 0; i < values.size(); ++i) texts[i + firstDataLine()] = std::move(values[i]);
    }
    insertColumnTexts(dataColumn(pColumnIdx), texts);
    if (!pColumnName.empty()) SetColumnName(pColumnIdx, pColumnName);
    updateColumnNames();
  }

  // Inserts a data row before pRowIdx (empty rows added up to it): the given values, or empty
  // cells as many as the first line has.
  template <typename T>
  void InsertRow(const size_t pRowIdx, const std::vector<T>& pRow = std::vector<T>(),
                 const std::string& pRowName = std::string()) {
    std::vector<std::string> texts;
    if (pRow.empty()) {
      texts.resize(dataColumnCount());
    } else {
      texts.resize(pRow.size() + dataColumn(0));
      std::vector<std::string> values = toTexts(pRow);
      for (size_t i = 0; i < values.size(); ++i) texts[i + dataColumn(0)] = std::move(values[i]);
    }
    insertLine(dataRow(pRowIdx), texts);
    if (!pRowName.empty()) SetRowName(pRowIdx, pRowName);
    rowNamesChanged();
  }

  void RemoveRow(const size_t pRowIdx);
  void RemoveRow(const std::string& pRowName);
  void RemoveColumn(const size_t pColumnIdx);
  void RemoveColumn(const std::string& pColumnName);

  std::string GetColumnName(const size_t pColumnIdx);
  void SetColumnName(size_t pColumnIdx, const std::string& pColumnName);
  std::vector<std::string> GetColumnNames();
  std::string GetRowName(const size_t pRowIdx);
  void SetRowName(size_t pRowIdx, const std::string& pRowName);
  std::vector<std::string> GetRowNames();

 private:
  // Append-only storage of encoded lines in blocks, so that growing a document never copies
  // what it already holds. A handle is the block index and the offset in the block.
  class Arena {
   public:
    uint64_t append(const char* p, size_t n);
    const char* at(uint64_t handle) const;
    // The end of the bytes appended last, when handle is where they start; else null.
    const char* endOfLast(uint64_t handle) const;
    // Gives back the n bytes at handle when they are the last ones appended.
    bool releaseTail(uint64_t handle, size_t n);
    // Makes the bytes appended last, at handle, n long when their block has room; else null.
    char* resizeLast(uint64_t handle, size_t n);
    void clear();
    size_t used() const { return used_; }

   private:
    static constexpr size_t kFirstBlock = size_t(64) << 10;
    static constexpr size_t kMaxBlock = size_t(4) << 20;
    static constexpr int kOffsetBits = 40;
    struct Block {
      std::unique_ptr<char[]> data;
      size_t size = 0;
      size_t cap = 0;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0;
    uint64_t last_ = ~uint64_t(0);  // handle of the bytes appended last
  };

  template <typename T>
  static T convert(std::string_view cell, const Converter<T>& converter) {
    if constexpr (std::is_same_v<T, std::string>) {
      return std::string(cell);
    } else {
      T v;
      converter.ToVal(std::string(cell), v);
      return v;
    }
  }
  template <typename T>
  std::vector<std::string> toTexts(const std::vector<T>& values) const {
    std::vector<std::string> out(values.size());
    Converter<T> converter(mConverterParams);
    for (size_t i = 0; i < values.size(); ++i) converter.ToStr(values[i], out[i]);
    return out;
  }

  void readCsv(std::istream& pStream);
  // Calls reserve with the number of cells from pFirstCell on, then each for every one of them.
  template <typename Each, typename Reserve>
  void forEachCell(size_t pLine, size_t pFirstCell, Each each, Reserve reserve) const {
    const char* p = lineStart(pLine);
    const size_t n = readCount(p);
    if (pFirstCell >= n) return reserve(0);
    reserve(n - pFirstCell);
    for (size_t c = 0; c < n; ++c) {
      const size_t len = readCount(p);
      if (c >= pFirstCell) each(std::string_view(p, len));
      p += len;
    }
  }
  const char* lineStart(size_t pLine) const { return mArena.at(mLineOff[pLine]); }
  static size_t readCount(const char*& p) {  // one varint
    size_t v = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(*p++);
      v |= static_cast<size_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  size_t firstDataLine() const { return static_cast<size_t>(mLabelParams.mColumnNameIdx + 1); }
  size_t dataRow(size_t pRowIdx) const { return pRowIdx + firstDataLine(); }
  size_t dataColumn(size_t pColumnIdx) const { return pColumnIdx + static_cast<size_t>(mLabelParams.mRowNameIdx + 1); }
  // Cells of the line that sets the width of new rows: the column-name line, else the first.
  size_t dataColumnCount() const;
  size_t requireLine(size_t pLine) const;
  std::string_view cellView(size_t pCell, size_t pLine) const;  // throws beyond the line
  std::string_view rawCell(size_t pLine, size_t pCell) const;   // pCell within the line
  size_t lineCellCount(size_t pLine) const;
  size_t lineBytes(size_t pLine) const;
  std::vector<std::string> lineCells(size_t pLine) const;
  void appendEmptyLine(size_t pCells);
  // Appends a line of pCells cells: empty row-name cells, pTexts, then empty cells.
  void appendRowCells(const std::vector<std::string>& pTexts, size_t pCells);
  void setCell(size_t pLine, size_t pCell, std::string_view pText);  // pCell within the line
  void replaceLine(size_t pLine, const std::vector<std::string_view>& pCells);
  void growLines(size_t pLines, size_t pCells);  // adds lines of pCells empty cells
  void resizeLines(size_t pCells);               // lines from the column-name line on
  void setCells(size_t pLine, size_t pFirstCell, const std::vector<std::string>& pTexts);
  void insertColumnTexts(size_t pCell, const std::vector<std::string>& pTexts);
  void insertLine(size_t pLine, const std::vector<std::string>& pTexts);
  void updateColumnNames();
  void rowNamesChanged();
  void compactIfWasteful();
  void changed() { mGen = nextGeneration(); }
  static uint64_t nextGeneration();

  LabelParams mLabelParams;
  SeparatorParams mSeparatorParams;
  ConverterParams mConverterParams;
  LineReaderParams mLineReaderParams;
  // Each line: varint cell count, then per cell a varint length and the bytes.
  Arena mArena;
  std::vector<uint64_t> mLineOff;    // handle of each line in mArena
  size_t mGarbage = 0;               // bytes of replaced or removed lines still in mArena
  uint64_t mGen = nextGeneration();  // changes with every change of the content
  std::string mScratch;
  // Label lookups. Column names are kept as the library keeps them: rebuilt from the name line
  // when columns are read, inserted or removed, and SetColumnName adds its name (the name it
  // replaced is still found). Row names are built from the rows at the first lookup after rows
  // were read, inserted or removed, so that a document of a million rows that is never searched
  // keeps no index; the library builds them at those changes, so there a row name replaced by
  // SetRowName before the first lookup is still found as well.
  std::map<std::string, size_t> mColumnNames;
  mutable std::map<std::string, size_t> mRowNames;
  mutable bool mRowNamesStale = true;
};

}  // namespace rapidcsv
