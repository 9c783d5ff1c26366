// CSV documents from any bytes, with LF or CRLF line endings, three label layouts and two
// separators.
//
// Input: byte 0 bit 0 turns every "\n" of the text into "\r\n", bits 1-2 pick the labels
// (column names and row names / column names only / none), bit 3 the separator ("," or ";");
// the rest is the text.
//
// Checked: a loaded document saves to text that loads to the same document (names, cell
// counts, every cell), saving that again gives the same text and (unless the text is empty)
// the same line ending; a text without quotes or carriage returns reads the same with LF and
// CRLF line endings.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidcsv.h>

#include "fuzz_support.h"

namespace {

std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool load(const std::string& text, const rapidcsv::LabelParams& labels, char sep, rapidcsv::Document* doc) {
  std::istringstream in(text);
  try {
    doc->Load(in, labels, rapidcsv::SeparatorParams(sep));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string save(const rapidcsv::Document& doc) {
  std::ostringstream out;
  doc.Save(out);
  return out.str();
}

// Everything a reader can see of a document, as one comparable value.
std::vector<std::vector<std::string>> content(const rapidcsv::Document& doc, bool rowNames) {
  std::vector<std::vector<std::string>> out;
  out.push_back(doc.GetColumnNames());
  if (rowNames) out.push_back(doc.GetRowNames());
  for (size_t r = 0; r < doc.GetRowCount(); ++r) {
    std::vector<std::string> row;
    for (size_t c = 0; c < doc.GetRowCellCount(r); ++c) row.push_back(doc.GetCell<std::string>(c, r));
    out.push_back(row);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = (flags & 1) ? crlf(raw) : raw;
  const int layout = (flags >> 1) & 3;
  const int columnNames = layout == 2 || layout == 3 ? -1 : 0;
  const int rowNames = layout == 0 ? 0 : -1;
  const rapidcsv::LabelParams labels(columnNames, rowNames);
  const char sep = (flags & 8) ? ';' : ',';

  rapidcsv::Document doc;
  if (!load(text, labels, sep, &doc)) return 0;
  const auto first = content(doc, rowNames >= 0);
  const std::string saved = save(doc);

  rapidcsv::Document again;
  FUZZ_CHECK(load(saved, labels, sep, &again));
  FUZZ_CHECK(content(again, rowNames >= 0) == first);
  FUZZ_CHECK(save(again) == saved);
  // An empty text has no line ending to keep.
  if (!saved.empty()) FUZZ_CHECK(again.HasCR() == doc.HasCR());

  if (raw.find('"') == std::string::npos && raw.find('\r') == std::string::npos) {
    rapidcsv::Document other;
    FUZZ_CHECK(load((flags & 1) ? raw : crlf(raw), labels, sep, &other));
    FUZZ_CHECK(content(other, rowNames >= 0) == first);
  }
  return 0;
}
