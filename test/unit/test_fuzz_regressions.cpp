// Inputs found by the fuzz targets that once broke a reader, kept as plain unit tests.
#include <rapidcsv.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string saved(const rapidcsv::Document& doc) {
  std::ostringstream out;
  doc.Save(out);
  return out.str();
}

rapidcsv::Document loaded(const std::string& text, const rapidcsv::LabelParams& labels) {
  std::istringstream in(text);
  return rapidcsv::Document(in, labels);
}

// A line whose only cell is empty used to be saved as an empty line, which reading skips:
// the row was lost on the next load.
TEST(FuzzRegressions, CsvLoneEmptyCellSurvivesSaveAndLoad) {
  for (const std::string text : {"a,b\n\"\"\nc,d\n", "a,b\nc,d\n\""}) {
    SCOPED_TRACE(text);
    const rapidcsv::Document first = loaded(text, rapidcsv::LabelParams(-1, -1));
    const rapidcsv::Document again = loaded(saved(first), rapidcsv::LabelParams(-1, -1));
    ASSERT_EQ(again.GetRowCount(), first.GetRowCount());
    for (size_t r = 0; r < first.GetRowCount(); ++r) {
      ASSERT_EQ(again.GetRowCellCount(r), first.GetRowCellCount(r));
      for (size_t c = 0; c < first.GetRowCellCount(r); ++c)
        EXPECT_EQ(again.GetCell<std::string>(c, r), first.GetCell<std::string>(c, r));
    }
  }
  // The same for a row appended with one empty cell, under column and row names.
  rapidcsv::Document doc = loaded("n,X\nN0,1\n", rapidcsv::LabelParams(0, 0));
  doc.AppendRow(std::vector<std::string>{}, "");
  const rapidcsv::Document again = loaded(saved(doc), rapidcsv::LabelParams(0, 0));
  EXPECT_EQ(again.GetRowCount(), doc.GetRowCount());
}

// A first cell beginning with the bytes of a byte order mark (a text that began with two
// marks, or a name starting with U+FEFF) was saved bare at the start of the text, where
// reading drops a mark: the cell lost its first three bytes.
TEST(FuzzRegressions, CsvFirstCellStartingWithByteOrderMarkKeepsIt) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string text : {bom + bom + "n,X\nN0,1\n", bom + "\"" + bom + "n\",X\nN0,1\n"}) {
    const rapidcsv::Document first = loaded(text, rapidcsv::LabelParams(-1, -1));
    ASSERT_EQ(first.GetCell<std::string>(0, 0), bom + "n");
    const std::string text1 = saved(first);
    const rapidcsv::Document again = loaded(text1, rapidcsv::LabelParams(-1, -1));
    EXPECT_EQ(again.GetCell<std::string>(0, 0), bom + "n");
    EXPECT_EQ(saved(again), text1);
  }
}

}  // namespace
