#include "rapidcsv.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace rapidcsv {

namespace {

constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kWriteChunk = 1 << 20;

// Longest varint of a size_t.
constexpr size_t kMaxVarint = 10;

// Writes v as a varint (7 bits a byte, low bits first) and returns its length.
size_t putVarint(char* out, size_t v) {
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
  explicit LineReader(const char* p) : p_(p) { count = getVarint(p_); }
  std::string_view next() {
    size_t n = getVarint(p_);
    std::string_view v(p_, n);
    p_ += n;
    return v;
  }
  void skip(size_t cells) {
    for (size_t i = 0; i < cells; ++i) next();
  }
  const char* end() const { return p_; }
  size_t count = 0;

 private:
  const char* p_;
};

void encodeLine(std::string& out, const std::vector<std::string_view>& cells) {
  out.clear();
  putVarint(out, cells.size());
  for (auto c : cells) {
    putVarint(out, c.size());
    out.append(c.data(), c.size());
  }
}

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
std::atomic<uint64_t> gGeneration{0};

}  // namespace

uint64_t Document::nextGeneration() { return ++gGeneration; }

// ---- byte arena -------------------------------------------------------------------------

uint64_t Document::Arena::append(const char* p, size_t n) { return append(p, n, nullptr, 0); }

uint64_t Document::Arena::append(const char* p, size_t n, const char* p2, size_t n2) {
  if (blocks_.empty() || blocks_.back().cap - blocks_.back().size < n + n2) {
    Block b;
    b.cap = std::max(kBlockSize, n + n2);
    b.data.reset(new char[b.cap]);
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  uint64_t handle = (static_cast<uint64_t>(blocks_.size() - 1) << kOffsetBits) | b.size;
  std::memcpy(b.data.get() + b.size, p, n);
  if (n2 > 0) std::memcpy(b.data.get() + b.size + n, p2, n2);
  b.size += n + n2;
  used_ += n + n2;
  return handle;
}

const char* Document::Arena::at(uint64_t handle) const {
  return blocks_[handle >> kOffsetBits].data.get() + (handle & ((uint64_t(1) << kOffsetBits) - 1));
}

void Document::Arena::clear() {
  blocks_.clear();
  used_ = 0;
}

// ---- loading and saving -----------------------------------------------------------------

Document::Document(const LabelParams& pLabelParams, const SeparatorParams& pSeparatorParams)
    : mLabelParams(pLabelParams), mSeparatorParams(pSeparatorParams) {}

Document::Document(std::istream& pStream, const LabelParams& pLabelParams,
                   const SeparatorParams& pSeparatorParams)
    : mLabelParams(pLabelParams), mSeparatorParams(pSeparatorParams) {
  Load(pStream, pLabelParams, pSeparatorParams);
}

Document::Document(const Document& other)
    : mLabelParams(other.mLabelParams), mSeparatorParams(other.mSeparatorParams), mGen(nextGeneration()) {
  for (size_t l = 0; l < other.mLineOff.size(); ++l)
    mLineOff.push_back(mArena.append(other.mArena.at(other.mLineOff[l]), other.lineBytes(l)));
}

Document::Document(Document&& other) noexcept
    : mLabelParams(other.mLabelParams),
      mSeparatorParams(other.mSeparatorParams),
      mArena(std::move(other.mArena)),
      mLineOff(std::move(other.mLineOff)),
      mGarbage(other.mGarbage),
      mGen(nextGeneration()) {
  other.Clear();
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    mLabelParams = other.mLabelParams;
    mSeparatorParams = other.mSeparatorParams;
    mArena = std::move(other.mArena);
    mLineOff = std::move(other.mLineOff);
    mGarbage = other.mGarbage;
    mGen = nextGeneration();
    other.Clear();
  }
  return *this;
}

