// CSV document: a table read from and written to streams, with optional column labels (one
// row of names) and row labels (one column of names).
//
// Storage is compact: every line is kept as a run of length-prefixed cells in one byte
// buffer, so a document costs little more than its text. Loading, saving, appending rows and
// appending columns are linear in the number of cells.
//
// Reading: cells are split at the separator; a double quote toggles quoting (inside quotes
// the separator and line breaks are part of the cell, and "" is a literal quote). Empty
// lines are skipped. When more than half of the line breaks read carried a carriage return,
// saving ends lines with "\r\n", otherwise with "\n".
// Writing: a cell is quoted when it contains the separator (or a quote or line break, which
// would otherwise not read back).
// Numbers: reading a number takes its leading decimal text (so "1.000000" read as an integer
// is 1) and throws std::invalid_argument when there is none; floating values are written as
// "%f" prints them (six digits after the point).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace rapidcsv {

// Which row holds the column names and which column the row names (-1: none).
struct LabelParams {
  explicit LabelParams(int pColumnNameIdx = 0, int pRowNameIdx = -1)
      : mColumnNameIdx(pColumnNameIdx), mRowNameIdx(pRowNameIdx) {
    if (mColumnNameIdx < -1) throw std::out_of_range("invalid column name index");
    if (mRowNameIdx < -1) throw std::out_of_range("invalid row name index");
  }
  int mColumnNameIdx;
  int mRowNameIdx;
};

// Cell separator and the line ending used when nothing has been read yet.
struct SeparatorParams {
  explicit SeparatorParams(char pSeparator = ',', bool pHasCR = false)
      : mSeparator(pSeparator), mHasCR(pHasCR) {}
  char mSeparator;
  bool mHasCR;
};

namespace detail {

inline std::string_view trimLeading(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  s.remove_prefix(i);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  return s;
}

[[noreturn]] inline void notANumber(std::string_view s) {
  throw std::invalid_argument("cell is not a number: \"" + std::string(s) + "\"");
}

// Leading number of a cell text.
template <typename T>
T fromStr(std::string_view s) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(s);
  } else if constexpr (std::is_same_v<T, bool>) {
    return fromStr<long long>(s) != 0;
  } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
    std::string_view t = trimLeading(s);
    T v{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc::result_out_of_range)
      throw std::out_of_range("cell out of range: \"" + std::string(s) + "\"");
    if (r.ec != std::errc()) notANumber(s);
    return v;
  } else {
    static_assert(std::is_same_v<T, std::string>, "unsupported cell type");
  }
}

// Cell text of a value; floating values as "%f" prints them.
template <typename T>
std::string toStr(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "1" : "0";
  } else if constexpr (std::is_floating_point_v<T>) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
  } else if constexpr (std::is_integral_v<T>) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  } else {
    static_assert(std::is_same_v<T, std::string>, "unsupported cell type");
  }
}

}  // namespace detail

class Document {
 public:
  explicit Document(const LabelParams& pLabelParams = LabelParams(),
                    const SeparatorParams& pSeparatorParams = SeparatorParams());
  explicit Document(std::istream& pStream, const LabelParams& pLabelParams = LabelParams(),
                    const SeparatorParams& pSeparatorParams = SeparatorParams());
  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;

  // Replaces the content with the table read from the stream (to its end).
  void Load(std::istream& pStream, const LabelParams& pLabelParams = LabelParams(),
            const SeparatorParams& pSeparatorParams = SeparatorParams());
  // Writes the whole table, labels included. Stream errors show in the stream's state.
  void Save(std::ostream& pStream) const;
  void Clear();

  // Data columns and rows; the label row and label column are not counted.
  size_t GetColumnCount() const;
  size_t GetRowCount() const;
  // Number of data cells in one row (rows may be shorter or longer than the header).
  size_t GetRowCellCount(size_t pRowIdx) const;

  // Index of a label, -1 when absent.
  long GetColumnIdx(const std::string& pColumnName) const;
  long GetRowIdx(const std::string& pRowName) const;

  std::string GetColumnName(size_t pColumnIdx) const;
  std::vector<std::string> GetColumnNames() const;
  void SetColumnName(size_t pColumnIdx, const std::string& pColumnName);
  std::string GetRowName(size_t pRowIdx) const;
  std::vector<std::string> GetRowNames() const;
  void SetRowName(size_t pRowIdx, const std::string& pRowName);

  template <typename T>
  T GetCell(size_t pColumnIdx, size_t pRowIdx) const {
    return detail::fromStr<T>(cellView(pColumnIdx, pRowIdx));
  }
  template <typename T>
  T GetCell(const std::string& pColumnName, const std::string& pRowName) const {
    return GetCell<T>(requireColumn(pColumnName), requireRow(pRowName));
  }
  template <typename T>
  void SetCell(size_t pColumnIdx, size_t pRowIdx, const T& pCell) {
    setRawCell(dataLine(pRowIdx), dataCell(pColumnIdx), detail::toStr(pCell));
  }
  template <typename T>
  void SetCell(const std::string& pColumnName, const std::string& pRowName, const T& pCell) {
    SetCell(requireColumn(pColumnName), requireRow(pRowName), pCell);
  }

