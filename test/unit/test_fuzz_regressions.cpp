// Inputs found by the fuzz targets that once broke a reader, kept as plain unit tests.
#include <rapidcsv.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string saved(rapidcsv::Document& doc) {
  std::ostringstream out;
  doc.Save(out);
  return out.str();
}

rapidcsv::Document loaded(const std::string& text, const rapidcsv::LabelParams& labels) {
  std::istringstream in(text);
  return rapidcsv::Document(in, labels);
}

// A line whose only cell is empty (an empty line, "" on a line of its own, or a lone quote at
// the end of the text) must come back as the same row after a save and a load.
TEST(FuzzRegressions, CsvLoneEmptyCellSurvivesSaveAndLoad) {
  for (const std::string text : {"a,b\n\"\"\nc,d\n", "a,b\nc,d\n\"", "a,b\n\nc,d\n"}) {
    SCOPED_TRACE(text);
    rapidcsv::Document first = loaded(text, rapidcsv::LabelParams(-1, -1));
    const rapidcsv::Document again = loaded(saved(first), rapidcsv::LabelParams(-1, -1));
    ASSERT_EQ(again.GetRowCount(), first.GetRowCount());
    for (size_t r = 0; r < first.GetRowCount(); ++r)
      EXPECT_EQ(again.GetRow<std::string>(r), first.GetRow<std::string>(r));
  }
  // The same for a row inserted without cells or name, under column and row names.
  rapidcsv::Document doc = loaded("n,X\nN0,1\n", rapidcsv::LabelParams(0, 0));
  doc.InsertRow(doc.GetRowCount(), std::vector<std::string>{}, "");
  const rapidcsv::Document again = loaded(saved(doc), rapidcsv::LabelParams(0, 0));
  EXPECT_EQ(again.GetRowCount(), doc.GetRowCount());
}

}  // namespace
