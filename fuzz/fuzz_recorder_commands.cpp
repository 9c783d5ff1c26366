// Recorder commands: any payloads, one to eight per input, from every combination of the mode
// flags, on a real path store in a scratch directory.
//
// Input: byte 0 picks the starting flags (bit 0 file open, 1 playing, 2 recording, 3 real-time,
// 4 running); the rest is split at 0x1e into the commands. A starting "file open" loads the
// stored pair p1, a starting "recording" loads the templates and holds one recorded point; as
// in the main loop, a point is registered after each command while recording (up to three).
//
// After every command: a consistent state stays consistent (an open file or a recording holds
// both documents, playing only with a loaded pair, never a file open during a recording), a
// payload that is not JSON stops playing and keeps the recording and real-time following as
// they were, only the node's own QUIT stops it, a play resumes only inside the loaded path, and
// files appear only as <name>.meta / <name>.data in the two store directories.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <velantor_ros/recorder/recorder.h>

#include "fuzz_support.h"
#include "velantor_path_store.h"

using namespace velantor;

namespace {

const char* const kPairMeta =
    "{\"code\":\"c1\",\"ds\":0.01,\"dt\":0.5,\"n_analog\":1,\"n_digital\":1,\"n_point\":2,\"name\":\"p1\"}\n";
const char* const kPairData =
    "N,X,Y,Z,RX,RY,RZ,DT,DS,valve,flow\n"
    "N0,0.400000,-0.200000,0.300000,0.000000,0.000000,0.000000,0.000000,0.000000,1,300\n"
    "N1,0.410000,-0.200000,0.300000,0.000000,0.000000,0.000000,0.500000,0.010000,0,65535\n";

velantor::test::Store& store() {
  static velantor::test::Store s(VELANTOR_SOURCE_DIR "/paths");
  static bool pair = [] {
    velantor::test::writeFile(s.meta + "p1.meta", kPairMeta);
    velantor::test::writeFile(s.data + "p1.data", kPairData);
    return true;
  }();
  (void)pair;
  return s;
}

struct Node {
  internalState is = initialInternalState();
  positionData pos;
  rvizData rvd;
  fileData fd;
  PlayCursor play;  // where playback stands, as the loop shares it with the commands
  CoordinateIntake intake;
  CommandContext ctx;
  std::vector<pointRecord> recordVector, playVector;

  Node() {
    const velantor::test::Store& s = store();
    velantor::test::bindPathStore(fd, s.meta, s.data, recordVector, playVector);
    ctx.play = &play;
    ctx.intake = &intake;
    ctx.tool_position = [] {
      geometry_msgs::Point p;
      p.x = 0.6;
      p.z = 0.4;
      return std::optional<geometry_msgs::Point>(p);
    };
  }

  bool docs() const { return fd.metaFile && fd.dataFile; }

  bool consistent() const {
    if (is.isFileOpen && is.isRecording) return false;
    if (is.isFileOpen && !docs()) return false;
    if (is.isRecording && !docs()) return false;
    if (is.isPlaying && !is.isFileOpen) return false;
    return true;
  }
};

// New files must be path pairs: <name>.meta in the meta directory, <name>.data in the data one.
void checkNewFiles(const std::string& dir, const char* ext, const std::set<std::string>& known) {
  const std::string e(ext);
  for (const std::string& name : velantor::test::entries(dir)) {
    if (known.count(name)) continue;
    FUZZ_CHECK(name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velantor::test::quietRos();
  velantor::test::Store& s = store();
  if (size == 0) return 0;
  const uint8_t flags = data[0];

  {
    Node n;
    if (flags & 1) {
      n.is.isFileOpen = openFile(&n.is, &n.fd, nlohmann::json{{"name", "p1"}});
      FUZZ_CHECK(n.is.isFileOpen && n.playVector.size() == 2);
    }
    if (flags & 4) {
      const nlohmann::json meta{{"name", "r1"}, {"code", "c"}, {"ds", 0.01}, {"dt", 0.5}};
      n.is.isRecording = startRecord(&n.is, &n.fd, meta);
      FUZZ_CHECK(n.is.isRecording);
      pointRecord p;
      p.point.header.stamp = ros::Time(1.0);
      p.point.twist.linear.x = 0.5;
      p.pointAux.digital = {{"valve", true}};
      n.recordVector.push_back(p);
    }
    n.is.isPlaying = flags & 2;
    n.is.isRealtime = flags & 8;
    n.is.isRunning = flags & 16;

    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t start = 0;
    for (int k = 0; k < 8 && start <= rest.size(); ++k) {
      size_t end = rest.find('\x1e', start);
      if (end == std::string::npos) end = rest.size();
      const std::string payload = rest.substr(start, end - start);
      start = end + 1;

      const bool wasConsistent = n.consistent();
      const bool wasRunning = n.is.isRunning;
      const bool wasRecording = n.is.isRecording;
      const bool wasRealtime = n.is.isRealtime;
      commandCallback(velantor::test::text(payload), &n.is, &n.pos, &n.rvd, &n.fd, &n.ctx);

      if (wasConsistent) FUZZ_CHECK(n.consistent());
      // A play resumes only inside the loaded path.
      if (n.is.isPlaying) FUZZ_CHECK(n.play.i == 0 || n.play.i < n.playVector.size());
      // The main loop registers points while recording: a later stop has something to save.
      if (n.is.isRecording && n.recordVector.size() < 3) {
        pointRecord p;
        p.point.header.stamp = ros::Time(2.0 + k);
        p.point.twist.linear.y = 0.1 * k;
        p.pointAux.analog = {{"flow", 300}};
        n.recordVector.push_back(p);
      }
      if (!nlohmann::json::accept(payload))
        FUZZ_CHECK(!n.is.isPlaying && n.is.isRealtime == wasRealtime && n.is.isRecording == wasRecording);
      if (!wasRunning) FUZZ_CHECK(!n.is.isRunning);
      if (wasRunning && !n.is.isRunning) {
        const nlohmann::json j = nlohmann::json::parse(payload);
        FUZZ_CHECK(j.is_object() && j.at("command") == "QUIT");
      }
    }
  }

  // Everything the commands wrote stays inside the store and is a pair file; then the store
  // goes back to the templates and p1 so that disk use stays bounded.
  s.checkContained();
  checkNewFiles(s.meta, ".meta", {"meta_template.json"});
  checkNewFiles(s.data, ".data", {"data_template.csv"});
  velantor::test::Store::prune(s.meta, {"meta_template.json", "p1.meta"});
  velantor::test::Store::prune(s.data, {"data_template.csv", "p1.data"});
  if (velantor::test::readFile(s.meta + "p1.meta") != kPairMeta)
    velantor::test::writeFile(s.meta + "p1.meta", kPairMeta);
  if (velantor::test::readFile(s.data + "p1.data") != kPairData)
    velantor::test::writeFile(s.data + "p1.data", kPairData);
  return 0;
}