Document& Document::operator=(const Document& other) {
  if (this != &other) {
    Document copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Document::Clear() {
  mGen = nextGeneration();
  mArena.clear();
  mLineOff.clear();
  mGarbage = 0;
}

void Document::Load(std::istream& pStream, const LabelParams& pLabelParams,
                    const SeparatorParams& pSeparatorParams) {
  Clear();
  mLabelParams = pLabelParams;
  mSeparatorParams = pSeparatorParams;
  const char sep = mSeparatorParams.mSeparator;

  bool special[256] = {};
  special[static_cast<unsigned char>(sep)] = true;
  special[static_cast<unsigned char>('"')] = true;
  special[static_cast<unsigned char>('\r')] = true;
  special[static_cast<unsigned char>('\n')] = true;

  // The line being read is encoded in place: each cell's bytes go straight into line after a
  // one-byte length slot, which is widened in the rare case of a cell of 128 bytes or more.
  std::string line;
  size_t cellPos = 0;  // position of the current cell's length slot
  size_t cells = 0;    // finished cells of the line
  bool content = false;       // the line has a separator, a quote or any text
  bool inQuote = false;
  bool quotePending = false;  // a quote seen inside quotes: end of quoting or a literal quote
  bool crPending = false;     // a carriage return seen outside quotes
  size_t breaks = 0, crBreaks = 0;
  char count[kMaxVarint];

  auto startCell = [&]() {
    cellPos = line.size();
    line.push_back(0);
  };
  auto closeCell = [&]() {
    size_t len = line.size() - cellPos - 1;
    if (len < 0x80) {
      line[cellPos] = static_cast<char>(len);
    } else {
      char v[kMaxVarint];
      line.replace(cellPos, 1, v, putVarint(v, len));
    }
    ++cells;
  };
  auto cellEmpty = [&]() { return line.size() == cellPos + 1; };
  auto emitLine = [&]() {
    closeCell();
    mLineOff.push_back(mArena.append(count, putVarint(count, cells), line.data(), line.size()));
    line.clear();
    cells = 0;
    content = false;
    startCell();
  };
  auto finishLine = [&](bool cr) {
    ++breaks;
    if (cr) ++crBreaks;
    if (content || cells > 0 || !cellEmpty()) emitLine();  // empty lines are skipped
  };
  startCell();

  std::vector<char> chunk(kReadChunk);
  bool first = true;
  for (;;) {
    pStream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    size_t n = static_cast<size_t>(pStream.gcount());
    if (n == 0) break;
    const char* p = chunk.data();
    const char* end = p + n;
    if (first) {
      first = false;
      if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;  // byte order mark
    }
    while (p < end) {
      char ch = *p;
      if (quotePending) {
        quotePending = false;
        if (ch == '"') {
          line.push_back('"');
          ++p;
          continue;
        }
        inQuote = false;
      }
      if (crPending) {
        crPending = false;
        if (ch == '\n') {
          finishLine(true);
          ++p;
          continue;
        }
        line.push_back('\r');
        content = true;
      }
      if (inQuote) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (!q) {
          line.append(p, end);
          p = end;
        } else {
          line.append(p, q);
          quotePending = true;
          p = q + 1;
        }
        continue;
      }
      if (!special[static_cast<unsigned char>(ch)]) {
        const char* q = p + 1;
        while (q < end && !special[static_cast<unsigned char>(*q)]) ++q;
        line.append(p, q);
        content = true;
        p = q;
        continue;
      }
      ++p;
      if (ch == sep) {
        closeCell();
        startCell();
        content = true;
      } else if (ch == '"') {
        inQuote = true;
        content = true;
      } else if (ch == '\r') {
        crPending = true;
      } else {  // '\n'
        finishLine(false);
      }
    }
    if (!pStream) break;
  }
  if (crPending) {
    finishLine(true);  // a file cut after its last carriage return
  } else if (content || cells > 0 || !cellEmpty()) {
    emitLine();  // last line without a line break
  }
  if (breaks > 0) mSeparatorParams.mHasCR = crBreaks * 2 > breaks;
}

void Document::Save(std::ostream& pStream) const {
  const char sep = mSeparatorParams.mSeparator;
  const char* eol = mSeparatorParams.mHasCR ? "\r\n" : "\n";
  std::string out;
  out.reserve(kWriteChunk + 4096);
  bool atStart = true;  // the next cell is the first of the text
  for (uint64_t off : mLineOff) {
    LineReader r(mArena.at(off));
    for (size_t c = 0; c < r.count; ++c) {
      if (c > 0) out.push_back(sep);
      std::string_view v = r.next();
      // A lone empty cell is written as "": unquoted it would be an empty line, which
      // reading skips.
      bool quote = r.count == 1 && v.empty();
      // Reading drops a byte order mark at the start of the text: a first cell that begins
      // with those bytes is quoted to keep them.
      if (atStart && v.substr(0, 3) == "\xEF\xBB\xBF") quote = true;
      atStart = false;
      for (char ch : v) {
        if (ch == sep || ch == '"' || ch == '\n' || ch == '\r') {
          quote = true;
          break;
        }
      }
      if (!quote) {
        out.append(v.data(), v.size());
      } else {
        out.push_back('"');
        for (char ch : v) {
          if (ch == '"') out.push_back('"');
          out.push_back(ch);
        }
        out.push_back('"');
      }
    }
    out += eol;
    if (out.size() >= kWriteChunk) {
      pStream.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  }
  if (!out.empty()) pStream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

// ---- shape and labels -------------------------------------------------------------------

size_t Document::headerSkip() const { return static_cast<size_t>(mLabelParams.mRowNameIdx + 1); }
size_t Document::rowSkip() const { return static_cast<size_t>(mLabelParams.mColumnNameIdx + 1); }

size_t Document::GetColumnCount() const {
  size_t hdr = mLabelParams.mColumnNameIdx >= 0 ? static_cast<size_t>(mLabelParams.mColumnNameIdx) : 0;
  if (hdr >= mLineOff.size()) return 0;
  size_t n = lineCellCount(hdr);
  return n > headerSkip() ? n - headerSkip() : 0;
}

size_t Document::GetRowCount() const {
  return mLineOff.size() > rowSkip() ? mLineOff.size() - rowSkip() : 0;
}

size_t Document::GetRowCellCount(size_t pRowIdx) const {
  size_t n = lineCellCount(dataLine(pRowIdx));
  return n > headerSkip() ? n - headerSkip() : 0;
}

size_t Document::dataLine(size_t pRowIdx) const {
  if (pRowIdx >= GetRowCount())
    throw std::out_of_range("row index " + std::to_string(pRowIdx) + " out of range");
  return pRowIdx + rowSkip();
}

size_t Document::dataCell(size_t pColumnIdx) const { return pColumnIdx + headerSkip(); }

size_t Document::headerLine() const {
  if (mLabelParams.mColumnNameIdx < 0) throw std::out_of_range("document has no column names");
  return static_cast<size_t>(mLabelParams.mColumnNameIdx);
}

size_t Document::lineCellCount(size_t pLine) const { return LineReader(mArena.at(mLineOff.at(pLine))).count; }

std::string_view Document::rawCell(size_t pLine, size_t pCell) const {
  if (pLine >= mLineOff.size()) return {};
  LineReader r(mArena.at(mLineOff[pLine]));
  if (pCell >= r.count) return {};
  r.skip(pCell);
  return r.next();
}

std::vector<std::string> Document::lineCells(size_t pLine) const {
  std::vector<std::string> out;
  if (pLine >= mLineOff.size()) return out;
  LineReader r(mArena.at(mLineOff[pLine]));
  out.reserve(r.count);
  for (size_t c = 0; c < r.count; ++c) out.emplace_back(r.next());
  return out;
}

std::string_view Document::cellView(size_t pColumnIdx, size_t pRowIdx) const {
  const size_t line = dataLine(pRowIdx);
  const size_t cell = dataCell(pColumnIdx);
  Cursor& cur = tCursor;
  if (!(cur.doc == this && cur.gen == mGen && cur.line == line && cur.cell <= cell)) {
    const char* p = mArena.at(mLineOff[line]);
    cur.count = getVarint(p);
    cur.p = p;
    cur.cell = 0;
    cur.line = line;
    cur.gen = mGen;
    cur.doc = this;
  }
  if (cell >= cur.count) {
    cur.doc = nullptr;
    throw std::out_of_range("row " + std::to_string(pRowIdx) + " has no column " + std::to_string(pColumnIdx));
  }
  const char* p = cur.p;
  for (size_t c = cur.cell; c < cell; ++c) {
    size_t n = getVarint(p);
    p += n;
  }
  size_t n = getVarint(p);
  std::string_view v(p, n);
  cur.p = p + n;
  cur.cell = cell + 1;
  return v;
}

long Document::GetColumnIdx(const std::string& pColumnName) const {
  if (mLabelParams.mColumnNameIdx < 0 || headerLine() >= mLineOff.size()) return -1;
  LineReader r(mArena.at(mLineOff[headerLine()]));
  for (size_t c = 0; c < r.count; ++c) {
    if (r.next() == pColumnName && c >= headerSkip()) return static_cast<long>(c - headerSkip());
  }
  return -1;
}

long Document::GetRowIdx(const std::string& pRowName) const {
  if (mLabelParams.mRowNameIdx < 0) return -1;
  for (size_t r = 0; r < GetRowCount(); ++r) {
    if (rawCell(r + rowSkip(), static_cast<size_t>(mLabelParams.mRowNameIdx)) == pRowName)
      return static_cast<long>(r);
  }
  return -1;
}

size_t Document::requireColumn(const std::string& pName) const {
  long i = GetColumnIdx(pName);
  if (i < 0) throw std::out_of_range("column not found: " + pName);
  return static_cast<size_t>(i);
}

size_t Document::requireRow(const std::string& pName) const {
  long i = GetRowIdx(pName);
  if (i < 0) throw std::out_of_range("row not found: " + pName);
  return static_cast<size_t>(i);
}

std::string Document::GetColumnName(size_t pColumnIdx) const {
  size_t hdr = headerLine();
  if (hdr >= mLineOff.size() || dataCell(pColumnIdx) >= lineCellCount(hdr))
    throw std::out_of_range("column index " + std::to_string(pColumnIdx) + " out of range");
  return std::string(rawCell(hdr, dataCell(pColumnIdx)));
}

std::vector<std::string> Document::GetColumnNames() const {
  std::vector<std::string> out;
  if (mLabelParams.mColumnNameIdx < 0 || headerLine() >= mLineOff.size()) return out;
  LineReader r(mArena.at(mLineOff[headerLine()]));
  for (size_t c = 0; c < r.count; ++c) {
    std::string_view v = r.next();
    if (c >= headerSkip()) out.emplace_back(v);
  }
  return out;
}

void Document::SetColumnName(size_t pColumnIdx, const std::string& pColumnName) {
  size_t hdr = headerLine();
  ensureLines(hdr + 1);
  setRawCell(hdr, dataCell(pColumnIdx), pColumnName);
}

std::string Document::GetRowName(size_t pRowIdx) const {
  if (mLabelParams.mRowNameIdx < 0) throw std::out_of_range("document has no row names");
  return std::string(rawCell(dataLine(pRowIdx), static_cast<size_t>(mLabelParams.mRowNameIdx)));
}

std::vector<std::string> Document::GetRowNames() const {
  std::vector<std::string> out;
  if (mLabelParams.mRowNameIdx < 0) return out;
  out.reserve(GetRowCount());
  for (size_t r = 0; r < GetRowCount(); ++r)
    out.emplace_back(rawCell(r + rowSkip(), static_cast<size_t>(mLabelParams.mRowNameIdx)));
  return out;
}

void Document::SetRowName(size_t pRowIdx, const std::string& pRowName) {
  if (mLabelParams.mRowNameIdx < 0) throw std::out_of_range("document has no row names");
  setRawCell(dataLine(pRowIdx), static_cast<size_t>(mLabelParams.mRowNameIdx), pRowName);
}

// ---- changes ----------------------------------------------------------------------------

void Document::ensureLines(size_t pLines) {
  while (mLineOff.size() < pLines) appendLine({});
}

void Document::appendLine(const std::vector<std::string_view>& pCells) {
  mGen = nextGeneration();
  encodeLine(mScratch, pCells);
  mLineOff.push_back(mArena.append(mScratch.data(), mScratch.size()));
}

size_t Document::lineBytes(size_t pLine) const {
  const char* p = mArena.at(mLineOff[pLine]);
  LineReader r(p);
  r.skip(r.count);
  return static_cast<size_t>(r.end() - p);
}

void Document::replaceLine(size_t pLine, const std::vector<std::string_view>& pCells) {
  mGen = nextGeneration();
  mGarbage += lineBytes(pLine);
  encodeLine(mScratch, pCells);
  mLineOff[pLine] = mArena.append(mScratch.data(), mScratch.size());
  compactIfWasteful();
}

void Document::setRawCell(size_t pLine, size_t pCell, const std::string& pText) {
  std::vector<std::string> cells = lineCells(pLine);
  if (cells.size() <= pCell) cells.resize(pCell + 1);
  cells[pCell] = pText;
  std::vector<std::string_view> views(cells.begin(), cells.end());
  replaceLine(pLine, views);
}

void Document::appendRowCells(const std::vector<std::string>& pCells, const std::string& pRowName) {
  mGen = nextGeneration();
  ensureLines(rowSkip());
  size_t skip = headerSkip();
  mScratch.clear();
  putVarint(mScratch, skip + pCells.size());
  for (size_t i = 0; i < skip; ++i) {
    if (static_cast<int>(i) == mLabelParams.mRowNameIdx) {
      putVarint(mScratch, pRowName.size());
      mScratch += pRowName;
    } else {
      putVarint(mScratch, 0);
    }
  }
  for (const std::string& c : pCells) {
    putVarint(mScratch, c.size());
    mScratch += c;
  }
  mLineOff.push_back(mArena.append(mScratch.data(), mScratch.size()));
}

void Document::rebuild(const std::function<void(size_t, std::vector<std::string_view>&)>& edit) {
  mGen = nextGeneration();
  Arena fresh;
  std::vector<std::string_view> cells;
  std::string enc;
  for (size_t l = 0; l < mLineOff.size(); ++l) {
    LineReader r(mArena.at(mLineOff[l]));
    cells.clear();
    for (size_t c = 0; c < r.count; ++c) cells.push_back(r.next());
    if (edit) edit(l, cells);
    encodeLine(enc, cells);
    mLineOff[l] = fresh.append(enc.data(), enc.size());
  }
  mArena = std::move(fresh);
  mGarbage = 0;
}

void Document::appendColumnCells(const std::vector<std::string>& pCells, const std::string& pName) {
  ensureLines(rowSkip());
  size_t target = headerSkip() + GetColumnCount();
  long hdr = mLabelParams.mColumnNameIdx;
  size_t rows = rowSkip();
  rebuild([&](size_t line, std::vector<std::string_view>& cells) {
    if (cells.size() > target) return;  // a longer row keeps its cells; nothing to align
    cells.resize(target);
    if (static_cast<long>(line) == hdr) {
      cells.push_back(pName);
    } else if (line >= rows && line - rows < pCells.size()) {
      cells.push_back(pCells[line - rows]);
    } else {
      cells.push_back(std::string_view());
    }
  });
}

void Document::RemoveRow(size_t pRowIdx) {
  mGen = nextGeneration();
  size_t line = dataLine(pRowIdx);
  mGarbage += lineBytes(line);
  mLineOff.erase(mLineOff.begin() + static_cast<long>(line));
  compactIfWasteful();
}

void Document::RemoveColumn(size_t pColumnIdx) {
  if (pColumnIdx >= GetColumnCount())
    throw std::out_of_range("column index " + std::to_string(pColumnIdx) + " out of range");
  size_t cell = dataCell(pColumnIdx);
  rebuild([&](size_t, std::vector<std::string_view>& cells) {
    if (cell < cells.size()) cells.erase(cells.begin() + static_cast<long>(cell));
  });
}

void Document::compactIfWasteful() {
  if (mGarbage > (size_t(1) << 20) && mGarbage * 2 > mArena.used()) rebuild(nullptr);
}

}  // namespace rapidcsv
