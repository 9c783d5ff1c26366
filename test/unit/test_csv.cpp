// The CSV document: the rules of the rapidcsv library that the path files depend on (reading,
// line endings, quoting, labels, number cells, the edits the store makes). The expectations
// are the library's own behaviour, so the same tests hold for a real rapidcsv.h when the build
// uses one.
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <rapidcsv.h>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<std::vector<std::string>>;

rapidcsv::Document read(const std::string& text, const rapidcsv::SeparatorParams& sep = rapidcsv::SeparatorParams(),
                        const rapidcsv::LineReaderParams& lines = rapidcsv::LineReaderParams(),
                        const rapidcsv::LabelParams& labels = rapidcsv::LabelParams(-1, -1)) {
  std::istringstream in(text);
  return rapidcsv::Document(in, labels, sep, rapidcsv::ConverterParams(), lines);
}

// Every line of a document read without labels, as rows of cells.
Rows allLines(const rapidcsv::Document& doc) {
  Rows out;
  for (size_t r = 0; r < doc.GetRowCount(); ++r) out.push_back(doc.GetRow<std::string>(r));
  return out;
}

std::string saved(rapidcsv::Document& doc) {
  std::ostringstream out;
  doc.Save(out);
  return out.str();
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The calls of the path file store, with the argument and result types of the library's
// header: a build against a real rapidcsv.h checks them there too.
template <typename = void>
rapidcsv::Document& doc();  // only named in unevaluated expressions (a template: never defined)
static_assert(std::is_constructible_v<rapidcsv::Document, std::istream&, const rapidcsv::LabelParams&,
                                      const rapidcsv::SeparatorParams&, const rapidcsv::ConverterParams&,
                                      const rapidcsv::LineReaderParams&>);
static_assert(std::is_constructible_v<rapidcsv::LabelParams, int, int>);
static_assert(std::is_constructible_v<rapidcsv::SeparatorParams, char, bool, bool, bool, bool>);
static_assert(std::is_constructible_v<rapidcsv::LineReaderParams, bool, char, bool>);
static_assert(std::is_copy_constructible_v<rapidcsv::Document> && std::is_move_constructible_v<rapidcsv::Document>);
static_assert(std::is_same_v<decltype(doc().GetColumnCount()), size_t>);
static_assert(std::is_same_v<decltype(doc().GetRowCount()), size_t>);
static_assert(std::is_same_v<decltype(doc().GetColumnNames()), std::vector<std::string>>);
static_assert(std::is_same_v<decltype(doc().GetCell<std::string>(size_t{}, size_t{})), std::string>);
static_assert(std::is_same_v<decltype(doc().GetRow<std::string>(size_t{})), std::vector<std::string>>);
static_assert(std::is_same_v<decltype(doc().InsertColumn(size_t{}, std::vector<std::string>(), std::string())), void>);
static_assert(std::is_same_v<decltype(doc().SetRow(size_t{}, std::vector<std::string>())), void>);
static_assert(std::is_same_v<decltype(doc().SetRowName(size_t{}, std::string())), void>);
static_assert(std::is_same_v<decltype(doc().RemoveRow(size_t{})), void>);
static_assert(std::is_same_v<decltype(doc().Save(std::declval<std::ostream&>())), void>);

TEST(CsvDocument, SeparatorParamsTakeTheTrimSecond) {
  const rapidcsv::SeparatorParams p(';', true);
  EXPECT_EQ(p.mSeparator, ';');
  EXPECT_TRUE(p.mTrim);
  EXPECT_FALSE(p.mHasCR);
  EXPECT_FALSE(p.mQuotedLinebreaks);
  EXPECT_TRUE(p.mAutoQuote);
  EXPECT_TRUE(rapidcsv::SeparatorParams(',', false, true).mHasCR);
}

// What the library reads from a text with the default settings, and the line ending it then
// saves with ("\r\n" when more carriage returns than half the line feeds were read).
TEST(CsvReading, TextToCells) {
  struct Case {
    const char* what;
    std::string text;
    Rows rows;
    bool crlf;
  };
  const Case cases[] = {
      {"plain lines", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, false},
      {"last line without a line feed", "a,b\nc", {{"a", "b"}, {"c"}}, false},
      {"empty line: a row of one empty cell", "a\n\nb\n", {{"a"}, {""}, {"b"}}, false},
      {"empty CRLF line", "a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}, true},
      {"a lone line feed", "\n", {{""}}, false},
      {"empty text", "", {}, false},
      {"trailing separators give empty cells", "a,b,\n,\n", {{"a", "b", ""}, {"", ""}}, false},
      {"rows keep their own length",
       "h,x,y\nN0,1\nN1,1,2,3\n",
       {{"h", "x", "y"}, {"N0", "1"}, {"N1", "1", "2", "3"}},
       false},
      {"quoted separator", "\"a,b\",c\n", {{"a,b", "c"}}, false},
      {"doubled quotes in quotes", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, false},
      {"empty quotes", "\"\",x\n", {{"", "x"}}, false},
      {"quote inside a cell is a plain byte", "a\"b,c\"d,e\n", {{"a\"b", "c\"d", "e"}}, false},
      {"quote after a blank does not quote", " \"a,b\"\n", {{" \"a", "b\""}}, false},
      {"text after the closing quote keeps the quotes", "\"a\"b,c\n", {{"\"a\"b", "c"}}, false},
      {"unclosed quote runs to the line end", "\"a,b\nc\n", {{"\"a,b"}, {"c"}}, false},
      {"line feed in quotes ends the line", "\"a\nb\",c\n", {{"\"a"}, {"b\"", "c"}}, false},
      {"carriage returns dropped anywhere", "a\rb,c\r\r\n", {{"ab", "c"}}, true},
      {"two of three line breaks with CR", "a\r\nb\r\nc\n", {{"a"}, {"b"}, {"c"}}, true},
      {"half the line breaks with CR", "a\r\nb\nc\r\nd\n", {{"a"}, {"b"}, {"c"}, {"d"}}, false},
      {"carriage returns alone end no line", "a\rb\r", {{"ab"}}, true},
      {"byte order mark skipped", "\xEF\xBB\xBFh,a\n", {{"h", "a"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rapidcsv::Document doc = read(c.text);
    EXPECT_EQ(allLines(doc), c.rows);
    const std::string text = saved(doc);
    EXPECT_EQ(count(text, "\r\n"), c.crlf ? c.rows.size() : 0u) << text;
    EXPECT_EQ(count(text, "\n"), c.rows.size()) << text;
  }
}

// The reading options the path files use or could meet.
TEST(CsvReading, Options) {
  using SP = rapidcsv::SeparatorParams;
  using LP = rapidcsv::LineReaderParams;
  struct Case {
    const char* what;
    std::string text;
    SP sep;
    LP lines;
    Rows rows;
  };
  const Case cases[] = {
      {"trim blanks around cells, then unquote", "  a , \" b \" ,\tc\t\n", SP(',', true), LP(), {{"a", " b ", "c"}}},
      {"quoted line breaks kept in quotes", "\"a\r\nb\",c\r\n", SP(',', false, false, true), LP(), {{"a\r\nb", "c"}}},
      {"without auto quote quotes stay",
       "\"a,b\",\"\"\n",
       SP(',', false, false, false, false),
       LP(),
       {{"\"a,b\"", "\"\""}}},
      {"skip empty lines", "a\n\n\r\n,\nb\n", SP(), LP(false, '#', true), {{"a"}, {"", ""}, {"b"}}},
      {"skip comment lines but a last one", "#x,y\na\n\"#q\"\n#z", SP(), LP(true, '#', false), {{"a"}, {"#z"}}},
      {"other separator and quote", "'a;b';c,d\n", SP(';', false, false, false, true, '\''), LP(), {{"a;b", "c,d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(allLines(read(c.text, c.sep, c.lines)), c.rows);
  }
}

// Saving quotes a cell only when it holds the separator or a space; what the text then reads
// back as (a cell the library cannot carry changes or splits).
TEST(CsvWriting, QuotingAndWhatReadsBack) {
  struct Case {
    std::string cell;
    std::string written;
    Rows back;
  };
  const Case cases[] = {
      {"plain", "N0,plain,z\n", {{"N0", "plain", "z"}}},
      {"a,b", "N0,\"a,b\",z\n", {{"N0", "a,b", "z"}}},
      {"x y", "N0,\"x y\",z\n", {{"N0", "x y", "z"}}},
      {"say \"hi\"", "N0,\"say \"\"hi\"\"\",z\n", {{"N0", "say \"hi\"", "z"}}},
      {"a\"b", "N0,a\"b,z\n", {{"N0", "a\"b", "z"}}},
      {"", "N0,,z\n", {{"N0", "", "z"}}},
      {"\"x\"", "N0,\"x\",z\n", {{"N0", "x", "z"}}},
      {"\"x", "N0,\"x,z\n", {{"N0", "\"x,z"}}},
      {"two\nlines", "N0,two\nlines,z\n", {{"N0", "two"}, {"lines", "z"}}},
      {"cr\rhere", "N0,cr\rhere,z\n", {{"N0", "crhere", "z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    rapidcsv::Document doc = read("N0,a,z\n");
    doc.SetCell(1, 0, c.cell);
    const std::string text = saved(doc);
    EXPECT_EQ(text, c.written);
    EXPECT_EQ(allLines(read(text)), c.back);
  }
  // A first cell that begins with the bytes of a byte order mark is written bare, and reading
  // drops them.
  const std::string bom = "\xEF\xBB\xBF";
  rapidcsv::Document marked = read(bom + bom + "n,X\n");
  ASSERT_EQ(marked.GetCell<std::string>(0, 0), bom + "n");
  EXPECT_EQ(saved(marked), bom + "n,X\n");
  EXPECT_EQ(allLines(read(saved(marked))), (Rows{{"n", "X"}}));

  // A document that read nothing ends its lines as its separator settings say.
  rapidcsv::Document fresh("", rapidcsv::LabelParams(-1, -1), rapidcsv::SeparatorParams(',', false, true));
  fresh.SetRow(0, std::vector<std::string>{"a", "b"});
  EXPECT_EQ(saved(fresh), "a,b\r\n");
  rapidcsv::Document plain("", rapidcsv::LabelParams(-1, -1));
  plain.SetRow(0, std::vector<std::string>{"a"});
  EXPECT_EQ(saved(plain), "a\n");
}

TEST(CsvLabels, CountsNamesAndLookups) {
  rapidcsv::Document doc = read("id,X,Y,X\nN0,1.5,2,7\nN1,-3,4e2\nN0,9,9,9,9\n", rapidcsv::SeparatorParams(),
                                rapidcsv::LineReaderParams(), rapidcsv::LabelParams(0, 0));
  EXPECT_EQ(doc.GetColumnCount(), 3u);  // from the first line, whatever the rows hold
  EXPECT_EQ(doc.GetRowCount(), 3u);
  EXPECT_EQ(doc.GetColumnNames(), (std::vector<std::string>{"X", "Y", "X"}));
  EXPECT_EQ(doc.GetRowNames(), (std::vector<std::string>{"N0", "N1", "N0"}));
  EXPECT_EQ(doc.GetColumnName(1), "Y");
  EXPECT_EQ(doc.GetRowName(1), "N1");
  EXPECT_EQ(doc.GetColumnIdx("Y"), 1);
  EXPECT_EQ(doc.GetColumnIdx("X"), 2);    // a repeated label finds its last column
  EXPECT_EQ(doc.GetRowIdx("N0"), 2);      // and its last row
  EXPECT_EQ(doc.GetColumnIdx("id"), -1);  // the row-name header cell is not a column
  EXPECT_EQ(doc.GetRowIdx("N9"), -1);
  EXPECT_EQ(doc.GetCell<std::string>("Y", "N1"), "4e2");
  EXPECT_EQ(doc.GetCell<std::string>(0, 1), "-3");
  EXPECT_EQ(doc.GetRow<std::string>(1), (std::vector<std::string>{"-3", "4e2"}));
  EXPECT_EQ(doc.GetRow<std::string>(2).size(), 4u);
  EXPECT_THROW(doc.GetCell<std::string>(2, 1), std::out_of_range);  // a short row
  EXPECT_THROW(doc.GetCell<std::string>(0, 3), std::out_of_range);
  EXPECT_THROW(doc.GetCell<std::string>("Z", "N0"), std::out_of_range);
  EXPECT_THROW(doc.GetColumn<std::string>(2), std::out_of_range);

  // Without labels every line is data; an empty document has no names to give.
  rapidcsv::Document plain = read("a,b\nc,d\n");
  EXPECT_EQ(plain.GetRowCount(), 2u);
  EXPECT_EQ(plain.GetCell<std::string>(1, 1), "d");
  EXPECT_EQ(plain.GetColumnIdx("a"), -1);
  rapidcsv::Document empty =
      read("", rapidcsv::SeparatorParams(), rapidcsv::LineReaderParams(), rapidcsv::LabelParams(0, 0));
  EXPECT_EQ(empty.GetColumnCount(), 0u);
  EXPECT_EQ(empty.GetRowCount(), 0u);
  EXPECT_THROW(empty.GetColumnNames(), std::out_of_range);
  EXPECT_THROW(rapidcsv::LabelParams(-2, 0), std::out_of_range);
}

// Number cells read as std::stoi, stoll, stoul, stod ... read them, and values are written as
// an ostream writes them; other types have no converter.
TEST(CsvNumbers, ConversionsOfTheStandardLibrary) {
  rapidcsv::Document doc = read("1.000000,  7,+3,1x,abc,,99999999999999999999,4e2,0x10, 2.5,-1,nan\n");
  EXPECT_EQ(doc.GetCell<int>(0, 0), 1);
  EXPECT_EQ(doc.GetCell<int>(1, 0), 7);
  EXPECT_EQ(doc.GetCell<long long>(2, 0), 3);
  EXPECT_EQ(doc.GetCell<int>(3, 0), 1);
  EXPECT_THROW(doc.GetCell<int>(4, 0), std::invalid_argument);
  EXPECT_THROW(doc.GetCell<double>(5, 0), std::invalid_argument);
  EXPECT_THROW(doc.GetCell<long long>(6, 0), std::out_of_range);
  EXPECT_DOUBLE_EQ(doc.GetCell<double>(7, 0), 400.0);
  EXPECT_DOUBLE_EQ(doc.GetCell<double>(8, 0), 16.0);
  EXPECT_DOUBLE_EQ(doc.GetCell<float>(9, 0), 2.5f);
  EXPECT_EQ(doc.GetCell<unsigned long>(10, 0), std::numeric_limits<unsigned long>::max());
  EXPECT_TRUE(std::isnan(doc.GetCell<double>(11, 0)));
  EXPECT_EQ(doc.GetCell<char>(4, 0), 'a');
  EXPECT_THROW(doc.GetCell<bool>(0, 0), rapidcsv::no_converter);
  EXPECT_THROW(doc.GetCell<short>(1, 0), rapidcsv::no_converter);

  // Without the numeric locale a floating cell must be a number to its end.
  std::istringstream in("2.5,2.5x\n");
  rapidcsv::Document classic(in, rapidcsv::LabelParams(-1, -1), rapidcsv::SeparatorParams(),
                             rapidcsv::ConverterParams(false, 0.0L, 0, false));
  EXPECT_DOUBLE_EQ(classic.GetCell<double>(0, 0), 2.5);
  EXPECT_THROW(classic.GetCell<double>(1, 0), std::invalid_argument);
  // With a default converter text that is not a number reads as the defaults.
  std::istringstream in2("abc\n");
  rapidcsv::Document lenient(in2, rapidcsv::LabelParams(-1, -1), rapidcsv::SeparatorParams(),
                             rapidcsv::ConverterParams(true, -1.0L, 42));
  EXPECT_EQ(lenient.GetCell<int>(0, 0), 42);
  EXPECT_DOUBLE_EQ(lenient.GetCell<double>(0, 0), -1.0);

  doc.SetCell(0, 0, 0.1);
  doc.SetCell(1, 0, 0.25);
  doc.SetCell(2, 0, 0.1f);
  doc.SetCell(3, 0, 42);
  doc.SetCell(4, 0, 'x');
  doc.SetCell(5, 0, -7LL);
  EXPECT_EQ(doc.GetRow<std::string>(0).at(0), "0.10000000000000001");
  EXPECT_EQ(doc.GetRow<std::string>(0).at(1), "0.25");
  EXPECT_EQ(doc.GetRow<std::string>(0).at(2), "0.100000001");
  EXPECT_EQ(doc.GetRow<std::string>(0).at(3), "42");
  EXPECT_EQ(doc.GetRow<std::string>(0).at(4), "x");
  EXPECT_EQ(doc.GetRow<std::string>(0).at(5), "-7");
  EXPECT_THROW(doc.SetCell(0, 0, true), rapidcsv::no_converter);
}

// The store's use: load a template, drop its first data line, add output columns to a copy,
// then each row's cells and its name.
TEST(CsvEdits, TheStoresChanges) {
  rapidcsv::Document tmpl = read("N,X,Y\nN0,0,0\nT1,9,9\n", rapidcsv::SeparatorParams(), rapidcsv::LineReaderParams(),
                                 rapidcsv::LabelParams(0, 0));
  tmpl.RemoveRow(0);
  rapidcsv::Document out(tmpl);
  out.InsertColumn(out.GetColumnCount(), std::vector<std::string>(), "DO1");
  out.InsertColumn(out.GetColumnCount(), std::vector<std::string>(), "AO 1");
  EXPECT_EQ(out.GetColumnNames(), (std::vector<std::string>{"X", "Y", "DO1", "AO 1"}));
  const size_t first = out.GetRowCount();
  for (size_t k = 0; k < 2; ++k) {
    out.SetRow(first + k, std::vector<std::string>{std::to_string(k), "2", "1", "300"});
    out.SetRowName(first + k, "N" + std::to_string(k));
  }
  EXPECT_EQ(saved(out), "N,X,Y,DO1,\"AO 1\"\nT1,9,9,,\nN0,0,2,1,300\nN1,1,2,1,300\n");
  EXPECT_EQ(saved(tmpl), "N,X,Y\nT1,9,9\n");  // the copy is independent
  EXPECT_EQ(out.GetRowIdx("N1"), 2);

  // Inserted rows and columns take their values where they are put.
  out.InsertRow(0, std::vector<std::string>{"5", "6"}, "M0");
  EXPECT_EQ(out.GetRowName(0), "M0");
  EXPECT_EQ(out.GetRow<std::string>(0), (std::vector<std::string>{"5", "6"}));
  EXPECT_THROW(out.InsertColumn(0, std::vector<int>{1}), std::out_of_range);  // fewer values than rows
  out = read("N,X,Y\nM0,5,6\n", rapidcsv::SeparatorParams(), rapidcsv::LineReaderParams(), rapidcsv::LabelParams(0, 0));
  out.InsertColumn(0, std::vector<int>{7}, "A");
  out.InsertRow(1, std::vector<std::string>(), "E");
  EXPECT_EQ(saved(out), "N,A,X,Y\nM0,7,5,6\nE,,,\n");

  // Cells beyond a short row are not made: setting one throws.
  rapidcsv::Document ragged =
      read("N,X,Y\nN0,1\n", rapidcsv::SeparatorParams(), rapidcsv::LineReaderParams(), rapidcsv::LabelParams(0, 0));
  EXPECT_THROW(ragged.SetCell(1, 0, std::string("2")), std::out_of_range);
  EXPECT_THROW(ragged.SetRow(0, std::vector<std::string>{"a", "b"}), std::out_of_range);
  EXPECT_EQ(saved(ragged), "N,X,Y\nN0,a\n");  // the cell that fits was set
  EXPECT_THROW(ragged.InsertColumn(2, std::vector<std::string>(), "Z"), std::out_of_range);
  // A column beyond the first line widens every line to it.
  ragged.SetCell(3, 0, std::string("w"));
  EXPECT_EQ(saved(ragged), "N,X,Y,,\nN0,a,,,w\n");
  ragged.SetColumnName(3, "W");
  ragged.SetRowName(1, "N1");
  EXPECT_EQ(saved(ragged), "N,X,Y,,W\nN0,a,,,w\nN1\n");
  EXPECT_THROW(ragged.RemoveRow(5), std::out_of_range);
  ragged.RemoveRow("N1");
  ragged.RemoveColumn(0);
  EXPECT_EQ(saved(ragged), "N,Y,,W\nN0,,,w\n");
}

// The reader works through the stream in chunks of 1 MiB: quotes, doubled quotes and line
// breaks in quotes must read the same wherever a chunk border falls. The long first row moves
// the border over every byte of the rows after it.
TEST(CsvDocument, ChunkBordersInsideQuotesAndLineBreaks) {
  const std::string tail = "N1,\"a\"\"b\",\"c,d\"\r\nN2,\"x\r\ny\",\"\"\r\nN3,e,f\r\n";
  const size_t chunk = size_t(1) << 20;
  const rapidcsv::SeparatorParams quotedBreaks(',', false, false, true);
  for (size_t shift = 0; shift <= tail.size() + 1; ++shift) {
    const std::string head = "h,a,b\r\nN0,";
    const std::string fill(chunk - head.size() - 4 - shift + 2, 'x');
    const std::string text = head + fill + ",z\r\n" + tail;
    rapidcsv::Document doc = read(text, quotedBreaks, rapidcsv::LineReaderParams(), rapidcsv::LabelParams(0, 0));
    ASSERT_EQ(doc.GetRowCount(), 4u) << shift;
    EXPECT_EQ(doc.GetCell<std::string>(0, 0).size(), fill.size()) << shift;
    EXPECT_EQ(doc.GetRow<std::string>(1), (std::vector<std::string>{"a\"b", "c,d"})) << shift;
    EXPECT_EQ(doc.GetRow<std::string>(2), (std::vector<std::string>{"x\r\ny", ""})) << shift;
    EXPECT_EQ(doc.GetRowName(3), "N3") << shift;
    EXPECT_EQ(doc.GetRow<std::string>(3), (std::vector<std::string>{"e", "f"})) << shift;
    // Saved with CRLF; only the cell with the separator is quoted.
    const std::string expected = head + fill + ",z\r\nN1,a\"b,\"c,d\"\r\nN2,x\r\ny,\r\nN3,e,f\r\n";
    EXPECT_TRUE(saved(doc) == expected) << shift;  // (too long to print)
  }
}

// Cells of 128 bytes or more and rows of 128 cells or more take longer length fields; reads
// in any order, before and after changes, must find the right cell.
TEST(CsvDocument, WideRowsLongCellsAnyReadOrder) {
  const size_t rows = 40, cols = 150;
  auto cellText = [](size_t r, size_t c) {
    return (r + c) % 17 == 0 ? std::string(300 + r, static_cast<char>('a' + c % 26)) : std::to_string(r * 1000 + c);
  };
  std::string text = "id";
  for (size_t c = 0; c < cols; ++c) text += ",C" + std::to_string(c);
  text += "\n";
  for (size_t r = 0; r < rows; ++r) {
    text += "R" + std::to_string(r);
    for (size_t c = 0; c < cols; ++c) text += "," + cellText(r, c);
    text += "\n";
  }
  rapidcsv::Document doc =
      read(text, rapidcsv::SeparatorParams(), rapidcsv::LineReaderParams(), rapidcsv::LabelParams(0, 0));
  ASSERT_EQ(doc.GetColumnCount(), cols);
  ASSERT_EQ(doc.GetRowCount(), rows);
  EXPECT_EQ(saved(doc), text);
  size_t r = 3, c = 5;
  for (int i = 0; i < 5000; ++i) {  // a walk that goes back and forth within and across rows
    r = (r * 7 + 11) % rows;
    c = (c * 13 + 3 + static_cast<size_t>(i)) % cols;
    ASSERT_EQ(doc.GetCell<std::string>(c, r), cellText(r, c)) << r << "," << c;
    if (c + 1 < cols) {
      ASSERT_EQ(doc.GetCell<std::string>(c + 1, r), cellText(r, c + 1));
    }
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
}

// Rows set after the last and then named, as the store writes a path: long enough to cross the
// document's storage blocks, with names longer and shorter than the empty ones they replace.
TEST(CsvDocument, RowsSetAndNamedAcrossStorageBlocks) {
  rapidcsv::Document doc =
      read("N,A,B\n", rapidcsv::SeparatorParams(), rapidcsv::LineReaderParams(), rapidcsv::LabelParams(0, 0));
  std::string expected = "N,A,B\n";
  for (size_t k = 0; k < 60000; ++k) {
    const std::vector<std::string> cells = {std::to_string(k), std::string(k % 300, 'v')};
    doc.SetRow(k, cells);
    const std::string name = k % 7 == 0 ? "" : "N" + std::string(k % 150, 'n');
    doc.SetRowName(k, name);
    if (k % 1000 == 0) doc.SetRowName(k, "R" + std::to_string(k));  // named twice
    expected += (k % 1000 == 0 ? "R" + std::to_string(k) : name) + "," + cells[0] + "," + cells[1] + "\n";
  }
  EXPECT_EQ(doc.GetRowCount(), 60000u);
  EXPECT_EQ(doc.GetRowName(59999), "N" + std::string(59999 % 150, 'n'));
  EXPECT_EQ(doc.GetCell<std::string>(1, 29999), std::string(29999 % 300, 'v'));
  EXPECT_TRUE(saved(doc) == expected);  // (too long to print)
}

// Rewritten lines leave old bytes behind until the document compacts itself; the content
// must survive the compactions, and rows appended after them land in order.
TEST(CsvDocument, RewrittenCellsSurviveCompaction) {
  rapidcsv::Document doc("", rapidcsv::LabelParams(-1, -1));
  doc.SetRow(0, std::vector<std::string>{std::string(1000, 'a'), "b"});
  doc.SetRow(1, std::vector<std::string>{"c", "d"});
  for (int i = 0; i < 20000; ++i) doc.SetCell(1, i % 2, i);
  doc.SetRow(2, std::vector<std::string>{"e", "f"});
  EXPECT_EQ(doc.GetCell<int>(1, 0), 19998);
  EXPECT_EQ(saved(doc), std::string(1000, 'a') + ",19998\nc,19999\ne,f\n");
}

}  // namespace
