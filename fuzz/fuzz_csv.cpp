// CSV documents from any bytes, with any of the reading options, against a plain model of the
// CSV library's rules (one byte at a time, as the library's reader goes).
//
// Input: byte 0 picks the options: bit 0 trim, bit 1 line breaks kept in quotes, bit 2 no
// automatic quoting, bit 3 skip empty lines, bit 4 skip comment lines ("#"), bit 5 separator
// ";" instead of ",", bit 6 quote character "'" instead of '"', bit 7 every "\n" of the text
// turned into "\r\n". Byte 1 bits 0-1 pick the labels (column and row names / column names /
// row names / none). The rest is the text.
//
// Checked: the document holds the model's lines and cells and saves to the model's text (cells
// quoted where the model quotes them, the model's line ending); read with labels it has the
// model's counts and names; the path store's edits (a copy, output columns inserted at the
// end, rows set and named after the last, the first data row removed) give the model's text,
// and a column that a short line cannot take is refused.
#include <cstddef>
#include <cstdint>
#include <rapidcsv.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"

using namespace velantor;

namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Options {
  char sep = ',';
  char quote = '"';
  bool trim = false, quotedBreaks = false, autoQuote = true, skipEmpty = false, skipComments = false;
};

struct Model {
  Rows rows;
  bool crlf = false;
};

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string finish(std::string cell, const Options& o) {
  if (o.trim) {
    size_t b = 0, e = cell.size();
    while (b < e && space(cell[b])) ++b;
    while (e > b && space(cell[e - 1])) --e;
    cell = cell.substr(b, e - b);
  }
  if (o.autoQuote && cell.size() >= 2 && cell.front() == o.quote && cell.back() == o.quote) {
    std::string inner = cell.substr(1, cell.size() - 2), out;
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == o.quote && i + 1 < inner.size() && inner[i + 1] == o.quote) ++i;
    }
    cell = out;
  }
  return cell;
}

Model modelRead(std::string text, const Options& o) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  Model m;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  size_t cr = 0, lf = 0;
  for (char ch : text) {
    if (ch == o.quote) {
      if (cell.empty() || cell[0] == o.quote) quoted = !quoted;
      cell += ch;
    } else if (ch == o.sep) {
      if (quoted) {
        cell += ch;
      } else {
        row.push_back(finish(cell, o));
        cell.clear();
      }
    } else if (ch == '\r') {
      if (o.quotedBreaks && quoted)
        cell += ch;
      else
        ++cr;
    } else if (ch == '\n') {
      if (o.quotedBreaks && quoted) {
        cell += ch;
      } else {
        ++lf;
        if (o.skipEmpty && row.empty() && cell.empty()) continue;
        row.push_back(finish(cell, o));
        if (!(o.skipComments && !row[0].empty() && row[0][0] == '#')) m.rows.push_back(row);
        row.clear();
        cell.clear();
        quoted = false;
      }
    } else {
      cell += ch;
    }
  }
  if (!cell.empty() || !row.empty()) {
    row.push_back(finish(cell, o));
    m.rows.push_back(row);
  }
  m.crlf = cr > lf / 2;
  return m;
}

std::string modelWrite(const Model& m, const Options& o) {
  std::string out;
  for (const auto& row : m.rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += o.sep;
      const std::string& v = row[c];
      if (o.autoQuote && (v.find(o.sep) != std::string::npos || v.find(' ') != std::string::npos)) {
        out += o.quote;
        for (char ch : v) {
          if (ch == o.quote) out += o.quote;
          out += ch;
        }
        out += o.quote;
      } else {
        out += v;
      }
    }
    out += m.crlf ? "\r\n" : "\n";
  }
  return out;
}

rapidcsv::Document load(const std::string& text, const Options& o, const rapidcsv::LabelParams& labels) {
  std::istringstream in(text);
  return rapidcsv::Document(in, labels,
                            rapidcsv::SeparatorParams(o.sep, o.trim, false, o.quotedBreaks, o.autoQuote, o.quote),
                            rapidcsv::ConverterParams(), rapidcsv::LineReaderParams(o.skipComments, '#', o.skipEmpty));
}

