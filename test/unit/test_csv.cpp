// The CSV document: reading, line endings, quoting, labels, number cells and the changes the
// path file store makes (append columns and rows, remove rows).
#include <rapidcsv.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

rapidcsv::Document labelled(const std::string& text) {
  std::istringstream in(text);
  return rapidcsv::Document(in, rapidcsv::LabelParams(0, 0), rapidcsv::SeparatorParams(','));
}

std::string saved(const rapidcsv::Document& doc) {
  std::ostringstream out;
  doc.Save(out);
  return out.str();
}

TEST(CsvDocument, LabelsCountsAndCells) {
  auto doc = labelled("id,X,Y\nN0,1.5,2\nN1,-3,4e2\n");
  EXPECT_EQ(doc.GetColumnCount(), 2u);
  EXPECT_EQ(doc.GetRowCount(), 2u);
  EXPECT_EQ(doc.GetColumnNames(), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(doc.GetRowNames(), (std::vector<std::string>{"N0", "N1"}));
  EXPECT_EQ(doc.GetColumnName(1), "Y");
  EXPECT_EQ(doc.GetRowName(1), "N1");
  EXPECT_EQ(doc.GetColumnIdx("Y"), 1);
  EXPECT_EQ(doc.GetColumnIdx("id"), -1);  // the row-name header cell is not a column
  EXPECT_EQ(doc.GetRowIdx("N1"), 1);
  EXPECT_EQ(doc.GetRowIdx("N9"), -1);
  EXPECT_DOUBLE_EQ(doc.GetCell<double>(0, 0), 1.5);
  EXPECT_DOUBLE_EQ(doc.GetCell<double>("Y", "N1"), 400.0);
  EXPECT_EQ(doc.GetCell<std::string>(0, 1), "-3");
  EXPECT_EQ(doc.GetRow<int>(1), (std::vector<int>{-3, 4}));
  EXPECT_EQ(doc.GetColumn<std::string>(0), (std::vector<std::string>{"1.5", "-3"}));
  EXPECT_THROW(doc.GetCell<double>(2, 0), std::out_of_range);
  EXPECT_THROW(doc.GetCell<double>(0, 2), std::out_of_range);
  EXPECT_THROW(doc.GetCell<double>("Z", "N0"), std::out_of_range);

  // Without labels every line is data.
  std::istringstream in("a,b\nc,d\n");
  rapidcsv::Document plain(in, rapidcsv::LabelParams(-1, -1));
  EXPECT_EQ(plain.GetRowCount(), 2u);
  EXPECT_EQ(plain.GetCell<std::string>(1, 1), "d");
}

TEST(CsvDocument, NumberCellsReadTheirLeadingNumber) {
  auto doc = labelled("n,a,b,c,d,e\nN0,1.000000,2,  7,abc,\nN1,-1,0.9,+3,1x,99999999999999999999\n");
  EXPECT_EQ(doc.GetCell<int>(0, 0), 1);
  EXPECT_EQ(doc.GetCell<long long>(1, 0), 2);
  EXPECT_EQ(doc.GetCell<int>(2, 0), 7);
  EXPECT_EQ(doc.GetCell<int>(0, 1), -1);
  EXPECT_EQ(doc.GetCell<int>(1, 1), 0);
  EXPECT_EQ(doc.GetCell<int>(2, 1), 3);
  EXPECT_EQ(doc.GetCell<int>(3, 1), 1);
  EXPECT_TRUE(doc.GetCell<bool>(1, 0));
  EXPECT_FALSE(doc.GetCell<bool>(1, 1));
  EXPECT_THROW(doc.GetCell<int>(3, 0), std::invalid_argument);
  EXPECT_THROW(doc.GetCell<double>(4, 0), std::invalid_argument);  // empty cell
  EXPECT_THROW(doc.GetCell<long long>(4, 1), std::out_of_range);
}

TEST(CsvDocument, FloatingCellsAreWrittenAsPrintfFixed) {
  const double values[] = {0.25, 0.1, -0.0, 1.25, 123.4567895, 1e-7, -2.5e-6, 1e15, 65535.0, 0.0000005};
  rapidcsv::Document doc(rapidcsv::LabelParams(-1, -1));
  doc.AppendRow(std::vector<double>(std::begin(values), std::end(values)));
  for (size_t i = 0; i < std::size(values); ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%f", values[i]);
    EXPECT_EQ(doc.GetCell<std::string>(i, 0), expected) << values[i];
  }
  doc.SetCell(0, 0, 2.0f);
  doc.SetCell(1, 0, 42);
  doc.SetCell(2, 0, true);
  EXPECT_EQ(doc.GetCell<std::string>(0, 0), "2.000000");
  EXPECT_EQ(doc.GetCell<std::string>(1, 0), "42");
  EXPECT_EQ(doc.GetCell<std::string>(2, 0), "1");
}

// Saving uses "\r\n" only when more than half of the line breaks read carried a CR.
TEST(CsvDocument, LineEndingFollowsTheText) {
  struct Case {
    const char* text;
    bool crlf;
  };
  const Case cases[] = {
      {"h,a\nN0,1\nN1,2\n", false},
      {"h,a\r\nN0,1\r\nN1,2\r\n", true},
      {"h,a\r\nN0,1\r\nN1,2\n", true},  // two of three
      {"h,a\r\nN0,1\nN1,2\r\nN2,3\n", false},  // exactly half
      {"h,a\r\nN0,1", true},  // last line without a break
  };
  for (const Case& c : cases) {
    auto doc = labelled(c.text);
    EXPECT_EQ(doc.HasCR(), c.crlf) << c.text;
    const std::string eol = c.crlf ? "\r\n" : "\n";
    std::string expected = "h,a" + eol + "N0,1" + eol;
    if (doc.GetRowCount() > 1) expected += "N1,2" + eol;
    if (doc.GetRowCount() > 2) expected += "N2,3" + eol;
    EXPECT_EQ(saved(doc), expected) << c.text;
  }
  // Nothing read: the separator settings decide.
  rapidcsv::Document fresh(rapidcsv::LabelParams(-1, -1), rapidcsv::SeparatorParams(',', true));
  fresh.AppendRow(std::vector<std::string>{"a"});
  EXPECT_EQ(saved(fresh), "a\r\n");
}

TEST(CsvDocument, QuotingOnlyWhereACellNeedsIt) {
  rapidcsv::Document doc(rapidcsv::LabelParams(0, 0));
  doc.AppendColumn("plain name");
  doc.AppendColumn("a,b");
  doc.AppendColumn("say \"hi\"");
  doc.AppendColumn("two\nlines");
  doc.AppendRow(std::vector<std::string>{"x y", "1,5", "\"", ""}, "N0");
  const std::string text = saved(doc);
  EXPECT_EQ(text, ",plain name,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\nN0,x y,\"1,5\",\"\"\"\",\n");

  auto back = labelled(text);
  EXPECT_EQ(back.GetColumnNames(), doc.GetColumnNames());
  EXPECT_EQ(back.GetRow<std::string>(0), (std::vector<std::string>{"x y", "1,5", "\"", ""}));
}

TEST(CsvDocument, ReadingSkipsEmptyLinesAndByteOrderMark) {
  auto doc = labelled("\xEF\xBB\xBFh,a\n\nN0,1\r\n\r\nN1,\"\"\n\n");
  EXPECT_EQ(doc.GetColumnNames(), (std::vector<std::string>{"a"}));
  ASSERT_EQ(doc.GetRowCount(), 2u);
  EXPECT_EQ(doc.GetRowName(1), "N1");
  EXPECT_EQ(doc.GetCell<std::string>(0, 1), "");
}

// The reader works through the stream in chunks of 1 MiB: quotes, doubled quotes and CRLF
// pairs must read the same wherever a chunk border falls. The long first row moves the border
// over every byte of the rows after it.
TEST(CsvDocument, ChunkBordersInsideQuotesAndLineBreaks) {
  const std::string tail = "N1,\"a\"\"b\",\"c,d\"\r\nN2,\"x\r\ny\",\"\"\r\nN3,e,f\r\n";
  const size_t chunk = size_t(1) << 20;
  for (size_t shift = 0; shift <= tail.size() + 1; ++shift) {
    const std::string head = "h,a,b\r\nN0,";
    const std::string fill(chunk - head.size() - 4 - shift + 2, 'x');
    const std::string text = head + fill + ",z\r\n" + tail;
    auto doc = labelled(text);
    ASSERT_EQ(doc.GetRowCount(), 4u) << shift;
    EXPECT_EQ(doc.GetCell<std::string>(0, 0).size(), fill.size()) << shift;
    EXPECT_EQ(doc.GetRow<std::string>(1), (std::vector<std::string>{"a\"b", "c,d"})) << shift;
    EXPECT_EQ(doc.GetRow<std::string>(2), (std::vector<std::string>{"x\r\ny", ""})) << shift;
    EXPECT_EQ(doc.GetRowName(3), "N3") << shift;
    EXPECT_EQ(doc.GetRow<std::string>(3), (std::vector<std::string>{"e", "f"})) << shift;
    EXPECT_TRUE(doc.HasCR()) << shift;
    // Saved back the same, but for the empty cell, which needs no quotes.
    std::string expected = text;
    expected.replace(expected.find(",\"\"\r\nN3"), 3, ",");
    EXPECT_TRUE(saved(doc) == expected) << shift;  // (too long to print)
  }
}

// Cells of 128 bytes or more and rows of 128 cells or more take longer length fields; reads
// in any order, before and after changes, must find the right cell.
TEST(CsvDocument, WideRowsLongCellsAnyReadOrder) {
  const size_t rows = 40, cols = 150;
  auto cellText = [](size_t r, size_t c) {
    return (r + c) % 17 == 0 ? std::string(300 + r, 'a' + static_cast<char>(c % 26)) : std::to_string(r * 1000 + c);
  };
  std::string text = "id";
  for (size_t c = 0; c < cols; ++c) text += ",C" + std::to_string(c);
  text += "\n";
  for (size_t r = 0; r < rows; ++r) {
    text += "R" + std::to_string(r);
    for (size_t c = 0; c < cols; ++c) text += "," + cellText(r, c);
    text += "\n";
  }
  auto doc = labelled(text);
  ASSERT_EQ(doc.GetColumnCount(), cols);
  ASSERT_EQ(doc.GetRowCount(), rows);
  EXPECT_EQ(saved(doc), text);
  size_t r = 3, c = 5;
  for (int i = 0; i < 5000; ++i) {  // a walk that goes back and forth within and across rows
    r = (r * 7 + 11) % rows;
    c = (c * 13 + 3 + static_cast<size_t>(i)) % cols;
    ASSERT_EQ(doc.GetCell<std::string>(c, r), cellText(r, c)) << r << "," << c;
    if (c + 1 < cols) ASSERT_EQ(doc.GetCell<std::string>(c + 1, r), cellText(r, c + 1));
    ASSERT_EQ(doc.GetCell<std::string>(c / 2, r), cellText(r, c / 2));
  }
  EXPECT_EQ(doc.GetCell<std::string>(10, 7), cellText(7, 10));
  doc.SetCell(11, 7, std::string(200, 'z'));
  EXPECT_EQ(doc.GetCell<std::string>(10, 7), cellText(7, 10));
  EXPECT_EQ(doc.GetCell<std::string>(11, 7), std::string(200, 'z'));
  EXPECT_EQ(doc.GetCell<std::string>(12, 7), cellText(7, 12));
  doc.RemoveRow(7);
  EXPECT_EQ(doc.GetCell<std::string>(12, 7), cellText(8, 12));
  rapidcsv::Document moved(std::move(doc));
  EXPECT_EQ(moved.GetCell<std::string>(13, 7), cellText(8, 13));
  EXPECT_EQ(doc.GetRowCount(), 0u);
}

// The store's use: load a template, drop its first data line, add output columns and rows.
TEST(CsvDocument, TemplateEditing) {
  auto doc = labelled("N,X,Y\nN0,0,0\nT1,9,9\n");
  doc.RemoveRow(0);
  rapidcsv::Document copy(doc);
  copy.AppendColumn("DO1");
  copy.AppendColumn("AO1");
  copy.AppendRow(std::vector<std::string>{"1", "2", "1", "300"}, "N0");
  EXPECT_EQ(saved(copy), "N,X,Y,DO1,AO1\nT1,9,9,,\nN0,1,2,1,300\n");
  EXPECT_EQ(saved(doc), "N,X,Y\nT1,9,9\n");  // the copy is independent

  copy.SetCell(2, 0, 0);  // a short row grows to take a cell
  copy.SetColumnName(0, "XX");
  copy.SetRowName(1, "M0");
  copy.RemoveColumn(1);
  copy.RemoveRow("T1");
  EXPECT_EQ(saved(copy), "N,XX,DO1,AO1\nM0,1,1,300\n");
  EXPECT_THROW(copy.RemoveRow(1), std::out_of_range);

  // A column appended to rows that hold values gets the given cells, and empty ones after.
  auto filled = labelled("N,A\nN0,1\nN1,2\n");
  filled.AppendColumn(std::vector<int>{7}, "B");
  EXPECT_EQ(saved(filled), "N,A,B\nN0,1,7\nN1,2,\n");
}

// Rewritten lines leave old bytes behind until the document compacts itself; the content
// must survive the compactions.
TEST(CsvDocument, RewrittenCellsSurviveCompaction) {
  rapidcsv::Document doc(rapidcsv::LabelParams(-1, -1));
  doc.AppendRow(std::vector<std::string>{std::string(1000, 'a'), "b"});
  for (int i = 0; i < 20000; ++i) doc.SetCell(1, 0, i);
  EXPECT_EQ(doc.GetCell<int>(1, 0), 19999);
  EXPECT_EQ(saved(doc), std::string(1000, 'a') + ",19999\n");
}

}  // namespace