  template <typename T>
  std::vector<T> GetRow(size_t pRowIdx) const {
    std::vector<T> out;
    size_t n = GetRowCellCount(pRowIdx);
    out.reserve(n);
    for (size_t c = 0; c < n; ++c) out.push_back(GetCell<T>(c, pRowIdx));
    return out;
  }
  template <typename T>
  std::vector<T> GetColumn(size_t pColumnIdx) const {
    std::vector<T> out;
    size_t n = GetRowCount();
    out.reserve(n);
    for (size_t r = 0; r < n; ++r) out.push_back(GetCell<T>(pColumnIdx, r));
    return out;
  }

  // Adds a data row at the end; with row labels, pRowName is its name.
  template <typename T>
  void AppendRow(const std::vector<T>& pRow, const std::string& pRowName = std::string()) {
    std::vector<std::string> cells;
    cells.reserve(pRow.size());
    for (const T& v : pRow) cells.push_back(detail::toStr(v));
    appendRowCells(cells, pRowName);
  }
  void AppendRow(const std::vector<std::string>& pRow, const std::string& pRowName = std::string()) {
    appendRowCells(pRow, pRowName);
  }
  // Adds a data column at the end; rows without a value get an empty cell.
  template <typename T>
  void AppendColumn(const std::vector<T>& pColumn, const std::string& pColumnName = std::string()) {
    std::vector<std::string> cells;
    cells.reserve(pColumn.size());
    for (const T& v : pColumn) cells.push_back(detail::toStr(v));
    appendColumnCells(cells, pColumnName);
  }
  void AppendColumn(const std::vector<std::string>& pColumn = std::vector<std::string>(),
                    const std::string& pColumnName = std::string()) {
    appendColumnCells(pColumn, pColumnName);
  }
  void AppendColumn(const std::string& pColumnName) { appendColumnCells({}, pColumnName); }

  void RemoveRow(size_t pRowIdx);
  void RemoveRow(const std::string& pRowName) { RemoveRow(requireRow(pRowName)); }
  void RemoveColumn(size_t pColumnIdx);
  void RemoveColumn(const std::string& pColumnName) { RemoveColumn(requireColumn(pColumnName)); }

  // Line ending Save uses: true for "\r\n".
  bool HasCR() const { return mSeparatorParams.mHasCR; }

 private:
  // Append-only storage of encoded lines in large blocks, so that growing a document never
  // copies what it already holds. A handle is the block index and the offset in the block.
  class Arena {
   public:
    uint64_t append(const char* p, size_t n);
    uint64_t append(const char* p, size_t n, const char* p2, size_t n2);
    const char* at(uint64_t handle) const;
    void clear();
    size_t used() const { return used_; }

   private:
    static constexpr size_t kBlockSize = size_t(4) << 20;
    static constexpr int kOffsetBits = 40;
    struct Block {
      std::unique_ptr<char[]> data;
      size_t size = 0;
      size_t cap = 0;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0;
  };

  size_t headerSkip() const;  // cells before the first data cell of a line
  size_t rowSkip() const;     // lines before the first data line
  size_t headerLine() const;  // line of the column names; throws without them
  size_t dataLine(size_t pRowIdx) const;
  size_t dataCell(size_t pColumnIdx) const;
  size_t requireColumn(const std::string& pName) const;
  size_t requireRow(const std::string& pName) const;
  std::string_view cellView(size_t pColumnIdx, size_t pRowIdx) const;
  std::string_view rawCell(size_t pLine, size_t pCell) const;  // empty when beyond the line
  size_t lineCellCount(size_t pLine) const;
  size_t lineBytes(size_t pLine) const;
  std::vector<std::string> lineCells(size_t pLine) const;
  void ensureLines(size_t pLines);
  void setRawCell(size_t pLine, size_t pCell, const std::string& pText);
  void appendLine(const std::vector<std::string_view>& pCells);
  void replaceLine(size_t pLine, const std::vector<std::string_view>& pCells);
  void appendRowCells(const std::vector<std::string>& pCells, const std::string& pRowName);
  void appendColumnCells(const std::vector<std::string>& pCells, const std::string& pName);
  // Re-encodes every line into fresh storage, letting edit change its cells first.
  void rebuild(const std::function<void(size_t, std::vector<std::string_view>&)>& edit);
  void compactIfWasteful();
  static uint64_t nextGeneration();

  LabelParams mLabelParams;
  SeparatorParams mSeparatorParams;
  // Each line: varint cell count, then per cell a varint length and the bytes.
  Arena mArena;
  std::vector<uint64_t> mLineOff;  // handle of each line in mArena
  size_t mGarbage = 0;             // bytes of replaced or removed lines still in mArena
  uint64_t mGen = nextGeneration();  // changes with every change of the content
  std::string mScratch;
};

}  // namespace rapidcsv
