/*
 * Keeps a CSV document as compactly encoded lines in a byte arena and reads, writes and edits it
 * there. A line is one record: its cell count as a varint, then a length and the bytes for each
 * cell; mLineOff holds the record handles in document order, so arena order and line order may
 * differ. Reading encodes straight from the stream, and Save decodes again. An edit writes a new
 * record or changes the latest one in place; replaced bytes count as garbage until compaction
 * copies the live lines out. Edits give the document a new generation so that the per-thread read
 * cursor drops pointers into old bytes.
 */
#include "rapidcsv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>

namespace rapidcsv {

// ---- number conversions -----------------------------------------------------------------

namespace detail {

// Int and Long have their own calls so that the range check fits the type: with Kind::Int,
// "3000000000" throws std::out_of_range where int has 32 bits. These functions skip leading white
// space and stop at the first character that is not part of the number, so "12abc" gives 12; text
// without digits throws std::invalid_argument.
long long toInteger(Kind k, const std::string& s) {
  switch (k) {
    case Kind::Int: return std::stoi(s);
    case Kind::Long: return std::stol(s);
    default: return std::stoll(s);
  }
}

// Kinds other than UnsignedLongLong go through stoul, so the range checked here is that of
// unsigned long.
unsigned long long toUnsigned(Kind k, const std::string& s) {
  return k == Kind::UnsignedLongLong ? std::stoull(s) : std::stoul(s);
}

namespace {
// Parses with the decimal point of the classic locale, whatever the program's global locale is.
template <typename F>
F classicStream(const std::string& s) {
  std::istringstream in(s);
  in.imbue(std::locale::classic());
  F v{};
  in >> v;
  // The number must use up the whole text: "1.5" reaches the end and passes, while "1.5x" and "1.5
  // " leave a character behind and throw. An empty text fails too.
  if (in.fail() || in.bad() || !in.eof()) throw std::invalid_argument("istringstream: no conversion");
  return v;
}

// A precision of 0 leaves the stream's default precision in force.
template <typename V>
std::string streamed(const V& v, int precision) {
  std::ostringstream out;
  if (precision > 0) out << std::setprecision(precision);
  out << v;
  return out.str();
}
}  // namespace

// The two modes differ in more than the decimal point: the std::sto* functions follow the C locale
// and ignore text after the number, while classicStream refuses such text.
long double toFloating(Kind k, const std::string& s, bool numericLocale) {
  if (numericLocale) {
    if (k == Kind::Float) return std::stof(s);
    if (k == Kind::Double) return std::stod(s);
    return std::stold(s);
  }
  if (k == Kind::Float) return classicStream<float>(s);
  if (k == Kind::Double) return classicStream<double>(s);
  return classicStream<long double>(s);
}

std::string fromLongLong(long long v) { return streamed(v, 0); }
std::string fromUnsigned(unsigned long long v) { return streamed(v, 0); }
// 9 significant digits are enough for a float to read back as the same value; for a double it
// takes 17.
std::string fromFloat(float v) { return streamed(v, 9); }
std::string fromDouble(double v) { return streamed(v, 17); }
std::string fromLongDouble(long double v) { return streamed(v, 0); }

}  // namespace detail

namespace {

// Reading and writing go through buffers of about 1 MiB, so neither needs the whole file text in
// memory at once.
constexpr size_t kReadChunk = size_t(1) << 20;
constexpr size_t kWriteChunk = size_t(1) << 20;

// Longest varint of a size_t.
constexpr size_t kMaxVarint = 10;

// Writes v as a varint (7 bits a byte, low bits first) and returns its length.
size_t putVarint(char* out, size_t v) {
  // Every byte but the last has its top bit set. 300 gives 0xAC (low seven bits 0x2C plus the
  // mark) and then 0x02; values below 128 take one byte, and 0 is a single zero byte, which other
  // code here uses as an encoded empty cell. The buffer must have room for kMaxVarint bytes.
  size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<char>(v);
  return n;
}

void putVarint(std::string& out, size_t v) {
  char buf[kMaxVarint];
  out.append(buf, putVarint(buf, v));
}

// Moves p past the varint and returns its value: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. There is
// no end check, so p must stand at the start of a varint written by putVarint.
size_t getVarint(const char*& p) {
  size_t v = 0;
  int shift = 0;
  for (;;) {
    auto b = static_cast<unsigned char>(*p++);
    v |= static_cast<size_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
    shift += 7;
  }
}

// Walks the cells of one encoded line.
struct LineReader {
  // Reads the cell count at once, which leaves the position at the length of cell 0. The caller
  // must not take more than count cells, because the record carries no end mark.
  explicit LineReader(const char* p) : p_(p) { count = getVarint(p_); }
  // The view points into the encoded bytes and lasts as long as they stay in place.
  std::string_view next() {
    size_t n = getVarint(p_);
    std::string_view v(p_, n);
    p_ += n;
    return v;
  }
  void skip(size_t cells) {
    for (size_t i = 0; i < cells; ++i) next();
  }
  const char* pos() const { return p_; }
  size_t count = 0;

