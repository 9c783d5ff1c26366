// The path file store on real files: each test works in a fresh temporary directory holding
// meta/ and data/ with copies of the repository's templates.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <ros/console.h>

#include "velantor_log_capture.h"
#include "velantor_path_store.h"
#include "velantor_ros/node_config.h"
#include "velantor_ros/recorder/path_files.h"
#include "velantor_ros/recorder/path_files_hooks.h"
#include "velantor_test_support.h"

using namespace velantor;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using velantor::test::readFile;

// Collects the package's log lines so that tests can check the texts operators see.
struct LogCapture : velantor::test::LogCapture {
  // Compares the whole text, for messages that are fully known in advance.
  bool has(ros::console::Level level, const std::string& text) const {
    for (const auto& l : lines)
      if (l.first == level && l.second == text) return true;
    return false;
  }
  // Compares the start of the text, for messages that end in details a test does not pin down,
  // such as a JSON parser's explanation.
  bool hasPrefix(ros::console::Level level, const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.first == level && l.second.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// Binary mode keeps "\n" and "\r\n" exactly as a test spells them, which the line ending checks
// rely on. An existing file is replaced as a whole.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// t is an absolute time in seconds, while the data file stores times relative to the first point.
// The linear part fills X, Y and Z and the angular part RX, RY and RZ; RY is left at 0. The fixed
// values have at most six decimals, so they survive being written as text.
pointRecord makePoint(double t, double x, double dS, auxData aux = {}) {
  pointRecord p;
  p.point.header.stamp = ros::Time(t);
  p.point.twist.linear.x = x;
  p.point.twist.linear.y = 0.25;
  p.point.twist.linear.z = -0.5;
  p.point.twist.angular.x = 3.141593;
  p.point.twist.angular.z = -1.0;
  p.dS = dS;
  p.pointAux = std::move(aux);
  return p;
}

// A start request as the command handling would pass it. The key "plot" is not part of the stored
// description: the meta file expected in ThreePointRecordingWritesThePair does not contain it.
json metadata(const std::string& name) {
  return json{{"name", name}, {"code", "C-7"}, {"ds", 0.05}, {"dt", 1.5}, {"plot", false}};
}

// N is the row label and is not counted as a column in the store's messages, so this header is
// reported as 8 columns.
const char* kHeader = "N,X,Y,Z,RX,RY,RZ,DT,DS";

class PathFiles : public ::testing::Test {
 protected:
  // Debug level is needed because several tests check debug lines. The process id and test name
  // keep parallel runs apart, and a directory left by an earlier run with the same id is removed
  // before the store is built. The store gets both vectors here, since the later calls are handed
  // just is and fd.
  void SetUp() override {
    velantor::setPackageLoggerLevel(ros::console::levels::Debug);
    root = fs::temp_directory_path() / ("velantor_path_files_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    velantor::test::makePathStore(root, VELANTOR_SOURCE_DIR, fd, recordVector, playVector);
  }
  void TearDown() override { fs::remove_all(root); }

  // A recording as the command handling and the recording step run it.
  bool record(const std::string& name, const std::vector<pointRecord>& points) {
    // startRecord returns whether a recording is now running, whereas stopRecord returns whether
    // it has ended, hence the negation further down. The points are put in between the two calls,
    // and a failed save leaves isRecording true, which makes this helper return false.
    is.isRecording = startRecord(&is, &fd, metadata(name));
    if (!is.isRecording) return false;
    recordVector = points;
    is.isRecording = !stopRecord(&is, &fd);
    return !is.isRecording;
  }

  // The result is stored in isFileOpen, and openFile loads nothing while that flag is set. A test
  // that opens a second pair must therefore clear the flag or close the first pair before it calls
  // this again.
  bool open(const std::string& name) {
    is.isFileOpen = openFile(&is, &fd, json{{"name", name}});
    return is.isFileOpen;
  }

  // The points of the stored pair name, read as a second recorder would: this one's documents,
  // which may hold a recording, stay as they are.
  std::vector<pointRecord> storedPoints(const std::string& name) const {
    internalState reader_state{};
    fileData reader;
    std::vector<pointRecord> records, plays;
    velantor::test::bindPathStore(reader, fd.meta_dir_name, fd.data_dir_name, records, plays);
    EXPECT_TRUE(openFile(&reader_state, &reader, json{{"name", name}})) << name;
    return plays;
  }

  // The order of a directory iterator is unspecified, so the names are sorted before they are
  // compared with a fixed list.
  std::vector<std::string> filesIn(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  // The braces start all flags at false, so a test begins with nothing recording and nothing open.
  internalState is{};
  fileData fd;
  std::vector<pointRecord> recordVector, playVector;
};

// DO10 stands before DO2 because names are ordered byte by byte, not by their number. 65535 is the
// largest value a uint16_t output can hold.
auxData outputs() {
  auxData a;
  a.digital = {{"DO1", true}, {"DO10", false}, {"DO2", true}};
  a.analog = {{"AO1", 65535}, {"AO2", 7}};
  return a;
}

// DT counts from the first point, not from the previous one: stamps 10.0, 10.5 and 11.25 give 0,
// 0.5 and 1.25. DS is written as recorded. The template's own N0 line does not appear in the
// result, which is why the log speaks of 0 template rows and the meta file counts 3 points.
TEST_F(PathFiles, ThreePointRecordingWritesThePair) {
  LogCapture log;
  ASSERT_TRUE(record("weld", {makePoint(10.0, 0.0, 0.0), makePoint(10.5, 0.1, 0.1), makePoint(11.25, 0.2, 0.1)}));
  EXPECT_EQ(readFile(root / "data" / "weld.data"),
            std::string(kHeader) +
                "\n"
                "N0,0.000000,0.250000,-0.500000,3.141593,0.000000,-1.000000,0.000000,0.000000\n"
                "N1,0.100000,0.250000,-0.500000,3.141593,0.000000,-1.000000,0.500000,0.100000\n"
                "N2,0.200000,0.250000,-0.500000,3.141593,0.000000,-1.000000,1.250000,0.100000\n");
  EXPECT_EQ(
      readFile(root / "meta" / "weld.meta"),
      "{\"code\":\"C-7\",\"ds\":0.05,\"dt\":1.5,\"n_analog\":0,\"n_digital\":0,\"n_point\":3,\"name\":\"weld\"}\n");
  // Back to empty, and nothing but the pair and the templates in the directories.
  EXPECT_FALSE(fd.metaFile);
  // A successful save releases both documents and empties the recording, so the next start works
  // from fresh templates.
  EXPECT_FALSE(fd.dataFile);
  EXPECT_TRUE(recordVector.empty());
  EXPECT_EQ(filesIn(root / "data"), (std::vector<std::string>{"data_template.csv", "weld.data"}));
  EXPECT_EQ(filesIn(root / "meta"), (std::vector<std::string>{"meta_template.json", "weld.meta"}));

  const std::string dataPath = fd.data_dir_name + "weld.data";
  for (const std::string& text :
       {"Opening Meta File Template: [" + fd.meta_dir_name + "meta_template.json]",
        "Opening Data File Template: {" + fd.data_dir_name + "data_template.csv]",
        std::string("Open Data File of [8] cols named [X,Y,Z,RX,RY,RZ,DT,DS]"),
        std::string("Template File contains: [0] rows"), "Saving Data File: " + dataPath,
        std::string("Saving Data File with [8] colums named [X,Y,Z,RX,RY,RZ,DT,DS] and [3] datapoints"),
        "Saving Meta File: [" + fd.meta_dir_name + "weld.meta]"})
    EXPECT_TRUE(log.has(ros::console::levels::Debug, text)) << text;
}

// A recording with outputs and a CRLF template writes exactly the bytes of the stored fixture
// (a later point with other outputs included), and the pair opens back to the recorded points.
TEST_F(PathFiles, WrittenPairMatchesTheFixtureAndReloads) {
  // This template carries an extra key, "tool", and the data template uses CRLF, so both files
  // differ from the plain templates that SetUp provides. The expected bytes are in the fixture
  // directory; a change to the number format, key order or line ending shows up there.
  writeFile(root / "meta" / "meta_template.json",
            R"({"name":"","code":"","ds":0,"dt":0,"n_point":0,"n_digital":0,"n_analog":0,"tool":"nozzle-2"})");
  writeFile(root / "data" / "data_template.csv", std::string(kHeader) + "\r\nN0,0,0,0,0,0,0,0,0\r\n");
  // Adds values that are awkward to print with six decimals: more digits than fit, and amounts
  // smaller than the last decimal, such as -0.0000004.
  auto at = [](double t, double x, double y, double z, double rz, double dS, auxData aux) {
    pointRecord p = makePoint(t, x, dS, std::move(aux));
    p.point.twist.linear.y = y;
    p.point.twist.linear.z = z;
    p.point.twist.angular.x = 3.14159265;
    p.point.twist.angular.y = -0.0000004;
    p.point.twist.angular.z = rz;
    return p;
  };
  // The name "a,b" contains the column separator, so the header has to quote it and the loader has
  // to undo the quoting to get the same list back.
  auxData a;
  a.digital = {{"DO1", true}, {"DO10", false}, {"DO2", true}, {"a,b", false}};
  a.analog = {{"AO1", 65535}, {"AO2", 0}};
  auxData b = a;
  b.digital[0].second = false;
  b.analog[1].second = 1200;
  auxData c;  // other outputs than the first point: written by the header's names
  c.digital = {{"DO10", true}, {"DO2", false}};
  c.analog = {{"AO2", 7}, {"AO3", 9}};
  const std::vector<pointRecord> points = {
      at(1000.125, 0.55, -0.1, 0.4, -1.5707963, 0.0, a), at(1000.375, 0.6, -0.1, 0.4, -1.5707963, 0.05, b),
      at(1001.0, -12.345678, 1234.5, -0.0000005, 0.0, 1234.0, c), at(1002.5, 0.6, -0.15, 0.4, 1e-7, 0.05, a)};
  // Runs the steps by hand instead of through record(), because the fixture was made with its own
  // code, ds and dt rather than those of metadata().
  is.isRecording = startRecord(&is, &fd, json{{"name", "taught"}, {"code", "W-12"}, {"ds", 0.05}, {"dt", 0.25}});
  ASSERT_TRUE(is.isRecording);
  recordVector = points;
  is.isRecording = !stopRecord(&is, &fd);
  ASSERT_FALSE(is.isRecording);
  const fs::path fixtures = fs::path(VELANTOR_SOURCE_DIR) / "test/fixtures/path_files";
  EXPECT_EQ(readFile(root / "data" / "taught.data"), readFile(fixtures / "taught.data"));
  EXPECT_EQ(readFile(root / "meta" / "taught.meta"), readFile(fixtures / "taught.meta"));

  ASSERT_TRUE(open("taught"));
  ASSERT_EQ(playVector.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const pointRecord& want = points[i];
    const pointRecord& got = playVector[i];
    // Six decimals are stored, so a value can be off by half of the last one, 5e-7, after the
    // round trip.
    EXPECT_NEAR(got.point.twist.linear.x, want.point.twist.linear.x, 5e-7);
    EXPECT_NEAR(got.point.twist.linear.y, want.point.twist.linear.y, 5e-7);
    EXPECT_NEAR(got.point.twist.linear.z, want.point.twist.linear.z, 5e-7);
    EXPECT_NEAR(got.point.twist.angular.x, want.point.twist.angular.x, 5e-7);
    EXPECT_NEAR(got.point.twist.angular.z, want.point.twist.angular.z, 5e-7);
    // The loaded stamp is relative to the first point: 1000.375 comes back as 0.25. Subtracting
    // 1000.125 here makes the two comparable.
    EXPECT_NEAR(got.point.header.stamp.toSec(), want.point.header.stamp.toSec() - 1000.125, 1e-6);
    EXPECT_NEAR(got.dS, want.dS, 5e-7);
  }
  EXPECT_EQ(playVector[0].pointAux.digital, a.digital);
  EXPECT_EQ(playVector[0].pointAux.analog, a.analog);
  using D = std::vector<std::pair<std::string, bool>>;
  using A = std::vector<std::pair<std::string, uint16_t>>;
  // Point 2 was recorded with DO10, DO2, AO2 and AO3, but the columns come from point 0. DO1,
  // "a,b" and AO1 were not given and read back as false or 0, while AO3 has no column and is gone.
  EXPECT_EQ(playVector[2].pointAux.digital, (D{{"DO1", false}, {"DO10", true}, {"DO2", false}, {"a,b", false}}));
  EXPECT_EQ(playVector[2].pointAux.analog, (A{{"AO1", 0}, {"AO2", 7}}));
}

// Output names are written as the CSV text can carry them: with a space or a "," quoted; a line
// break, or a leading double quote that would not be quoted, would break the file's columns, so
// such a name is stored readable instead, with a warning. The pair opens with the stored names.
TEST_F(PathFiles, OutputNamesAreStoredSoThatTheFileKeepsItsColumns) {
  auxData aux;
  // Each name takes another route. "x" in double quotes has neither space nor comma, so it would
  // stay unquoted and its first quote becomes an apostrophe. The line break becomes a space, and
  // the result is then quoted for that space. The valve name is quoted because of its space, with
  // its inner quotes doubled, and so survives unchanged.
  aux.digital = {{"\"x\"", true}, {"DO 1", false}, {"line\nbreak", true}, {"valve \"B\"", true}};
  aux.analog = {{"AO,1", 5}};
  LogCapture log;
  ASSERT_TRUE(record("names", {makePoint(1.0, 0.0, 0.0, aux)}));
  const std::string text = readFile(root / "data" / "names.data");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            std::string(kHeader) + ",'x\",\"DO 1\",\"line break\",\"valve \"\"B\"\"\",\"AO,1\"");
  EXPECT_TRUE(log.has(ros::console::levels::Warn,
                      "Output name [\"x\"] cannot be stored as it is in the data file; stored as ['x\"]"));
  EXPECT_TRUE(log.hasPrefix(ros::console::levels::Warn, "Output name [line"));
  // A name that quoting can carry is stored as it is, so it must not raise a warning.
  EXPECT_FALSE(log.hasPrefix(ros::console::levels::Warn, "Output name [DO 1]"));

  ASSERT_TRUE(open("names"));
  ASSERT_EQ(playVector.size(), 1u);
  using D = std::vector<std::pair<std::string, bool>>;
  using A = std::vector<std::pair<std::string, uint16_t>>;
  // What comes back are the stored names, not the recorded ones: the apostrophe and the space
  // stay, while the quoting itself is removed.
  EXPECT_EQ(playVector[0].pointAux.digital,
            (D{{"'x\"", true}, {"DO 1", false}, {"line break", true}, {"valve \"B\"", true}}));
  EXPECT_EQ(playVector[0].pointAux.analog, (A{{"AO,1", 5}}));
}

// Output columns follow the first point's lists (byte-wise name order), digital first; the
// pair opens back to the same points.
TEST_F(PathFiles, WrittenPairOpensBackToTheSamePoints) {
  // Two outputs change between the points, DO10 to true and AO1 to 0, so values taken from the
  // first point by mistake would show up in the second row.
  auxData later = outputs();
  later.digital[1].second = true;
  later.analog[0].second = 0;
  std::vector<pointRecord> points = {makePoint(100.0, 0.5, 0.0, outputs()), makePoint(100.75, 0.6, 0.1, later)};
  ASSERT_TRUE(record("glue", points));
  const std::string text = readFile(root / "data" / "glue.data");
  EXPECT_EQ(text.substr(0, text.find('\n')), std::string(kHeader) + ",DO1,DO10,DO2,AO1,AO2");
  // The second row in numbers: 100.75 less 100.0 gives DT 0.75, then DS 0.1, then DO1, DO10 and
  // DO2 all 1, then AO1 0 and AO2 7.
  EXPECT_NE(text.find(",0.750000,0.100000,1,1,1,0,7\n"), std::string::npos) << text;
  EXPECT_NE(readFile(root / "meta" / "glue.meta").find("\"n_analog\":2,\"n_digital\":3,\"n_point\":2"),
            std::string::npos);

  LogCapture log;
  ASSERT_TRUE(open("glue"));
  // 13 columns are the 8 fixed ones, 3 digital and 2 analog. N is left out here as well.
  EXPECT_TRUE(log.has(ros::console::levels::Debug,
                      "Open Data File of [13] cols named "
                      "[X,Y,Z,RX,RY,RZ,DT,DS,DO1,DO10,DO2,AO1,AO2] and [2] datapoints"));
  EXPECT_TRUE(log.has(ros::console::levels::Debug, "Loaded [2] datapoints"));
  ASSERT_EQ(playVector.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const pointRecord& got = playVector[i];
    EXPECT_EQ(got.point.header.seq, i);
    // Exact comparison is possible in this test because its inputs have at most six decimals, so
    // the stored text reads back to the same double.
    EXPECT_DOUBLE_EQ(got.point.header.stamp.toSec(), points[i].point.header.stamp.toSec() - 100.0);
    EXPECT_DOUBLE_EQ(got.point.twist.linear.x, points[i].point.twist.linear.x);
    EXPECT_DOUBLE_EQ(got.point.twist.linear.z, -0.5);
    EXPECT_DOUBLE_EQ(got.point.twist.angular.x, 3.141593);
    EXPECT_DOUBLE_EQ(got.dS, points[i].dS);
    // pointNumber has no column in the file, so a loaded point keeps 0 there; the position of the
    // row is found in header.seq instead.
    EXPECT_EQ(got.pointNumber, 0u);
    EXPECT_EQ(got.pointAux.digital, points[i].pointAux.digital);
    EXPECT_EQ(got.pointAux.analog, points[i].pointAux.analog);
  }
  EXPECT_EQ(fd.metaFile->at("code"), "C-7");

  // closeFile drops it all.
  recordVector.push_back(points[0]);
  // Besides the two documents, closing empties both vectors, including a recording that was never
  // saved. The flag is cleared by the test afterwards, since the open further down would otherwise
  // return early.
  EXPECT_TRUE(closeFile(&is, &fd));
  EXPECT_FALSE(fd.metaFile);
  EXPECT_FALSE(fd.dataFile);
  EXPECT_TRUE(playVector.empty());
  EXPECT_TRUE(recordVector.empty());

  // Reading uses the configured extensions; writing always uses .meta and .data.
  is.isFileOpen = false;
  // The pair on disk is glue.meta, so looking for glue.json must fail although the path was saved
  // correctly.
  fd.meta_ext = ".json";
  EXPECT_FALSE(open("glue"));
}

// A later point whose outputs differ from the first point's still gives a row that matches
// the header: values by name, a missing output as 0, an extra one left out.
TEST_F(PathFiles, PointsWithOtherOutputsStillMatchTheHeader) {
  auxData other;
  other.digital = {{"DO0", true}, {"DO2", true}};
  other.analog = {{"AO2", 9}};
  ASSERT_TRUE(record("mixed", {makePoint(1.0, 0.0, 0.0, outputs()), makePoint(2.0, 0.1, 0.1, other)}));
  const std::string text = readFile(root / "data" / "mixed.data");
  // Columns are DO1, DO10, DO2, AO1, AO2. The second point has DO0, DO2 and AO2, which gives 0, 0,
  // 1, 0, 9; DO0 has no column and is dropped. Writing by position instead would put its values
  // under the wrong names.
  EXPECT_NE(text.find("N1,0.100000,0.250000,-0.500000,3.141593,0.000000,-1.000000,1.000000,0.100000,0,0,1,0,9\n"),
            std::string::npos)
      << text;
}

// The written file ends its lines as the template does; template lines after the first are kept.
TEST_F(PathFiles, LineEndingsFollowTheTemplate) {
  // The second round saves over the pair of the first, so a line ending left from the old file
  // would show as well.
  for (const std::string eol : {"\n", "\r\n"}) {
    // The template's N0 line is a placeholder and disappears, while this T1 line stays ahead of
    // the recorded points, unchanged in its text. Recorded rows are still numbered from N0, and
    // n_point counts both kinds: one template line and one point make 2.
    const std::string extra = "T1,1.0,2.0,3.0,0,0,0,0,0";
    writeFile(root / "data" / "data_template.csv",
              std::string(kHeader) + eol + "N0,0,0,0,0,0,0,0,0" + eol + extra + eol);
    ASSERT_TRUE(record("le", {makePoint(5.0, 1.0, 0.0)}));
    EXPECT_EQ(readFile(root / "data" / "le.data"),
              std::string(kHeader) + eol + extra + eol +
                  "N0,1.000000,0.250000,-0.500000,3.141593,0.000000,-1.000000,0.000000,0.000000" + eol);
    EXPECT_NE(readFile(root / "meta" / "le.meta").find("\"n_point\":2"), std::string::npos);
  }
}

// Opening reads the aux cells named by the header after DS, as many as the meta file says.
TEST_F(PathFiles, OpeningReadsDigitalAndAnalogCells) {
  // The header has seven columns after DS, but the counts claim 2 digital and 4 analog ones. GRIP
  // and VAC are therefore digital, A to D analog, and NOTE is not read, so its text cells do no
  // harm.
  writeFile(root / "meta" / "cut.meta",
            R"({"name":"cut","code":"x","ds":1,"dt":1,"n_point":2,"n_digital":2,"n_analog":4})");
  writeFile(root / "data" / "cut.data", std::string(kHeader) +
                                            ",GRIP,VAC,A,B,C,D,NOTE\r\n"
                                            "N0,1,2,3,4,5,6,0.5,0.25,0,2,1.000000,70000,-3,2.5,x\r\n"
                                            "N1,1,2,3,4,5,6,1.5,0.25,1.000000,0,12,65535,0,0.4,y\r\n");
  LogCapture log;
  ASSERT_TRUE(open("cut"));
  ASSERT_EQ(playVector.size(), 2u);
  using D = std::vector<std::pair<std::string, bool>>;
  using A = std::vector<std::pair<std::string, uint16_t>>;
  // A digital cell is true for a leading integer other than 0, so VAC with "2" reads as true and
  // GRIP with "1.000000" does too in the second row.
  EXPECT_EQ(playVector[0].pointAux.digital, (D{{"GRIP", false}, {"VAC", true}}));
  EXPECT_EQ(playVector[1].pointAux.digital, (D{{"GRIP", true}, {"VAC", false}}));
  // Analog cells read as their leading integer, like digital ones; out of range ones are
  // clamped, with one warning.
  EXPECT_EQ(playVector[0].pointAux.analog, (A{{"A", 1}, {"B", 65535}, {"C", 0}, {"D", 2}}));
  EXPECT_EQ(playVector[1].pointAux.analog, (A{{"A", 12}, {"B", 65535}, {"C", 0}, {"D", 0}}));
  // The 2 counts the clamped cells, 70000 and -3. Cells that lose a fraction, 2.5 and 0.4, are not
  // part of it.
  EXPECT_TRUE(log.hasPrefix(ros::console::levels::Warn, "Data File [" + fd.data_dir_name + "cut.data]: [2] analog"));
  EXPECT_DOUBLE_EQ(playVector[1].point.header.stamp.toSec(), 1.5);
  EXPECT_DOUBLE_EQ(playVector[1].point.twist.angular.z, 6.0);
  EXPECT_EQ(playVector[1].point.header.seq, 1u);
}

// Output cells and the meta file's counts read as the store writes and describes them: an
// output cell by its leading integer ("1.000000" is 1, "2.5" is 2), a count as a whole number
// in any JSON form (1.0 is 1).
TEST_F(PathFiles, OutputCellsAndCountsReadAsStored) {
  // clamped says whether the text lies outside 0 to 65535 and so must produce the warning.
  // Dropping a fraction, as in "2.9" read as 2, must not.
  struct Case {
    const char* analog;
    uint16_t value;
    bool clamped;
  } cells[] = {
      {"300", 300, false},
      {"300.000000", 300, false},
      {"2.5", 2, false},
      {"2.9", 2, false},
      {"+7", 7, false},
      {" 12", 12, false},
      {"65535", 65535, false},
      {"0", 0, false},
      {"70000", 65535, true},
      {"-3", 0, true},
      {"99999999999999999999", 65535, true},
  };
  // The counts are written as 1.0 on purpose, so each round also shows that a whole number in
  // decimal form is accepted as a column count.
  for (const Case& c : cells) {
    writeFile(root / "meta" / "io.meta", R"({"name":"io","n_digital":1.0,"n_analog":1.0})");
    writeFile(root / "data" / "io.data", std::string(kHeader) + ",D,A\nN0,1,2,3,4,5,6,0,0,1.000000," + c.analog + "\n");
    LogCapture log;
    // The previous round left its pair open and its point loaded. Without this reset the open
    // would return true at once and the checks would look at old values.
    is.isFileOpen = false;
    playVector.clear();
    ASSERT_TRUE(open("io")) << c.analog;
    ASSERT_EQ(playVector.size(), 1u);
    EXPECT_EQ(playVector[0].pointAux.digital, (std::vector<std::pair<std::string, bool>>{{"D", true}})) << c.analog;
    EXPECT_EQ(playVector[0].pointAux.analog, (std::vector<std::pair<std::string, uint16_t>>{{"A", c.value}}))
        << c.analog;
    EXPECT_EQ(log.hasPrefix(ros::console::levels::Warn, "Data File ["), c.clamped) << c.analog;
  }
  // A count must be a whole number of 0 or more.
  for (const char* count : {"1.5", "-1", "-1.0", "1e300"}) {
    // The count is pasted into the JSON without quotes, so it arrives as a number. 1.5 has a
    // fraction, -1 and -1.0 are negative, and 1e300 is whole but far too large for a count of
    // columns. A count given as text takes another path and throws, see
    // MissingMetaKeysRaiseJsonErrors.
    writeFile(root / "meta" / "io.meta", std::string(R"({"name":"io","n_digital":1,"n_analog":)") + count + "}");
    LogCapture log;
    is.isFileOpen = false;
    EXPECT_FALSE(open("io")) << count;
    EXPECT_TRUE(log.hasPrefix(ros::console::levels::Error, "Failed to read Data File: [" + fd.data_dir_name +
                                                               "io.data] meta \"n_analog\" is not a column count"))
        << count;
  }
}

// A path that is not there is named with both files of its pair.
TEST_F(PathFiles, AMissingPathNamesBothFilesOfThePair) {
  LogCapture log;
  // The meta file is looked up first, so the message can merely say where the data file would have
  // been. With "half" below the meta file exists, the search gets one step further, and the
  // message says that it was read.
  EXPECT_FALSE(open("nowhere"));
  EXPECT_TRUE(log.has(ros::console::levels::Error, "Failed to open Meta File: failbit:1 badbit:0"));
  EXPECT_TRUE(log.has(ros::console::levels::Error, "Path [nowhere] cannot be opened: its meta file [" +
                                                       fd.meta_dir_name +
                                                       "nowhere.meta] does not exist (its data "
                                                       "file would be [" +
                                                       fd.data_dir_name + "nowhere.data])"));
  writeFile(root / "meta" / "half.meta", R"({"name":"half","n_digital":0,"n_analog":0})");
  EXPECT_FALSE(open("half"));
  EXPECT_TRUE(log.has(ros::console::levels::Error, "Failed to open Data File, failbit:1 badbit:0"));
  EXPECT_TRUE(log.has(ros::console::levels::Error, "Path [half] cannot be opened: its data file [" + fd.data_dir_name +
                                                       "half.data] does not exist (its meta file [" + fd.meta_dir_name +
                                                       "half.meta] was read)"));
}

// A stored pair the recorder may not write is not replaced, although its directory would let
// the rename through (root included); a replaced file keeps its mode. The recording stays for a
// retry, which reloads to the recorded points.
TEST_F(PathFiles, WriteProtectedPairsAreNotReplaced) {
  // The two versions differ in length and in X, so the final open can tell which one is on disk:
  // two points, the second at 0.8, mean that the new recording was saved.
  const std::vector<pointRecord> before = {makePoint(1.0, 0.1, 0.0)};
  const std::vector<pointRecord> after = {makePoint(1.0, 0.7, 0.0), makePoint(2.0, 0.8, 0.1)};
  const std::string dataPath = fd.data_dir_name + "locked.data", metaPath = fd.meta_dir_name + "locked.meta";
  struct Case {
    const char* what;
    fs::perms dataMode, metaMode;
    std::string error, cause;  // empty: saved
  } cases[] = {
      {"data file read-only", fs::perms(0444), fs::perms(0644),
       "Failed to save Data File: [" + dataPath + "] failbit:1 badbit:0", "Data File [" + dataPath + "] "},
      {"meta file read-only", fs::perms(0644), fs::perms(0444),
       "Failed to save Meta File: [" + metaPath + "] failbit:1 badbit:0", "Meta File [" + metaPath + "] "},
      {"both group-writable", fs::perms(0664), fs::perms(0660), "", ""},
      {"owner-only", fs::perms(0600), fs::perms(0640), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stores the old pair first, since the modes under test are those of files that already exist.
    // The modes are set after this save, because it creates the files or replaces those of the
    // round before.
    ASSERT_TRUE(record("locked", before));
    fs::permissions(root / "data" / "locked.data", c.dataMode);
    fs::permissions(root / "meta" / "locked.meta", c.metaMode);
    const std::string storedData = readFile(root / "data" / "locked.data");
    const std::string storedMeta = readFile(root / "meta" / "locked.meta");

    is.isRecording = startRecord(&is, &fd, metadata("locked"));
    ASSERT_TRUE(is.isRecording);
    recordVector = after;
    LogCapture log;
    is.isRecording = !stopRecord(&is, &fd);
    if (!c.error.empty()) {
      EXPECT_TRUE(is.isRecording);
      EXPECT_TRUE(log.has(ros::console::levels::Error, c.error));
      // The reason: the mode, and that the stored pair stays.
      bool named = false;
      // One line has to name the file at fault, its mode and the pair that stays. Looking for the
      // three pieces separately would accept them scattered over unrelated messages.
      for (const auto& l : log.lines)
        named = named || (l.second.rfind(c.cause, 0) == 0 && l.second.find("(mode 0444") != std::string::npos &&
                          l.second.find("the stored pair [locked] is not replaced") != std::string::npos);
      EXPECT_TRUE(named);
      // Both files must be unchanged even if just one is read-only. With a locked meta file, a
      // data file replaced first would leave new points beside an old description.
      EXPECT_EQ(readFile(root / "data" / "locked.data"), storedData);
      EXPECT_EQ(readFile(root / "meta" / "locked.meta"), storedMeta);
      EXPECT_EQ(recordVector.size(), 2u);
      // Made writable again, the same stop saves the recording.
      fs::permissions(root / "data" / "locked.data", fs::perms(0644));
      fs::permissions(root / "meta" / "locked.meta", fs::perms(0644));
      // Nothing is recorded again here: the failed stop kept the documents and the vector, so the
      // same call can finish the save once the modes allow it.
      is.isRecording = !stopRecord(&is, &fd);
    }
    ASSERT_FALSE(is.isRecording);
    if (c.error.empty()) {
      // A newly created file would get its mode from the umask, commonly 0644 instead of 0664, so
      // equality shows that the mode was carried over from the replaced file.
      EXPECT_EQ(fs::status(root / "data" / "locked.data").permissions(), c.dataMode);
      EXPECT_EQ(fs::status(root / "meta" / "locked.meta").permissions(), c.metaMode);
    }
    ASSERT_TRUE(open("locked"));
    ASSERT_EQ(playVector.size(), 2u);
    EXPECT_DOUBLE_EQ(playVector[1].point.twist.linear.x, 0.8);
    EXPECT_TRUE(closeFile(&is, &fd));
    is.isFileOpen = false;
    // Just the template and the saved file may remain, so a temporary file left by the refused or
    // the successful save would be noticed.
    EXPECT_EQ(filesIn(root / "data"), (std::vector<std::string>{"data_template.csv", "locked.data"}));
  }
}

// Empty lines (LF or CRLF, between rows or at the end) carry no point and are skipped; quoted
// cells read as their text.
TEST_F(PathFiles, BlankLinesAndQuotedCellsInADataFile) {
  writeFile(root / "meta" / "gap.meta", R"({"name":"gap","n_digital":1,"n_analog":0})");
  writeFile(
      root / "data" / "gap.data",
      std::string(kHeader) + ",\"D 1\"\r\n\r\nN0,1,2,3,4,5,6,0.5,\"0.25\",1\r\n\nN1,1,2,3,4,5,6,1.5,0.25,0\r\n\r\n\n");
  ASSERT_TRUE(open("gap"));
  ASSERT_EQ(playVector.size(), 2u);
  EXPECT_DOUBLE_EQ(playVector[0].dS, 0.25);
  EXPECT_EQ(playVector[0].pointAux.digital, (std::vector<std::pair<std::string, bool>>{{"D 1", true}}));
  // Blank lines do not use up a number: N1 is the second point and gets seq 1 in spite of the
  // lines before it.
  EXPECT_EQ(playVector[1].point.header.seq, 1u);
  EXPECT_DOUBLE_EQ(playVector[1].point.header.stamp.toSec(), 1.5);
}

// Fixed cells read to the double nearest to their decimal text, whatever form it has.
TEST_F(PathFiles, FixedCellsReadExactly) {
  // The list mixes plain decimals with an exponent, surrounding spaces, a leading plus, a trailing
  // point and more digits than a double can hold. It must keep an even length, because the loop
  // takes two texts for each row.
  const std::vector<std::string> texts = {"0.1",
                                          "-123456.123456",
                                          "999999999.999999",
                                          "1234567890.1234567",
                                          "1e3",
                                          " 2.5 ",
                                          "-0.000000",
                                          "+7",
                                          "0.000001",
                                          "3.",
                                          "123456789012345",
                                          "0.30000000000000004"};
  std::string data = std::string(kHeader) + "\n";
  // Texts i and i + 1 become X and Y of one row, so the 12 texts give 6 rows and text i is found
  // again in row i / 2.
  for (size_t i = 0; i < texts.size(); i += 2)
    data += "N" + std::to_string(i) + "," + texts[i] + "," + texts[i + 1] + ",0,0,0,0,0,0\n";
  writeFile(root / "meta" / "num.meta", R"({"name":"num","n_digital":0,"n_analog":0})");
  writeFile(root / "data" / "num.data", data);
  ASSERT_TRUE(open("num"));
  ASSERT_EQ(playVector.size(), texts.size() / 2);
  for (size_t i = 0; i < texts.size(); i += 2) {
    // Compared with EXPECT_EQ and not with a tolerance, so a parser that is off by a single last
    // bit fails.
    EXPECT_EQ(playVector[i / 2].point.twist.linear.x, std::strtod(texts[i].c_str(), nullptr)) << texts[i];
    EXPECT_EQ(playVector[i / 2].point.twist.linear.y, std::strtod(texts[i + 1].c_str(), nullptr)) << texts[i + 1];
  }
  // Row 3 holds text 6, "-0.000000". The comparison in the loop treats -0.0 and 0.0 as equal, so
  // the sign needs its own check.
  EXPECT_TRUE(std::signbit(playVector[3].point.twist.linear.x));
}

// A name that would lead out of the configured directory is refused before any file is used:
// each bad name below reaches a valid pair or template if it were followed.
TEST_F(PathFiles, NamesWithPathPartsAreRefused) {
  // These files are bait: "sub/p" and "../escape" would lead from meta/ to a readable meta file,
  // whose stored name "p" has a matching data file. Without the check on the name, those opens
  // would succeed instead of failing for lack of a file.
  fs::create_directories(root / "meta" / "sub");
  writeFile(root / "meta" / "sub" / "p.meta", R"({"name":"p","n_digital":0,"n_analog":0})");
  writeFile(root / "escape.meta", R"({"name":"p","n_digital":0,"n_analog":0})");
  writeFile(root / "data" / "p.data", std::string(kHeader) + "\n");
  for (const std::string bad : {"sub/p", "../escape", "/etc/passwd", "", ".", ".."}) {
    LogCapture log;
    EXPECT_FALSE(startRecord(&is, &fd, metadata(bad))) << bad;
    EXPECT_FALSE(fd.metaFile) << bad;
    EXPECT_FALSE(open(bad)) << bad;
    EXPECT_FALSE(fd.metaFile) << bad;
    EXPECT_TRUE(log.hasPrefix(ros::console::levels::Error, "Refused path file name: [" + bad + "]")) << bad;
    // Opening a template or a stored file is announced with a debug line that begins this way, so
    // its absence shows that the refusal came first.
    EXPECT_FALSE(log.hasPrefix(ros::console::levels::Debug, "Opening")) << bad;
  }
  // The name stored in a meta file is checked before its data file is opened.
  writeFile(root / "meta" / "evil.meta", R"({"name":"../data/p","n_digital":0,"n_analog":0})");
  LogCapture log;
  // "evil" itself is an acceptable name, but the data file is found through the name inside the
  // document. Here that leads out of data/ and back to the existing p.data, so checking the
  // request alone would not be enough.
  EXPECT_FALSE(open("evil"));
  EXPECT_FALSE(fd.dataFile);
  EXPECT_TRUE(log.has(ros::console::levels::Error,
                      "Refused path file name: [../data/p] (must be a plain file name without \"/\")"));
  EXPECT_TRUE(playVector.empty());
}

// A failed save keeps the recording; a retry after the cause is fixed writes one correct pair.
TEST_F(PathFiles, FailedSaveKeepsTheRecordingForARetry) {
  std::vector<pointRecord> points = {makePoint(1.0, 0.0, 0.0, outputs()), makePoint(2.0, 0.1, 0.1, outputs())};
  is.isRecording = startRecord(&is, &fd, metadata("retry"));
  ASSERT_TRUE(is.isRecording);
  recordVector = points;
  const std::string goodDir = fd.data_dir_name;
  // A directory that does not exist makes the data file fail first, and no meta file may be
  // written after that. The good value is kept to be put back for the next attempt.
  fd.data_dir_name = (root / "missing").string() + "/";
  {
    LogCapture log;
    is.isRecording = !stopRecord(&is, &fd);
    EXPECT_TRUE(is.isRecording);
    EXPECT_TRUE(log.has(ros::console::levels::Error,
                        "Failed to save Data File: [" + fd.data_dir_name + "retry.data] failbit:1 badbit:0"));
  }
  EXPECT_TRUE(fd.metaFile);
  EXPECT_TRUE(fd.dataFile);
  EXPECT_EQ(recordVector.size(), 2u);
  EXPECT_FALSE(fs::exists(root / "meta" / "retry.meta"));

  // A second failure, this time of the meta file, after the data file was written.
  fd.data_dir_name = goodDir;
  const std::string goodMeta = fd.meta_dir_name;
  // Now the data file can be written and the meta file cannot, so the save fails in its second
  // half. The stop must report failure and still hold everything for a third attempt.
  fd.meta_dir_name = (root / "nometa").string() + "/";
  {
    LogCapture log;
    is.isRecording = !stopRecord(&is, &fd);
    EXPECT_TRUE(is.isRecording);
    EXPECT_TRUE(log.has(ros::console::levels::Error,
                        "Failed to save Meta File: [" + fd.meta_dir_name + "retry.meta] failbit:1 badbit:0"));
  }
  fd.meta_dir_name = goodMeta;
  is.isRecording = !stopRecord(&is, &fd);
  EXPECT_FALSE(is.isRecording);
  const std::string text = readFile(root / "data" / "retry.data");
  EXPECT_EQ(text.substr(0, text.find('\n')), std::string(kHeader) + ",DO1,DO10,DO2,AO1,AO2");
  // Three line ends are the header and two points. This was the third stop on the same documents,
  // so rows appended by the failed attempts would show here as extra lines, and in n_point as a
  // number above 2.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(readFile(root / "meta" / "retry.meta").find("\"n_point\":2"), std::string::npos);
  EXPECT_EQ(filesIn(root / "data"), (std::vector<std::string>{"data_template.csv", "retry.data"}));
}

TEST_F(PathFiles, StopWithoutRecordingDropsWhatIsLoaded) {
  ASSERT_TRUE(record("keep", {makePoint(1.0, 0.0, 0.0)}));
  ASSERT_TRUE(open("keep"));
  ASSERT_EQ(playVector.size(), 1u);
  LogCapture log;
  // Returns true because no recording is running afterwards, even though nothing was saved. The
  // open pair is dropped on the way and stopRecord clears isFileOpen itself, which the checks
  // below confirm.
  EXPECT_TRUE(stopRecord(&is, &fd));
  EXPECT_TRUE(log.has(ros::console::levels::Warn, "Was Not Recording, file not saved"));
  EXPECT_FALSE(fd.metaFile);
  EXPECT_FALSE(fd.dataFile);
  EXPECT_TRUE(playVector.empty());
  EXPECT_FALSE(is.isFileOpen);

  // Recording without points: nothing written, documents dropped.
  is.isRecording = startRecord(&is, &fd, metadata("nothing"));
  ASSERT_TRUE(is.isRecording);
  // The request carries no name at all, yet the answer is true: it says that a recording is
  // running, not that this request was used.
  EXPECT_TRUE(startRecord(&is, &fd, json::object()));  // already recording: nothing to do
  EXPECT_TRUE(stopRecord(&is, &fd));
  EXPECT_TRUE(log.has(ros::console::levels::Warn, "Record Vector is empty, cannot save file"));
  EXPECT_FALSE(fd.metaFile);
  EXPECT_FALSE(fs::exists(root / "data" / "nothing.data"));
}

TEST_F(PathFiles, RecordingUnderAStoredNameOverwritesThePair) {
  ASSERT_TRUE(record("path", {makePoint(1.0, 0.0, 0.0), makePoint(2.0, 0.1, 0.1), makePoint(3.0, 0.2, 0.1)}));
  // The second recording is shorter on purpose. Rows left over from the first would make the
  // loaded vector longer than 1, and a count that was added up would give 4.
  ASSERT_TRUE(record("path", {makePoint(7.0, 0.9, 0.0)}));
  ASSERT_TRUE(open("path"));
  ASSERT_EQ(playVector.size(), 1u);
  EXPECT_DOUBLE_EQ(playVector[0].point.twist.linear.x, 0.9);
  EXPECT_EQ(fd.metaFile->at("n_point"), 1);
}

// Faults of the file system calls that replace a stored pair. A real file system cannot be made
// to fail one of the two renames alone once the files beside them are written (the process may
// write both directories, and as root no mode stops a rename), nor to refuse a hard link where
// it has them: these go through the store's test hook.
struct FileFaults {
  bool data_rename = false;  // the new data file's rename over the stored one
  bool meta_rename = false;  // the new meta file's rename, after the data file's succeeded
  bool put_back = false;     // the stored data file's return under its own name
  bool link = false;         // the stored data file's second name (a file system without hard links)
};
FileFaults faults;

int faultyRename(const char* from, const char* to) {
  const std::string f = from;
  if ((faults.data_rename && f.find(".data.tmp") != std::string::npos) ||
      (faults.meta_rename && f.find(".meta.tmp") != std::string::npos) ||
      (faults.put_back && f.find(".data.old") != std::string::npos)) {
    errno = EIO;
    return -1;
  }
  return std::rename(from, to);
}

int faultyLink(const char* existing, const char* name) {
  if (faults.link) {
    errno = EPERM;
    return -1;
  }
  return ::link(existing, name);
}

// Sets the faults for the life of the object; the system's calls come back at its end.
struct InjectedFaults {
  explicit InjectedFaults(FileFaults f) {
    faults = f;
    setPathStoreFileCallsForTest({&faultyRename, &faultyLink});
  }
  ~InjectedFaults() {
    faults = FileFaults{};
    setPathStoreFileCallsForTest(systemPathStoreFileCalls());
  }
  InjectedFaults(const InjectedFaults&) = delete;
  InjectedFaults& operator=(const InjectedFaults&) = delete;
};

// The store's two directories: meta/ and data/ apart (as shipped), or both files of every pair
// and both templates in one directory.
void useOneDirectory(const fs::path& root, fileData& fd) {
  fs::create_directories(root / "store");
  fs::copy_file(root / "meta" / "meta_template.json", root / "store" / "meta_template.json");
  fs::copy_file(root / "data" / "data_template.csv", root / "store" / "data_template.csv");
  fd.meta_dir_name = fd.data_dir_name = (root / "store").string() + "/";
}

// Replacing a stored pair either completes or leaves the stored pair whole: whichever step
// fails, the pair opens to its stored points, the recording stays for a retry, no temporary
// file or second name is left behind, and the retry writes the new pair.
TEST_F(PathFiles, ReplacingAPairCompletesOrKeepsTheStoredPair) {
  const std::vector<pointRecord> stored = {makePoint(1.0, 0.1, 0.0), makePoint(2.0, 0.2, 0.1)};
  const std::vector<pointRecord> taught = {makePoint(5.0, 0.7, 0.0), makePoint(6.0, 0.8, 0.1),
                                           makePoint(7.0, 0.9, 0.1)};
  struct Case {
    const char* what;
    FileFaults faults;
    const char* error;  // what the ERROR line starts with; empty: saved
  } cases[] = {
      {"nothing fails", {}, ""},
      {"second rename fails", {false, true, false, false}, "Failed to save Meta File: ["},
      {"first rename fails", {true, false, false, false}, "Failed to save Data File: ["},
      {"no hard links, nothing fails", {false, false, false, true}, ""},
      {"no hard links, second rename fails", {false, true, false, true}, "Failed to save Meta File: ["},
  };
  for (const bool one_directory : {false, true}) {
    if (one_directory) useOneDirectory(root, fd);
    const fs::path meta_dir = fd.meta_dir_name, data_dir = fd.data_dir_name;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (one_directory ? ", one directory" : ", two directories"));
      ASSERT_TRUE(record("p", stored));
      const std::vector<std::string> listed_meta = filesIn(meta_dir), listed_data = filesIn(data_dir);
      const std::string stored_data = readFile(data_dir / "p.data"), stored_meta = readFile(meta_dir / "p.meta");

      is.isRecording = startRecord(&is, &fd, metadata("p"));
      ASSERT_TRUE(is.isRecording);
      recordVector = taught;
      {
        InjectedFaults injected(c.faults);
        LogCapture log;
        is.isRecording = !stopRecord(&is, &fd);
        if (*c.error) {
          EXPECT_TRUE(is.isRecording);
          EXPECT_EQ(recordVector.size(), taught.size());
          EXPECT_TRUE(log.hasPrefix(ros::console::levels::Error, c.error));
          bool kept = false;
          for (const auto& l : log.lines)
            kept = kept ||
                   l.second.find("Input/output error: the stored files of [p] stay as they were") != std::string::npos;
          EXPECT_TRUE(kept);
        } else {
          EXPECT_FALSE(is.isRecording);
        }
      }
      EXPECT_EQ(filesIn(meta_dir), listed_meta);
      EXPECT_EQ(filesIn(data_dir), listed_data);
      if (*c.error) {
        EXPECT_EQ(readFile(data_dir / "p.data"), stored_data);
        EXPECT_EQ(readFile(meta_dir / "p.meta"), stored_meta);
        const std::vector<pointRecord> read = storedPoints("p");
        ASSERT_EQ(read.size(), stored.size());
        EXPECT_DOUBLE_EQ(read[1].point.twist.linear.x, 0.2);
        is.isRecording = !stopRecord(&is, &fd);
        ASSERT_FALSE(is.isRecording);
      }
      const std::vector<pointRecord> read = storedPoints("p");
      ASSERT_EQ(read.size(), taught.size());
      EXPECT_DOUBLE_EQ(read[2].point.twist.linear.x, 0.9);
      EXPECT_EQ(filesIn(data_dir), listed_data);
    }
  }
}

// A new pair whose meta file cannot be put in place leaves no data file of that name behind.
// When the stored data file cannot be put back either, the ERROR line says which file holds
// the old data, and that file does.
TEST_F(PathFiles, AFailedReplacementThatCannotBeUndoneNamesWhereTheOldDataIs) {
  const std::vector<pointRecord> points = {makePoint(1.0, 0.1, 0.0)};
  is.isRecording = startRecord(&is, &fd, metadata("fresh"));
  ASSERT_TRUE(is.isRecording);
  recordVector = points;
  {
    InjectedFaults injected({false, true, false, false});
    is.isRecording = !stopRecord(&is, &fd);
  }
  EXPECT_TRUE(is.isRecording);
  EXPECT_EQ(filesIn(root / "data"), (std::vector<std::string>{"data_template.csv"}));
  EXPECT_EQ(filesIn(root / "meta"), (std::vector<std::string>{"meta_template.json"}));
  is.isRecording = !stopRecord(&is, &fd);
  ASSERT_FALSE(is.isRecording);

  const std::string old_data = readFile(root / "data" / "fresh.data");
  is.isRecording = startRecord(&is, &fd, metadata("fresh"));
  recordVector = {makePoint(3.0, 0.5, 0.0), makePoint(4.0, 0.6, 0.1)};
  LogCapture log;
  {
    InjectedFaults injected({false, true, true, false});
    is.isRecording = !stopRecord(&is, &fd);
  }
  EXPECT_TRUE(is.isRecording);
  const std::string kept = "fresh.data.old" + std::to_string(::getpid());
  EXPECT_TRUE(log.hasPrefix(ros::console::levels::Error, "Failed to save Meta File: [" + fd.meta_dir_name +
                                                             "fresh.meta] Input/output error; the stored data file "
                                                             "could not be put back"));
  bool named = false;
  for (const auto& l : log.lines)
    named =
        named || l.second.find("the old data file is kept as [" + fd.data_dir_name + kept + "]") != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_EQ(readFile(root / "data" / kept), old_data);
  EXPECT_EQ(filesIn(root / "data"), (std::vector<std::string>{"data_template.csv", "fresh.data", kept}));
}

// Keys missing from the meta document are JSON errors for the command handler to report, and
// they leave the store as its flags say: a failed open holds nothing of the pair (it is not
// open), a failed stop the recording as it was (it goes on).
TEST_F(PathFiles, MissingMetaKeysRaiseJsonErrors) {
  writeFile(root / "data" / "k.data", std::string(kHeader) + "\nN0,0,0,0,0,0,0,0,0\n");
  for (const std::string meta : {R"({"n_digital":0,"n_analog":0})", R"({"name":"k","n_analog":0})",
                                 R"({"name":"k","n_digital":0})", R"({"name":"k","n_digital":"2","n_analog":0})"}) {
    writeFile(root / "meta" / "k.meta", meta);
    is.isFileOpen = false;
    EXPECT_THROW(openFile(&is, &fd, json{{"name", "k"}}), json::exception) << meta;
    EXPECT_TRUE(playVector.empty()) << meta;
    EXPECT_FALSE(fd.metaFile) << meta;
    EXPECT_FALSE(fd.dataFile) << meta;
  }
  EXPECT_THROW(openFile(&is, &fd, json{{"file", "k"}}), json::exception);

  // A template lacking a count starts but cannot stop; the first and the last count it sets.
  for (const std::string missing : {"n_point", "n_analog"}) {
    SCOPED_TRACE(missing);
    json tmpl = {{"name", ""}, {"code", ""}, {"ds", 0}, {"dt", 0}, {"n_point", 0}, {"n_digital", 0}, {"n_analog", 0}};
    tmpl.erase(missing);
    writeFile(root / "meta" / "meta_template.json", tmpl.dump());
    is.isRecording = startRecord(&is, &fd, metadata("k2"));
    ASSERT_TRUE(is.isRecording);
    recordVector = {makePoint(1.0, 0.0, 0.0, outputs()), makePoint(2.0, 0.1, 0.1, outputs())};
    const std::string meta_before = fd.metaFile->dump();
    const size_t rows_before = fd.dataFile->GetRowCount(), columns_before = fd.dataFile->GetColumnCount();
    EXPECT_THROW(stopRecord(&is, &fd), json::exception);
    ASSERT_TRUE(fd.metaFile);
    ASSERT_TRUE(fd.dataFile);
    EXPECT_EQ(fd.metaFile->dump(), meta_before);
    EXPECT_EQ(fd.dataFile->GetRowCount(), rows_before);
    EXPECT_EQ(fd.dataFile->GetColumnCount(), columns_before);
    EXPECT_EQ(recordVector.size(), 2u);
    EXPECT_EQ(filesIn(root / "data"), (std::vector<std::string>{"data_template.csv", "k.data"}));
    EXPECT_EQ(filesIn(root / "meta"), (std::vector<std::string>{"k.meta", "meta_template.json"}));
    closeFile(&is, &fd);
    is.isRecording = false;
  }
}

// Start failures: each is reported and leaves the recording unstarted.
TEST_F(PathFiles, StartFailures) {
  // documentsDropped marks the cases in which the meta document must be gone after the failure.
  // Where it is false, its state is left unchecked, while the data document must be empty in every
  // case.
  struct Case {
    const char* what;
    std::string metaTemplate;  // empty: leave the file missing
    std::string dataTemplate;
    json meta;
    ros::console::Level level;
    std::string log;
    bool documentsDropped;
  };
  // The good templates are read up front, because each round deletes both files and writes back
  // the ones its case asks for.
  const std::string meta = readFile(root / "meta" / "meta_template.json");
  const std::string data = readFile(root / "data" / "data_template.csv");
  const std::string dataPath = fd.data_dir_name + "data_template.csv";
  // Template rows are counted from 0 and cells without the label. "T1,1,2" after the N0 line is
  // therefore row 1 with 2 cells, and the header "N,X,Y" has 2 columns.
  const Case cases[] = {
      {"no meta template", "", data, metadata("a"), ros::console::levels::Error,
       "Failed to open Meta File Template failbit:1 badbit:0", true},
      {"meta template not JSON", "{name:", data, metadata("a"), ros::console::levels::Error,
       "Failed to parse Meta File Template: [", false},
      {"template lacks code", R"({"name":"","ds":0,"dt":0})", data, metadata("a"), ros::console::levels::Error,
       "Failed to parse Meta File Template: [", false},
      {"ds as text", meta, data, json{{"name", "a"}, {"code", "c"}, {"ds", "0.1"}, {"dt", 1}},
       ros::console::levels::Error, "Failed to parse Meta File Template: [", false},
      {"no data template", meta, "", metadata("a"), ros::console::levels::Error,
       "Failed to open Data File Template failbit:1 badbit:0", false},
      {"data template without a data line", meta, std::string(kHeader) + "\n", metadata("a"),
       ros::console::levels::Error, "Failed to read Data File Template: [" + dataPath + "] no data line", true},
      {"data template with other columns", meta, "N,X,Y\nN0,0,0\n", metadata("a"), ros::console::levels::Error,
       "Failed to read Data File Template: [" + dataPath + "] header has 2 columns", true},
      {"data template line after the first too short", meta, std::string(kHeader) + "\nN0,0,0,0,0,0,0,0,0\nT1,1,2\n",
       metadata("a"), ros::console::levels::Error,
       "Failed to read Data File Template: [" + dataPath + "] row 1 has 2 cells, 8 expected", true},
  };
  for (const Case& c : cases) {
    fs::remove(root / "meta" / "meta_template.json");
    fs::remove(root / "data" / "data_template.csv");
    if (!c.metaTemplate.empty()) writeFile(root / "meta" / "meta_template.json", c.metaTemplate);
    if (!c.dataTemplate.empty()) writeFile(root / "data" / "data_template.csv", c.dataTemplate);
    // Some failures leave the meta document loaded. Clearing both documents keeps one case from
    // affecting the checks of the next.
    fd.metaFile.reset();
    fd.dataFile.reset();
    LogCapture log;
    is.isRecording = startRecord(&is, &fd, c.meta);
    EXPECT_FALSE(is.isRecording) << c.what;
    EXPECT_TRUE(log.hasPrefix(c.level, c.log)) << c.what;
    EXPECT_FALSE(fd.dataFile) << c.what;
    if (c.documentsDropped) {
      EXPECT_FALSE(fd.metaFile) << c.what;
    }
  }
}

// Data files the loader cannot use make a failed open that leaves nothing loaded.
TEST_F(PathFiles, UnreadableDataFilesFailTheOpen) {
  // Nine cells after the label: the 8 fixed ones and one digital output. As row 0 it is valid, so
  // the errors reported for row 1 show that an earlier good row does not save the file.
  const std::string good = "N0,0,0,0,0,0,0,0,0,1\n";
  struct Case {
    const char* what;
    std::string data;
    int nDigital;
    std::string log;
  };
  const std::string path = fd.data_dir_name + "bad.data";
  // The expected numbers follow from the counts: one output needs 8 + 1 = 9 cells, so a row of 8
  // is too short, and two outputs need 10 columns where the header has 9. The case with the
  // negative time has an empty text, so for it just the common start of the message is checked.
  const Case cases[] = {
      {"text in a fixed cell", std::string(kHeader) + ",D\n" + good + "N1,0,abc,0,0,0,0,0,0,1\n", 1,
       "row 1 column Y: cell is not a decimal number: \"abc\""},
      {"number with trailing text", std::string(kHeader) + ",D\n" + good + "N1,0,0,0,0,0,0,1s,0,1\n", 1,
       "row 1 column DT: cell is not a decimal number: \"1s\""},
      {"not finite", std::string(kHeader) + ",D\n" + "N0,nan,0,0,0,0,0,0,0,1\n", 1, "row 0 column X"},
      {"row too short", std::string(kHeader) + ",D\n" + good + "N1,0,0,0,0,0,0,0,0\n", 1,
       "row 1 has 8 cells, 9 expected"},
      {"text in a digital cell", std::string(kHeader) + ",D\n" + "N0,0,0,0,0,0,0,0,0,on\n", 1, "cell is not a number"},
      {"more outputs than columns", std::string(kHeader) + ",D\n" + good, 2, "header has 9 columns, 10 expected"},
      {"negative count", std::string(kHeader) + ",D\n" + good, -1, "meta \"n_digital\" is not a column count"},
      {"negative time", std::string(kHeader) + ",D\n" + "N0,0,0,0,0,0,0,-1,0,1\n", 1, ""},
  };
  for (const Case& c : cases) {
    writeFile(root / "meta" / "bad.meta", json{{"name", "bad"}, {"n_digital", c.nDigital}, {"n_analog", 0}}.dump());
    writeFile(root / "data" / "bad.data", c.data);
    LogCapture log;
    is.isFileOpen = false;
    EXPECT_FALSE(open("bad")) << c.what;
    EXPECT_TRUE(log.hasPrefix(ros::console::levels::Error, "Failed to read Data File: [" + path + "] " + c.log))
        << c.what;
    // Rows before the bad one may already have been read, so the documents and the vector are
    // checked to be empty: a failed load must not leave part of a path ready to play.
    EXPECT_FALSE(fd.metaFile) << c.what;
    EXPECT_FALSE(fd.dataFile) << c.what;
    EXPECT_TRUE(playVector.empty()) << c.what;
  }

  // Missing and non-JSON meta files, and a missing data file.
  LogCapture log;
  EXPECT_FALSE(open("absent"));
  EXPECT_TRUE(log.has(ros::console::levels::Error, "Failed to open Meta File: failbit:1 badbit:0"));
  writeFile(root / "meta" / "bad.meta", "not json");
  EXPECT_FALSE(open("bad"));
  EXPECT_TRUE(log.hasPrefix(ros::console::levels::Error, "Failed to Parse Meta File File: ["));
  // The request says "bad" but the document says "gone", so the store looks for gone.data. The
  // bad.data left by the loop above exists and must not be used instead.
  writeFile(root / "meta" / "bad.meta", R"({"name":"gone","n_digital":0,"n_analog":0})");
  EXPECT_FALSE(open("bad"));
  EXPECT_TRUE(log.has(ros::console::levels::Error, "Failed to open Data File, failbit:1 badbit:0"));
  EXPECT_TRUE(fd.metaFile);  // the meta document stays
}

TEST_F(PathFiles, OpeningWhileOpenLoadsNothing) {
  ASSERT_TRUE(record("one", {makePoint(1.0, 0.0, 0.0)}));
  ASSERT_TRUE(record("two", {makePoint(1.0, 0.0, 0.0), makePoint(2.0, 1.0, 1.0)}));
  ASSERT_TRUE(open("one"));
  // The return value says that a pair is open, not that the requested one was loaded. The pairs
  // have one and two points, so the size of the vector shows which one is in place; to change
  // pairs, the open one has to be closed first.
  EXPECT_TRUE(open("two"));  // stays open with the first pair
  EXPECT_EQ(playVector.size(), 1u);
  EXPECT_EQ(fd.metaFile->at("name"), "one");
}

}  // namespace