std::string save(rapidcsv::Document& doc) {
  std::ostringstream out;
  doc.Save(out);
  return out.str();
}

// The path store's edits on a document read with column and row names.
void storeEdits(rapidcsv::Document doc, Model m, const Options& o) {
  if (m.rows.empty()) return;
  rapidcsv::Document out(doc);
  const size_t width = m.rows[0].size();
  bool shortLine = false;
  for (const auto& row : m.rows) shortLine = shortLine || row.size() < width;
  try {
    out.InsertColumn(out.GetColumnCount(), std::vector<std::string>(), "D 1");
    FUZZ_CHECK(!shortLine);
  } catch (const std::out_of_range&) {
    FUZZ_CHECK(shortLine);
    return;
  }
  for (auto& row : m.rows) row.insert(row.begin() + static_cast<long>(width), "");
  m.rows[0][width] = "D 1";
  const size_t first = out.GetRowCount();
  for (size_t k = 0; k < 3; ++k) {
    std::vector<std::string> cells(width);  // the data cells of the widened header
    for (size_t c = 0; c < width; ++c) cells[c] = std::to_string(k * 100 + c);
    out.SetRow(first + k, cells);
    out.SetRowName(first + k, "N" + std::to_string(k));
    cells.insert(cells.begin(), "N" + std::to_string(k));
    m.rows.push_back(cells);
  }
  out.RemoveRow(0);
  m.rows.erase(m.rows.begin() + 1);
  FUZZ_CHECK(save(out) == modelWrite(m, o));
  FUZZ_CHECK(out.GetCell<std::string>(0, out.GetRowCount() - 1) == "200");
  // The copy left the document it was made from as it was.
  FUZZ_CHECK(doc.GetColumnCount() + 1 == out.GetColumnCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t f = data[0];
  Options o;
  o.trim = f & 1;
  o.quotedBreaks = f & 2;
  o.autoQuote = !(f & 4);
  o.skipEmpty = f & 8;
  o.skipComments = f & 16;
  o.sep = (f & 32) ? ';' : ',';
  o.quote = (f & 64) ? '\'' : '"';
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (f & 128) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    text = crlf;
  }
  const int layout = data[1] & 3;
  const int columnNames = layout <= 1 ? 0 : -1;
  const int rowNames = layout == 0 || layout == 2 ? 0 : -1;

  const Model m = modelRead(text, o);
  rapidcsv::Document plain = load(text, o, rapidcsv::LabelParams(-1, -1));
  FUZZ_CHECK(plain.GetRowCount() == m.rows.size());
  for (size_t r = 0; r < m.rows.size(); ++r) FUZZ_CHECK(plain.GetRow<std::string>(r) == m.rows[r]);
  FUZZ_CHECK(save(plain) == modelWrite(m, o));

  rapidcsv::Document doc = load(text, o, rapidcsv::LabelParams(columnNames, rowNames));
  const size_t skipRows = static_cast<size_t>(columnNames + 1), skipCells = static_cast<size_t>(rowNames + 1);
  FUZZ_CHECK(doc.GetRowCount() == (m.rows.size() > skipRows ? m.rows.size() - skipRows : 0));
  const size_t firstWidth = m.rows.empty() ? 0 : m.rows[0].size();
  FUZZ_CHECK(doc.GetColumnCount() == (firstWidth > skipCells ? firstWidth - skipCells : 0));
  if (columnNames >= 0 && !m.rows.empty())
    FUZZ_CHECK(doc.GetColumnNames() ==
               std::vector<std::string>(m.rows[0].begin() + static_cast<long>(std::min(skipCells, firstWidth)),
                                        m.rows[0].end()));
  if (rowNames >= 0)
    for (size_t r = 0; r < doc.GetRowCount(); ++r) FUZZ_CHECK(doc.GetRowName(r) == m.rows[r + skipRows][0]);
  if (layout == 0) storeEdits(std::move(doc), m, o);
  return 0;
}