 private:
  const char* p_;
};

// The cells "ab" and "" become the bytes 2, 2, 'a', 'b', 0. out is overwritten, so no cell may
// point into it.
void encodeLine(std::string& out, const std::vector<std::string_view>& cells) {
  out.clear();
  putVarint(out, cells.size());
  for (auto c : cells) {
    putVarint(out, c.size());
    out.append(c.data(), c.size());
  }
}

// Adds one cell to a record under construction; the count in front of the cells is the caller's
// business.
void putCell(std::string& out, std::string_view c) {
  putVarint(out, c.size());
  out.append(c.data(), c.size());
}

// White space as the C locale's isspace has it.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Sequential reads of one line (cell 0, 1, 2, ...) continue where the last read stopped
// instead of walking the line from its start. The cursor is per thread, so concurrent reads
// stay safe; the generation tells it whether the document changed since.
struct Cursor {
  const void* doc = nullptr;
  uint64_t gen = 0;
  size_t line = 0;
  size_t cell = 0;  // index of the cell at p
  size_t count = 0;
  const char* p = nullptr;
};
thread_local Cursor tCursor;
// One counter serves all documents, so two documents do not share a number drawn from it, and a
// cursor cannot mistake new content for old by its generation.
std::atomic<uint64_t> gGeneration{0};

}  // namespace

// The first number handed out is 1, so the 0 of a fresh cursor matches none of them.
uint64_t Document::nextGeneration() { return ++gGeneration; }

// ---- byte arena -------------------------------------------------------------------------

uint64_t Document::Arena::append(const char* p, size_t n) {
  // A record is not split: when the last block lacks room, a new one is opened and the rest of the
  // old one stays unused. A record larger than the planned block size gets a block of its own
  // length.
  if (blocks_.empty() || blocks_.back().cap - blocks_.back().size < n) {
    // Blocks grow from small to large, so that a small document stays small.
    const size_t next = blocks_.empty() ? kFirstBlock : std::min(kMaxBlock, blocks_.back().cap * 2);
    Block b;
    b.cap = std::max(next, n);
    b.data.reset(new char[b.cap]);
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  // A handle packs the block index into the high bits and the offset within the block into the low
  // kOffsetBits. Adding a block moves the Block entries but not their bytes, so handles and
  // pointers from at() survive an append.
  uint64_t handle = (static_cast<uint64_t>(blocks_.size() - 1) << kOffsetBits) | b.size;
  if (n > 0) std::memcpy(b.data.get() + b.size, p, n);
  b.size += n;
  used_ += n;
  last_ = handle;
  return handle;
}

// Gives the end of the record only when it is the one appended last, since nothing else tells the
// arena where a record ends; otherwise null, and the caller has to walk the cells.
const char* Document::Arena::endOfLast(uint64_t handle) const {
  if (handle != last_ || blocks_.empty()) return nullptr;
  const Block& b = blocks_.back();
  return b.data.get() + b.size;
}

const char* Document::Arena::at(uint64_t handle) const {
  return blocks_[handle >> kOffsetBits].data.get() + (handle & ((uint64_t(1) << kOffsetBits) - 1));
}

// Takes back the record when it ends exactly where the last block's used part ends; n must be its
// full encoded length. False means that the bytes stay and the caller must count them as garbage.
// After a success the next append may write over them.
bool Document::Arena::releaseTail(uint64_t handle, size_t n) {
  if (blocks_.empty() || (handle >> kOffsetBits) != blocks_.size() - 1) return false;
  Block& b = blocks_.back();
  const size_t off = handle & ((uint64_t(1) << kOffsetBits) - 1);
  if (off + n != b.size) return false;
  b.size = off;
  used_ -= n;
  // No record counts as the last one now, because the start of the one before is not known here.
  last_ = ~uint64_t(0);
  return true;
}

// Changes the length of the last record without moving it. The bytes already there are kept, also
// those beyond a shorter new length until something is written over them. Null means that it is
// not the last record or its block is too small, and then nothing has changed.
char* Document::Arena::resizeLast(uint64_t handle, size_t n) {
  if (handle != last_ || blocks_.empty()) return nullptr;
  Block& b = blocks_.back();
  const size_t off = handle & ((uint64_t(1) << kOffsetBits) - 1);
  if (off + n > b.cap) return nullptr;
  // With the record at offset 80 of 100 used bytes and a new length of 30, used_ grows by 30 - 20
  // = 10.
  used_ = used_ - (b.size - off) + n;
  b.size = off + n;
  return b.data.get() + off;
}

void Document::Arena::clear() {
  blocks_.clear();
  used_ = 0;
  // All bits set stands for "no last record"; 0 would not do, since it is the handle of the first
  // record in the first block.
  last_ = ~uint64_t(0);
}

// ---- construction -----------------------------------------------------------------------

Document::Document(const std::string& pPath, const LabelParams& pLabelParams, const SeparatorParams& pSeparatorParams,
                   const ConverterParams& pConverterParams, const LineReaderParams& pLineReaderParams)
    : mLabelParams(pLabelParams),
      mSeparatorParams(pSeparatorParams),
      mConverterParams(pConverterParams),
      mLineReaderParams(pLineReaderParams) {
  // An empty path makes an empty document and touches no file.
  if (!pPath.empty()) Load(pPath, pLabelParams, pSeparatorParams, pConverterParams, pLineReaderParams);
}

Document::Document(std::istream& pStream, const LabelParams& pLabelParams, const SeparatorParams& pSeparatorParams,
                   const ConverterParams& pConverterParams, const LineReaderParams& pLineReaderParams)
    : mLabelParams(pLabelParams),
      mSeparatorParams(pSeparatorParams),
      mConverterParams(pConverterParams),
      mLineReaderParams(pLineReaderParams) {
  readCsv(pStream);
}

Document::Document(const Document& other)
    : mLabelParams(other.mLabelParams),
      mSeparatorParams(other.mSeparatorParams),
      mConverterParams(other.mConverterParams),
      mLineReaderParams(other.mLineReaderParams),
      mColumnNames(other.mColumnNames),
      mRowNames(other.mRowNames),
      mRowNamesStale(other.mRowNamesStale) {
  // Lines are copied one at a time in document order, so the garbage in the other arena is left
  // behind and the copy starts compact.
  mLineOff.reserve(other.mLineOff.size());
  for (size_t l = 0; l < other.mLineOff.size(); ++l)
    mLineOff.push_back(mArena.append(other.mArena.at(other.mLineOff[l]), other.lineBytes(l)));
}

Document::Document(Document&& other) noexcept
    : mLabelParams(other.mLabelParams),
      mSeparatorParams(other.mSeparatorParams),
      mConverterParams(other.mConverterParams),
      mLineReaderParams(other.mLineReaderParams),
      mArena(std::move(other.mArena)),
      mLineOff(std::move(other.mLineOff)),
      mGarbage(other.mGarbage),
      mColumnNames(std::move(other.mColumnNames)),
      mRowNames(std::move(other.mRowNames)),
      mRowNamesStale(other.mRowNamesStale) {
  // Resets what a move leaves undefined or untouched, such as the garbage count and the arena's
  // counters, so the source is an empty document that can be used again.
  other.Clear();
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    mLabelParams = other.mLabelParams;
    mSeparatorParams = other.mSeparatorParams;
    mConverterParams = other.mConverterParams;
    mLineReaderParams = other.mLineReaderParams;
    mArena = std::move(other.mArena);
    mLineOff = std::move(other.mLineOff);
    mGarbage = other.mGarbage;
    mColumnNames = std::move(other.mColumnNames);
    mRowNames = std::move(other.mRowNames);
    mRowNamesStale = other.mRowNamesStale;
    // Cursors may still point into the arena just replaced; the new generation makes them start
    // over.
    changed();
    other.Clear();
  }
  return *this;
}

Document& Document::operator=(const Document& other) {
  if (this != &other) {
    // The copy is made in full before this document is touched, so running out of memory while
    // copying leaves it as it was.
    Document copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Empties the content but keeps the label, separator, converter and line reader settings, which
// readCsv relies on when it calls this first.
void Document::Clear() {
  changed();
  mArena.clear();
  mLineOff.clear();
  mGarbage = 0;
  mColumnNames.clear();
  rowNamesChanged();
}

void Document::Load(const std::string& pPath, const LabelParams& pLabelParams, const SeparatorParams& pSeparatorParams,
                    const ConverterParams& pConverterParams, const LineReaderParams& pLineReaderParams) {
  mLabelParams = pLabelParams;
  mSeparatorParams = pSeparatorParams;
  mConverterParams = pConverterParams;
  mLineReaderParams = pLineReaderParams;
  std::ifstream in;
  // Set before the open so that a file that cannot be opened throws std::ios_base::failure instead
  // of reading as empty. The same mask stays on while readCsv reads.
  in.exceptions(std::ifstream::failbit | std::ifstream::badbit);
  // Binary mode keeps the carriage returns, which readCsv counts, and makes the stream position a
  // plain byte count.
  in.open(pPath, std::ios::binary);
  readCsv(in);
}

void Document::Load(std::istream& pStream, const LabelParams& pLabelParams, const SeparatorParams& pSeparatorParams,
                    const ConverterParams& pConverterParams, const LineReaderParams& pLineReaderParams) {
  mLabelParams = pLabelParams;
  mSeparatorParams = pSeparatorParams;
  mConverterParams = pConverterParams;
  mLineReaderParams = pLineReaderParams;
  readCsv(pStream);
}

// ---- reading ----------------------------------------------------------------------------

void Document::readCsv(std::istream& pStream) {
  Clear();
  // The whole stream from its beginning, as long as it says it is; a stream that cannot tell
  // its length reads as empty.
  pStream.seekg(0, std::ios::end);
  // A failed tellg gives -1, which skips the byte order mark test and the read loop below.
  std::streamsize length = static_cast<std::streamsize>(pStream.tellg());
  pStream.seekg(0, std::ios::beg);
  if (length >= 3) {
    char bom[3] = {};
    pStream.read(bom, 3);
    // A UTF-8 byte order mark is dropped, or it would become part of the first cell. The length
    // shrinks with it so that the loop asks for just the bytes that remain; without a mark the
    // stream goes back to the start.
    if (std::memcmp(bom, "\xEF\xBB\xBF", 3) != 0) {
      pStream.seekg(0, std::ios::beg);
    } else {
      length -= 3;
    }
  }

  const char sep = mSeparatorParams.mSeparator;
  const char quote = mSeparatorParams.mQuoteChar;
  const bool trim = mSeparatorParams.mTrim;
  const bool autoQuote = mSeparatorParams.mAutoQuote;
  const bool quotedBreaks = mSeparatorParams.mQuotedLinebreaks;
  const bool skipEmpty = mLineReaderParams.mSkipEmptyLines;
  const bool skipComments = mLineReaderParams.mSkipCommentLines;
  const char commentPrefix = mLineReaderParams.mCommentPrefix;

  // Marks the bytes that need a decision; runs of others are copied in one go.
  bool special[256] = {};
  special[static_cast<unsigned char>(sep)] = true;
  special[static_cast<unsigned char>(quote)] = true;
  special[static_cast<unsigned char>('\r')] = true;
  special[static_cast<unsigned char>('\n')] = true;

  // The line being read is encoded in place: each cell's bytes go straight into line after a
  // one-byte length slot, which is widened in the rare case of a cell of 128 bytes or more.
  std::string line;
  // While a line is being read there is always one open cell, whose length slot is at cellPos and
  // whose raw text, quotes included, runs from there to the end of line.
  size_t cellPos = 0;  // position of the current cell's length slot
  size_t cells = 0;    // finished cells of the line
  bool quoted = false;
  uint64_t cr = 0, lf = 0;
  char count[kMaxVarint];

  auto startCell = [&]() {
    cellPos = line.size();
    line.push_back(0);
  };
  auto cellEmpty = [&]() { return line.size() == cellPos + 1; };
  // Trims (when asked) and unquotes the raw cell, then fills in its length.
  auto finishCell = [&]() {
    // b and e bound the text to keep. Trimming comes first so that quotes with blanks around them
    // are still found at both ends.
    size_t b = cellPos + 1, e = line.size();
    if (trim) {
      while (b < e && isSpace(line[b])) ++b;
      while (e > b && isSpace(line[e - 1])) --e;
    }
    // Both ends must be quotes, and a lone quote character is not a pair. Inside, a doubled quote
    // becomes one: "a""b" in the file is stored as a"b. Writing at w never overtakes reading at r,
    // so this can be done in place.
    if (autoQuote && e - b >= 2 && line[b] == quote && line[e - 1] == quote) {
      ++b;
      --e;
      size_t w = b;
      for (size_t r = b; r < e; ++r) {
        line[w++] = line[r];
        if (line[r] == quote && r + 1 < e && line[r + 1] == quote) ++r;
      }
      e = w;
    }
    // Closes the gap in front and cuts the rest, so that the text follows its length slot
    // directly.
    if (b != cellPos + 1 || e != line.size()) {
      std::memmove(&line[cellPos + 1], line.data() + b, e - b);
      line.resize(cellPos + 1 + (e - b));
    }
    const size_t len = line.size() - cellPos - 1;
    if (len < 0x80) {
      line[cellPos] = static_cast<char>(len);
    } else {
      char v[kMaxVarint];
      // A length of 200 needs the two bytes 0xC8 0x01, so the one-byte slot is replaced and the
      // text moves up by one.
      line.replace(cellPos, 1, v, putVarint(v, len));
    }
    ++cells;
  };
  auto emitLine = [&]() {
    // The count is known only now, at the end of the line, which is why it is encoded apart from
    // the cells.
    const size_t n = putVarint(count, cells);
    // Both parts in one arena record: count, then the cells.
    std::string& rec = mScratch;
    rec.assign(count, n);
    rec.append(line);
    mLineOff.push_back(mArena.append(rec.data(), rec.size()));
  };
  auto resetLine = [&]() {
    line.clear();
    cells = 0;
    // Restores the open first cell that the code below expects at the start of a line.
    startCell();
  };
  auto endLine = [&]() {
    finishCell();
    bool comment = false;
    if (skipComments) {
      // The test sees the first cell after trimming and unquoting, so with trimming on, blanks
      // before the prefix do not hide a comment. An empty first cell has no byte to compare.
      const char* p = line.data();
      const size_t firstLen = getVarint(p);
      comment = firstLen > 0 && *p == commentPrefix;
    }
    if (!comment) emitLine();
    resetLine();
    // Where quoted line breaks are off, an unclosed quote ends with its line instead of swallowing
    // the separators of the next.
    quoted = false;
  };
  startCell();

  // A small input gets a buffer of its own size, and one byte is the least, also for a length of 0
  // or -1.
  std::vector<char> chunk(static_cast<size_t>(std::clamp<std::streamsize>(length, 1, kReadChunk)));
  std::streamsize left = length;
  while (left > 0) {
    // Asking for no more than what is left keeps the read from running into the end of the stream,
    // which would set failbit and throw for a file opened by Load.
    const std::streamsize want = std::min<std::streamsize>(left, static_cast<std::streamsize>(chunk.size()));
    pStream.read(chunk.data(), want);
    const std::streamsize got = pStream.gcount();
    if (got <= 0) break;
    const char* p = chunk.data();
    const char* end = p + got;
    while (p < end) {
      const char ch = *p;
      // The fast path: everything up to the next special byte or the end of the chunk is appended
      // at once. A cell cut by the chunk's end simply goes on with the next chunk, as its state
      // lives outside the loop.
      if (!special[static_cast<unsigned char>(ch)]) {
        const char* q = p + 1;
        while (q < end && !special[static_cast<unsigned char>(*q)]) ++q;
        line.append(p, q);
        p = q;
        continue;
      }
      ++p;
      if (ch == quote) {
        // A quote matters only in a cell that begins with one; in 5"x it is plain text. A doubled
        // quote switches twice and so leaves the state as it was. The character is stored either
        // way, because finishCell needs it for unquoting.
        if (cellEmpty() || line[cellPos + 1] == quote) quoted = !quoted;
        line.push_back(ch);
      } else if (ch == sep) {
        if (quoted) {
          line.push_back(ch);
        } else {
          finishCell();
          startCell();
        }
      } else if (ch == '\r') {
        if (quotedBreaks && quoted) {
          line.push_back(ch);
        } else {
          ++cr;  // dropped, counted for the line ending
        }
      } else {  // '\n'
        if (quotedBreaks && quoted) {
          line.push_back(ch);
        } else {
          ++lf;
          // A line of nothing but a line ending has no finished cell and an empty open one; the
          // carriage return has been dropped already, so CRLF files match too. When such lines are
          // not skipped, they are stored as one empty cell.
          if (!(skipEmpty && cells == 0 && cellEmpty())) endLine();
        }
      }
    }
    left -= got;
  }
  // A last line without a line feed; it is kept even when it would be a comment.
  if (!cellEmpty() || cells > 0) {
    finishCell();
    emitLine();
  }
  // Decides the line ending Save will write: CRLF when carriage returns outnumber half the line
  // feeds. With 10 line feeds, 6 carriage returns give CRLF and 5 give LF. Those kept inside
  // quoted cells are not counted.
  mSeparatorParams.mHasCR = cr > lf / 2;
  // The column table is rebuilt now, the row table at the first GetRowIdx.
  updateColumnNames();
  rowNamesChanged();
}

// ---- writing ----------------------------------------------------------------------------

void Document::Save(std::ostream& pStream) {
  const char sep = mSeparatorParams.mSeparator;
  const char quote = mSeparatorParams.mQuoteChar;
  const bool autoQuote = mSeparatorParams.mAutoQuote;
  const char* eol = mSeparatorParams.mHasCR ? "\r\n" : "\n";
  std::string out;
  // The extra room lets the line that crosses the chunk size usually fit without growing the
  // buffer.
  out.reserve(kWriteChunk + 4096);
  for (uint64_t off : mLineOff) {
    LineReader r(mArena.at(off));
    for (size_t c = 0; c < r.count; ++c) {
      if (c > 0) out.push_back(sep);
      const std::string_view v = r.next();
      bool needQuote = false;
      // With auto-quoting on, a separator or a space calls for quotes; quote characters inside
      // such a cell are doubled, which finishCell undoes on reading.
      if (autoQuote) {
        for (char ch : v) {
          if (ch == sep || ch == ' ') {
            needQuote = true;
            break;
          }
        }
      }
      if (!needQuote) {
        out.append(v.data(), v.size());
      } else {
        out.push_back(quote);
        for (char ch : v) {
          if (ch == quote) out.push_back(quote);
          out.push_back(ch);
        }
        out.push_back(quote);
      }
    }
    out += eol;
    // Flushed between lines, so a chunk may exceed the limit by up to one line.
    if (out.size() >= kWriteChunk) {
      pStream.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  }
  if (!out.empty()) pStream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

// ---- shape and cells --------------------------------------------------------------------

size_t Document::GetColumnCount() const {
  if (mLineOff.empty()) return 0;
  const size_t n = lineCellCount(0);
  const size_t skip = dataColumn(0);
  return n > skip ? n - skip : 0;
}

// Fewer lines than the labels take up gives 0 instead of a wrapped unsigned difference.
size_t Document::GetRowCount() const {
  return mLineOff.size() > firstDataLine() ? mLineOff.size() - firstDataLine() : 0;
}

size_t Document::dataColumnCount() const {
  const size_t line = mLabelParams.mColumnNameIdx >= 0 ? static_cast<size_t>(mLabelParams.mColumnNameIdx) : 0;
  return line < mLineOff.size() ? lineCellCount(line) : 0;
}

size_t Document::requireLine(size_t pLine) const {
  if (pLine >= mLineOff.size())
    throw std::out_of_range("line " + std::to_string(pLine) + " out of range (" + std::to_string(mLineOff.size()) +
                            " lines)");
  return pLine;
}

// Reads just the varint at the head of the record. The line must exist, as no range is checked.
size_t Document::lineCellCount(size_t pLine) const { return LineReader(mArena.at(mLineOff[pLine])).count; }

// The encoded length is not stored anywhere, so it is found by walking the cells, at a cost that
// grows with their number.
size_t Document::lineBytes(size_t pLine) const {
  const char* p = mArena.at(mLineOff[pLine]);
  LineReader r(p);
  r.skip(r.count);
  return static_cast<size_t>(r.pos() - p);
}

// Reads without the shared cursor and without checks; line and cell must exist.
std::string_view Document::rawCell(size_t pLine, size_t pCell) const {
  LineReader r(mArena.at(mLineOff[pLine]));
  r.skip(pCell);
  return r.next();
}

// Returns copies, which stay valid when the line is replaced afterwards.
std::vector<std::string> Document::lineCells(size_t pLine) const {
  LineReader r(mArena.at(mLineOff[pLine]));
  std::vector<std::string> out;
  out.reserve(r.count);
  for (size_t c = 0; c < r.count; ++c) out.emplace_back(r.next());
  return out;
}

std::string_view Document::cellView(size_t pCell, size_t pLine) const {
  requireLine(pLine);
  Cursor& cur = tCursor;
  // The cursor serves when it belongs to this content and line and has not gone past the wanted
  // cell; going back restarts at the line's first cell. The pointer is used only after the
  // generation matched, since an edit may have freed or overwritten its bytes.
  if (!(cur.doc == this && cur.gen == mGen && cur.line == pLine && cur.cell <= pCell)) {
    const char* p = mArena.at(mLineOff[pLine]);
    cur.count = getVarint(p);
    cur.p = p;
    cur.cell = 0;
    cur.line = pLine;
    cur.gen = mGen;
    cur.doc = this;
  }
  if (pCell >= cur.count) {
    // Gives up the cursor before throwing, so that the next read sets it up afresh.
    cur.doc = nullptr;
    throw std::out_of_range("cell " + std::to_string(pCell) + " beyond the " + std::to_string(cur.count) +
                            " cells of line " + std::to_string(pLine));
  }
  const char* p = cur.p;
  for (size_t c = cur.cell; c < pCell; ++c) {
    size_t n = getVarint(p);
    p += n;
  }
  size_t n = getVarint(p);
  std::string_view v(p, n);
  // Left just behind the cell returned: after a read of cell 2, a read of cell 3 decodes one
  // length instead of four.
  cur.p = p + n;
  cur.cell = pCell + 1;
  return v;
}

// ---- labels -----------------------------------------------------------------------------

int Document::GetColumnIdx(const std::string& pColumnName) const {
  if (mLabelParams.mColumnNameIdx >= 0) {
    auto it = mColumnNames.find(pColumnName);
    // The table holds cell positions, and the shift turns them into data columns. With row names
    // in cell 0, the name in cell 3 is column 2, and the label above the row names gives -1, the
    // same as an unknown name. Without row names (index -1) nothing is subtracted.
    if (it != mColumnNames.end()) return static_cast<int>(it->second) - (mLabelParams.mRowNameIdx + 1);
  }
  return -1;
}

int Document::GetRowIdx(const std::string& pRowName) const {
  if (mLabelParams.mRowNameIdx < 0) return -1;
  // Built on first use after a reset, so reading a document whose row names are not asked for
  // costs nothing extra. When a name occurs twice, the later line wins.
  if (mRowNamesStale) {
    // Every line long enough to hold a row name counts, the name line included.
    mRowNames.clear();
    const size_t rn = static_cast<size_t>(mLabelParams.mRowNameIdx);
    if (mLineOff.size() > firstDataLine()) {
      size_t i = 0;
      for (size_t l = 0; l < mLineOff.size(); ++l)
        if (lineCellCount(l) > rn) mRowNames[std::string(rawCell(l, rn))] = i++;
    }
    mRowNamesStale = false;
  }
  auto it = mRowNames.find(pRowName);
  if (it == mRowNames.end()) return -1;
  return static_cast<int>(it->second) - (mLabelParams.mColumnNameIdx + 1);
}

void Document::updateColumnNames() {
  mColumnNames.clear();
  const int cn = mLabelParams.mColumnNameIdx;
  if (cn >= 0 && static_cast<size_t>(cn) < mLineOff.size()) {
    LineReader r(mArena.at(mLineOff[static_cast<size_t>(cn)]));
    // With duplicate names the last column wins.
    for (size_t c = 0; c < r.count; ++c) mColumnNames[std::string(r.next())] = c;
  }
}

// Marks the table for rebuilding in GetRowIdx instead of scanning all lines after each change.
void Document::rowNamesChanged() {
  mRowNames.clear();
  mRowNamesStale = true;
}

std::string Document::GetColumnName(const size_t pColumnIdx) {
  const size_t cell = dataColumn(pColumnIdx);
  if (mLabelParams.mColumnNameIdx < 0)
    throw std::out_of_range("column name row index < 0: " + std::to_string(mLabelParams.mColumnNameIdx));
  return std::string(cellView(cell, static_cast<size_t>(mLabelParams.mColumnNameIdx)));
}

void Document::SetColumnName(size_t pColumnIdx, const std::string& pColumnName) {
  if (mLabelParams.mColumnNameIdx < 0)
    throw std::out_of_range("column name row index < 0: " + std::to_string(mLabelParams.mColumnNameIdx));
  const size_t cell = dataColumn(pColumnIdx);
  const size_t line = static_cast<size_t>(mLabelParams.mColumnNameIdx);
  mColumnNames[pColumnName] = cell;
  // Makes sure that the name line exists before its cells are counted; lines added on the way have
  // no cells.
  growLines(line + 1, 0);
  if (cell >= lineCellCount(line)) {
    std::vector<std::string> all = lineCells(line);
    // A name line that is too short is filled with empty cells up to the one being named.
    all.resize(cell + 1);
    all[cell] = pColumnName;
    replaceLine(line, std::vector<std::string_view>(all.begin(), all.end()));
  } else {
    setCell(line, cell, pColumnName);
  }
}

std::vector<std::string> Document::GetColumnNames() {
  std::vector<std::string> out;
  if (mLabelParams.mColumnNameIdx < 0) return out;
  // at() throws std::out_of_range when the document has too few lines to hold the name line.
  LineReader r(mArena.at(mLineOff.at(static_cast<size_t>(mLabelParams.mColumnNameIdx))));
  for (size_t c = 0; c < r.count; ++c) {
    std::string_view v = r.next();
    if (c >= dataColumn(0)) out.emplace_back(v);
  }
  return out;
}

std::string Document::GetRowName(const size_t pRowIdx) {
  const size_t line = dataRow(pRowIdx);
  if (mLabelParams.mRowNameIdx < 0)
    throw std::out_of_range("row name column index < 0: " + std::to_string(mLabelParams.mRowNameIdx));
  return std::string(cellView(static_cast<size_t>(mLabelParams.mRowNameIdx), line));
}

void Document::SetRowName(size_t pRowIdx, const std::string& pRowName) {
  const size_t line = dataRow(pRowIdx);
  // A stale table is left alone, since its rebuild will pick up the name from the line itself.
  if (!mRowNamesStale) mRowNames[pRowName] = line;
  if (mLabelParams.mRowNameIdx < 0)
    throw std::out_of_range("row name column index < 0: " + std::to_string(mLabelParams.mRowNameIdx));
  const size_t cell = static_cast<size_t>(mLabelParams.mRowNameIdx);
  growLines(line + 1, 0);
  if (cell >= lineCellCount(line)) {
    std::vector<std::string> all = lineCells(line);
    all.resize(cell + 1);
    all[cell] = pRowName;
    replaceLine(line, std::vector<std::string_view>(all.begin(), all.end()));
  } else {
    setCell(line, cell, pRowName);
  }
}

std::vector<std::string> Document::GetRowNames() {
  std::vector<std::string> out;
  if (mLabelParams.mRowNameIdx < 0) return out;
  const size_t cell = static_cast<size_t>(mLabelParams.mRowNameIdx);
  out.reserve(GetRowCount());
  // A data line too short to hold a row name makes cellView throw, so either all names are
  // returned or none.
  for (size_t l = firstDataLine(); l < mLineOff.size(); ++l) out.emplace_back(cellView(cell, l));
  return out;
}

// ---- changes ----------------------------------------------------------------------------

void Document::appendEmptyLine(size_t pCells) {
  changed();
  mScratch.clear();
  putVarint(mScratch, pCells);
  // A zero byte is the length of an empty cell, so pCells of them encode the whole row.
  mScratch.append(pCells, '\0');
  mLineOff.push_back(mArena.append(mScratch.data(), mScratch.size()));
}

// pCells is the full width of the line and must be at least the leading cells plus the texts,
// because the rest is an unsigned difference. With 5 cells, 1 leading cell and 2 texts, the record
// is 1 empty cell, the 2 texts and 2 empty cells.
void Document::appendRowCells(const std::vector<std::string>& pTexts, size_t pCells) {
  changed();
  const size_t skip = dataColumn(0);
  mScratch.clear();
  putVarint(mScratch, pCells);
  mScratch.append(skip, '\0');
  for (const std::string& t : pTexts) putCell(mScratch, t);
  mScratch.append(pCells - skip - pTexts.size(), '\0');
  mLineOff.push_back(mArena.append(mScratch.data(), mScratch.size()));
}

// The line and the cell must exist. pText must not point into this line's record or into mScratch,
// as both are written before or while it is copied.
void Document::setCell(size_t pLine, size_t pCell, std::string_view pText) {
  const char* start = mArena.at(mLineOff[pLine]);
  LineReader r(start);
  const size_t n = r.count;
  const char* cellsStart = r.pos();
  r.skip(pCell);
  const char* before = r.pos();
  r.skip(1);
  const char* after = r.pos();
  // The line appended last (a row just added) ends where the arena does, and is changed where
  // it stands when its block has room: the cells after the one set move, the rest stays.
  const char* lineEnd = mArena.endOfLast(mLineOff[pLine]);
  // For the cells a, b, c with the middle one set to "xyz": head is 3 (count and first cell), the
  // old tail starts at 5 and is 2 bytes long, and the new one starts at 3 + 1 + 3 = 7, which makes
  // a record of 9 bytes.
  if (lineEnd) {
    char len[kMaxVarint];
    const size_t lenBytes = putVarint(len, pText.size());
    const size_t head = static_cast<size_t>(before - start);
    const size_t tailAt = static_cast<size_t>(after - start), tail = static_cast<size_t>(lineEnd - after);
    const size_t cellEnd = head + lenBytes + pText.size();
    if (char* base = mArena.resizeLast(mLineOff[pLine], cellEnd + tail)) {
      // The tail must move first, or a longer text would overwrite it; the old and new places may
      // overlap, hence memmove.
      std::memmove(base + cellEnd, base + tailAt, tail);
      std::memcpy(base + head, len, lenBytes);
      std::memcpy(base + head + lenBytes, pText.data(), pText.size());
      changed();
      return;
    }
  } else {
    // Not the last record, so its end is found by walking the remaining cells.
    r.skip(n - pCell - 1);
    lineEnd = r.pos();
  }
  // The new record is complete in mScratch before the old one is released, because the append
  // below may reuse those very bytes.
  mScratch.clear();
  putVarint(mScratch, n);
  mScratch.append(cellsStart, before);
  putCell(mScratch, pText);
  mScratch.append(after, lineEnd);
  changed();
  const size_t old = static_cast<size_t>(lineEnd - start);
  if (!mArena.releaseTail(mLineOff[pLine], old)) mGarbage += old;
  mLineOff[pLine] = mArena.append(mScratch.data(), mScratch.size());
  // Comes last, since compaction walks mLineOff and needs the new handle in place.
  compactIfWasteful();
}

void Document::growLines(size_t pLines, size_t pCells) {
  while (mLineOff.size() < pLines) appendEmptyLine(pCells);
}

void Document::replaceLine(size_t pLine, const std::vector<std::string_view>& pCells) {
  std::string enc;
  // Encoded into a buffer of its own first, so the cells may be views of the line being replaced.
  encodeLine(enc, pCells);
  changed();
  const size_t old = lineBytes(pLine);
  if (!mArena.releaseTail(mLineOff[pLine], old)) mGarbage += old;
  mLineOff[pLine] = mArena.append(enc.data(), enc.size());
  compactIfWasteful();
}

void Document::setCells(size_t pLine, size_t pFirstCell, const std::vector<std::string>& pTexts) {
  requireLine(pLine);
  const char* start = mArena.at(mLineOff[pLine]);
  LineReader r(start);
  const size_t n = r.count;
  // How many texts fall on existing cells; the test keeps n - pFirstCell from wrapping. For a line
  // of 4 cells, 3 texts from cell 2 on give 2.
  const size_t fits = pFirstCell >= n ? 0 : std::min(pTexts.size(), n - pFirstCell);
  if (fits > 0) {
    // The new encoding: the cells before, the new ones, the cells after, copied as they are.
    const char* cellsStart = r.pos();
    r.skip(pFirstCell);
    const char* before = r.pos();
    r.skip(fits);
    const char* after = r.pos();
    r.skip(n - pFirstCell - fits);
    const char* lineEnd = r.pos();
    std::string& enc = mScratch;
    enc.clear();
    putVarint(enc, n);
    enc.append(cellsStart, before);
    for (size_t i = 0; i < fits; ++i) putCell(enc, pTexts[i]);
    enc.append(after, lineEnd);
    changed();
    const size_t old = static_cast<size_t>(lineEnd - start);
    if (!mArena.releaseTail(mLineOff[pLine], old)) mGarbage += old;
    mLineOff[pLine] = mArena.append(enc.data(), enc.size());
    compactIfWasteful();
  }
  // The cells that exist have been written by now; the exception reports the first one that does
  // not, cell 4 in a line of 4 cells.
  if (fits < pTexts.size())
    throw std::out_of_range("cell " + std::to_string(pFirstCell + fits) + " beyond the " + std::to_string(n) +
                            " cells of line " + std::to_string(pLine));
}

void Document::resizeLines(size_t pCells) {
  // Lines above the column name line keep their own width; from there on, lines are cut or filled
  // with empty cells to pCells.
  const size_t from = mLabelParams.mColumnNameIdx > 0 ? static_cast<size_t>(mLabelParams.mColumnNameIdx) : 0;
  changed();
  Arena fresh;
  std::vector<std::string_view> cells;
  std::string enc;
  for (size_t l = 0; l < mLineOff.size(); ++l) {
    LineReader r(mArena.at(mLineOff[l]));
    cells.clear();
    for (size_t c = 0; c < r.count; ++c) cells.push_back(r.next());
    if (l >= from) cells.resize(pCells);
    encodeLine(enc, cells);
    mLineOff[l] = fresh.append(enc.data(), enc.size());
  }
  // The views in cells point into the old arena, so it has to live until the last line is encoded.
  // The new one holds live lines alone, which is why the garbage count returns to 0.
  mArena = std::move(fresh);
  mGarbage = 0;
}

void Document::insertColumnTexts(size_t pCell, const std::vector<std::string>& pTexts) {
  const size_t newWidth = std::max(firstDataLine(), dataColumnCount());
  while (pTexts.size() > mLineOff.size()) appendEmptyLine(newWidth);
  const size_t from = mLabelParams.mColumnNameIdx > 0 ? static_cast<size_t>(mLabelParams.mColumnNameIdx) : 0;
  // Texts are matched by line number, so pTexts[l] goes to line l and entries for lines above from
  // are not used.
  const size_t upto = std::min(pTexts.size(), mLineOff.size());
  // A line too short to take the column at its place: refused before anything changes.
  for (size_t l = from; l < upto; ++l)
    if (pCell > lineCellCount(l))
      throw std::out_of_range("line " + std::to_string(l) + " has " + std::to_string(lineCellCount(l)) +
                              " cells, too few to insert a column at cell " + std::to_string(pCell));
  changed();
  Arena fresh;
  std::vector<std::string_view> cells;
  std::string enc;
  for (size_t l = 0; l < mLineOff.size(); ++l) {
    LineReader r(mArena.at(mLineOff[l]));
    cells.clear();
    for (size_t c = 0; c < r.count; ++c) cells.push_back(r.next());
    if (l >= from && l < upto) cells.insert(cells.begin() + static_cast<long>(pCell), pTexts[l]);
    encodeLine(enc, cells);
    mLineOff[l] = fresh.append(enc.data(), enc.size());
  }
  mArena = std::move(fresh);
  mGarbage = 0;
  // With fewer texts than lines, the lines that have one keep the new cell, and the exception
  // follows.
  if (upto < mLineOff.size() && from < mLineOff.size())
    throw std::out_of_range("column of " + std::to_string(pTexts.size()) + " cells for " +
                            std::to_string(mLineOff.size()) + " lines");
}

void Document::insertLine(size_t pLine, const std::vector<std::string>& pTexts) {
  // A position beyond the end is reached by adding empty lines of the usual width.
  const size_t width = dataColumnCount();
  while (pLine > mLineOff.size()) appendEmptyLine(width);
  changed();
  encodeLine(mScratch, std::vector<std::string_view>(pTexts.begin(), pTexts.end()));
  const uint64_t h = mArena.append(mScratch.data(), mScratch.size());
  // Only handles shift; the bytes went to the arena's end, so the arena's last record need not be
  // the document's last line.
  mLineOff.insert(mLineOff.begin() + static_cast<long>(pLine), h);
}

void Document::RemoveRow(const size_t pRowIdx) {
  const size_t line = requireLine(dataRow(pRowIdx));
  changed();
  // Must come before the erase, which drops the handle that lineBytes needs.
  mGarbage += lineBytes(line);
  mLineOff.erase(mLineOff.begin() + static_cast<long>(line));
  // The rows below have moved up by one, so stored positions no longer hold.
  rowNamesChanged();
  compactIfWasteful();
}

void Document::RemoveRow(const std::string& pRowName) {
  const int r = GetRowIdx(pRowName);
  // GetRowIdx is negative for an unknown name and for a document without row names; converting it
  // to size_t would give a huge index.
  if (r < 0) throw std::out_of_range("row not found: " + pRowName);
  RemoveRow(static_cast<size_t>(r));
}

void Document::RemoveColumn(const size_t pColumnIdx) {
  const size_t cell = dataColumn(pColumnIdx);
  const size_t from = mLabelParams.mColumnNameIdx > 0 ? static_cast<size_t>(mLabelParams.mColumnNameIdx) : 0;
  // Every affected line is tested before the first change, so a failure leaves the document as it
  // was.
  for (size_t l = from; l < mLineOff.size(); ++l)
    if (cell >= lineCellCount(l))
      throw std::out_of_range("line " + std::to_string(l) + " has no cell " + std::to_string(cell));
  changed();
  Arena fresh;
  std::vector<std::string_view> cells;
  std::string enc;
  for (size_t l = 0; l < mLineOff.size(); ++l) {
    LineReader r(mArena.at(mLineOff[l]));
    cells.clear();
    for (size_t c = 0; c < r.count; ++c) cells.push_back(r.next());
    if (l >= from) cells.erase(cells.begin() + static_cast<long>(cell));
    encodeLine(enc, cells);
    mLineOff[l] = fresh.append(enc.data(), enc.size());
  }
  mArena = std::move(fresh);
  mGarbage = 0;
  // Columns to the right have moved one cell left, so their stored positions must be read again.
  updateColumnNames();
}

void Document::RemoveColumn(const std::string& pColumnName) {
  const int c = GetColumnIdx(pColumnName);
  if (c < 0) throw std::out_of_range("column not found: " + pColumnName);
  RemoveColumn(static_cast<size_t>(c));
}

void Document::compactIfWasteful() {
  // Compacts when garbage exceeds both 1 MiB and half of the bytes in use, garbage included. 3 MiB
  // of garbage in 5 MiB is compacted, in 7 MiB it is not. The bytes copied are thus fewer than
  // those given back, which keeps the cost of many edits low.
  if (mGarbage <= (size_t(1) << 20) || mGarbage * 2 <= mArena.used()) return;
  // Lines are about to move to other addresses, so cursors must not reuse their pointers; views
  // taken earlier end here too.
  changed();
  Arena fresh;
  for (size_t l = 0; l < mLineOff.size(); ++l) {
    const size_t n = lineBytes(l);
    mLineOff[l] = fresh.append(mArena.at(mLineOff[l]), n);
  }
  mArena = std::move(fresh);
  mGarbage = 0;
}

}  // namespace rapidcsv
