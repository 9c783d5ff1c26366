// Path file loading: any meta file and any data file, and a round trip of what loads.
//
// Input: the meta file's text, a line "=====", then the data file's text (without the line,
// the whole input is the meta file and the data file is empty). Both are stored as pair "f";
// the loader reads the data file named by the meta file's "name".
//
// Checked: a load that fails (false or a JSON error) leaves the play vector as it was; a load
// that succeeds appends one point per data row after what was there, with finite coordinates
// and the header's output names, and holds both documents. Pairs of up to 64 points are then
// written by the recorder as pair "rt" and loaded again: the same points come back (values to
// the six written decimals), with their output names as the store writes them (a name that
// begins with a double quote and holds no "," or space comes back with a single quote in its
// place). Only pairs whose stamps do not go back are written: a negative DT cell is refused by
// the loader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <velantor_ros/recorder/path_files.h>

#include "fuzz_support.h"
#include "velantor_path_store.h"

using namespace velantor;

namespace {

velantor::test::Store& store() {
  static velantor::test::Store s(VELANTOR_SOURCE_DIR "/paths");
  return s;
}

void setUp(fileData& fd, std::vector<pointRecord>& rec, std::vector<pointRecord>& play) {
  const velantor::test::Store& s = store();
  velantor::test::bindPathStore(fd, s.meta, s.data, rec, play);
}

bool finite(const pointRecord& p) {
  const auto& t = p.point.twist;
  for (double v : {t.linear.x, t.linear.y, t.linear.z, t.angular.x, t.angular.y, t.angular.z, p.dS})
    if (!std::isfinite(v)) return false;
  return true;
}

// The name an output comes back with after the store wrote it (names read from a data file
// hold no line breaks).
std::string storedName(std::string name) {
  if (!name.empty() && name[0] == '"' && name.find_first_of(", ") == std::string::npos) name[0] = '\'';
  return name;
}

template <typename Entry>
bool sameOutput(const Entry& written, const Entry& read) {
  return storedName(written.first) == read.first && written.second == read.second;
}

// What a value becomes when written with six decimals and read back.
bool close6(double written, double read) { return std::fabs(written - read) <= 5e-7 + 1e-15 * std::fabs(written); }

void roundTrip(const std::vector<pointRecord>& loaded) {
  fileData fd;
  std::vector<pointRecord> rec, play;
  setUp(fd, rec, play);
  internalState is = initialInternalState();
  const nlohmann::json meta{{"name", "rt"}, {"code", "c"}, {"ds", 0.01}, {"dt", 0.5}};
  is.isRecording = startRecord(&is, &fd, meta);
  FUZZ_CHECK(is.isRecording);
  // Stamps as the recorder takes them: from the running clock, so the first one is not zero.
  rec = loaded;
  for (pointRecord& p : rec) p.point.header.stamp = p.point.header.stamp + ros::Duration(1000.0);
  FUZZ_CHECK(stopRecord(&is, &fd));
  is.isRecording = false;
  FUZZ_CHECK(rec.empty() && !fd.metaFile && !fd.dataFile);

  FUZZ_CHECK(openFile(&is, &fd, nlohmann::json{{"name", "rt"}}));
  FUZZ_CHECK(play.size() == loaded.size());
  const double t0 = loaded.front().point.header.stamp.toSec();
  for (size_t i = 0; i < play.size(); ++i) {
    const pointRecord& a = loaded[i];
    const pointRecord& b = play[i];
    FUZZ_CHECK(close6(a.point.twist.linear.x, b.point.twist.linear.x));
    FUZZ_CHECK(close6(a.point.twist.linear.y, b.point.twist.linear.y));
    FUZZ_CHECK(close6(a.point.twist.linear.z, b.point.twist.linear.z));
    FUZZ_CHECK(close6(a.point.twist.angular.x, b.point.twist.angular.x));
    FUZZ_CHECK(close6(a.point.twist.angular.y, b.point.twist.angular.y));
    FUZZ_CHECK(close6(a.point.twist.angular.z, b.point.twist.angular.z));
    FUZZ_CHECK(close6(a.dS, b.dS));
    FUZZ_CHECK(std::fabs((a.point.header.stamp.toSec() - t0) - b.point.header.stamp.toSec()) <= 2e-6);
    FUZZ_CHECK(a.pointAux.digital.size() == b.pointAux.digital.size());
    FUZZ_CHECK(a.pointAux.analog.size() == b.pointAux.analog.size());
    for (size_t k = 0; k < a.pointAux.digital.size(); ++k)
      FUZZ_CHECK(sameOutput(a.pointAux.digital[k], b.pointAux.digital[k]));
    for (size_t k = 0; k < a.pointAux.analog.size(); ++k)
      FUZZ_CHECK(sameOutput(a.pointAux.analog[k], b.pointAux.analog[k]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velantor::test::quietRos();
  velantor::test::Store& s = store();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string sep = "\n=====\n";
  const size_t cut = input.find(sep);
  const std::string metaText = cut == std::string::npos ? input : input.substr(0, cut);
  const std::string dataText = cut == std::string::npos ? std::string() : input.substr(cut + sep.size());
  velantor::test::writeFile(s.meta + "f.meta", metaText);
  velantor::test::writeFile(s.data + "f.data", dataText);

  fileData fd;
  std::vector<pointRecord> rec, play;
  setUp(fd, rec, play);
  pointRecord sentinel;
  sentinel.pointNumber = 77;
  play.push_back(sentinel);
  internalState is = initialInternalState();

  bool loaded = false;
  try {
    loaded = openFile(&is, &fd, nlohmann::json{{"name", "f"}});
  } catch (const nlohmann::json::exception&) {
    loaded = false;
  }
  FUZZ_CHECK(!play.empty() && play[0].pointNumber == 77);
  if (!loaded) {
    FUZZ_CHECK(play.size() == 1);
  } else {
    FUZZ_CHECK(fd.metaFile && fd.dataFile);
    FUZZ_CHECK(play.size() == 1 + fd.dataFile->GetRowCount());
    const std::vector<std::string> names = fd.dataFile->GetColumnNames();
    for (size_t i = 1; i < play.size(); ++i) {
      const pointRecord& p = play[i];
      FUZZ_CHECK(finite(p));
      FUZZ_CHECK(VMAX + p.pointAux.digital.size() + p.pointAux.analog.size() <= names.size());
      for (size_t k = 0; k < p.pointAux.digital.size(); ++k) FUZZ_CHECK(p.pointAux.digital[k].first == names[VMAX + k]);
      for (size_t k = 0; k < p.pointAux.analog.size(); ++k)
        FUZZ_CHECK(p.pointAux.analog[k].first == names[VMAX + p.pointAux.digital.size() + k]);
    }
    const std::vector<pointRecord> points(play.begin() + 1, play.end());
    // The recorder writes DT relative to the first point; it reads back only when not
    // negative, so the round trip takes pairs whose stamps do not go back.
    bool ordered = true;
    for (size_t i = 1; i < points.size(); ++i)
      ordered = ordered && points[i - 1].point.header.stamp <= points[i].point.header.stamp;
    if (!points.empty() && points.size() <= 64 && ordered && points.back().point.header.stamp.toSec() < 1e9)
      roundTrip(points);
  }
  s.checkContained();
  velantor::test::Store::prune(s.meta, {"meta_template.json", "f.meta"});
  velantor::test::Store::prune(s.data, {"data_template.csv", "f.data"});
  return 0;
}
