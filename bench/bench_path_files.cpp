// Save and load of recorded paths through the path file store, at 10^4, 10^5 and 10^6 points
// with four digital and two analog outputs per point.
//
// Each measurement runs in a child process of its own, so that its peak memory (VmHWM, reset
// before the operation) belongs to that operation alone. Times are medians of several runs,
// set against a reference measured in the same run: writing (and reading back) the same
// number of bytes through a plain file stream. Figures are printed; nothing fails.
//
//   bench_path_files [max_points]   (default 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "velantor_path_store.h"
#include "velantor_ros/recorder/path_files.h"

using namespace velantor;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times the path store's save and load at growing point counts and prints one table row per count.
// For each size, main hands pairs of closures to inChild, which forks, runs the first unmeasured
// and the second between clock and memory readings, and sends a Sample back through a pipe. Memory
// written by a closure stays in its child, so results pass between steps through files in dir. The
// save runs must therefore come first: the reference and load runs depend on the data file they
// leave.
long procStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// Writing 5 makes the kernel set VmHWM back to the current resident size. The temporary stream is
// destroyed at the end of the statement, which flushes the value before the next reading.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Sample {
  double seconds = 0;
  double peakMb = 0;  // peak resident memory above the level before the operation
};

// Runs op in a child process and returns its time and peak memory. prepare runs first and is
// not measured.
Sample inChild(const std::function<void()>& prepare, const std::function<void()>& op) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    prepare();
    resetPeak();
    // Read after prepare, so memory that prepare filled is part of the base and drops out of
    // peakMb: a base of 300000 kB and a peak of 402400 kB give 100 MB.
    long base = procStatusKb("VmRSS:");
    auto t0 = Clock::now();
    op();
    Sample s;
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.peakMb = (procStatusKb("VmHWM:") - base) / 1024.0;
    if (write(fds[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(1);
    // _exit skips the flush of stdio buffers copied by fork, so table text still waiting in the
    // parent's buffer is not printed twice.
    _exit(0);
  }
  // The parent gives up its write end so that read sees end of file, rather than blocking, when
  // the child ends without a result; the Sample is then zeros.
  close(fds[1]);
  Sample s;
  if (read(fds[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return s;
}

// Sorts its own copy. An even count would give the upper of the two middle values; the run counts
// used here, 3 and 5, are odd.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Coordinates vary with i so that stored rows differ: x climbs from 0.4 to 0.8999 over 5000
// points, then starts again. Stamps are 8 ms apart and point numbers start at 1.
std::vector<pointRecord> makePath(size_t n) {
  std::vector<pointRecord> v(n);
  for (size_t i = 0; i < n; ++i) {
    pointRecord& p = v[i];
    p.point.header.stamp = ros::Time(1000.0 + 0.008 * static_cast<double>(i));
    p.point.twist.linear.x = 0.4 + 1e-4 * static_cast<double>(i % 5000);
    p.point.twist.linear.y = -0.2 + 1e-4 * static_cast<double>(i % 3000);
    p.point.twist.linear.z = 0.3;
    p.point.twist.angular.x = 3.141593;
    p.point.twist.angular.y = 0.0;
    p.point.twist.angular.z = -1.570796;
    p.dS = i == 0 ? 0.0 : 0.000141;
    p.pointNumber = i + 1;
    p.pointAux.digital = {{"DO1", i % 2 == 0}, {"DO2", i % 3 == 0}, {"DO3", false}, {"DO4", true}};
    p.pointAux.analog = {{"AO1", static_cast<uint16_t>(i % 65536)}, {"AO2", 1200}};
  }
  return v;
}

// Meta and data files side by side in dir.
fileData storeIn(const fs::path& dir, std::vector<pointRecord>* rec, std::vector<pointRecord>* play) {
  // The store works on the caller's two vectors, so both must outlive the returned fileData.
  fileData fd;
  velantor::test::bindPathStore(fd, dir.string() + "/", dir.string() + "/", *rec, *play);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t maxPoints = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const fs::path dir = fs::temp_directory_path() / ("velantor_bench_path_files_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "meta_template.json")
      << R"({"name":"","code":"","ds":0.01,"dt":0.5,"n_point":0,"n_digital":0,"n_analog":0})";
  std::ofstream(dir / "data_template.csv") << "N,X,Y,Z,RX,RY,RZ,DT,DS\nN0,0,0,0,0,0,0,0,0\n";

  std::printf("path file store: save (stopRecord) and load (openFile), 4 digital + 2 analog outputs\n");
  std::printf("times are medians; 'x ref' = time / plain stream write (save) or read (load) of the same bytes;\n");
  std::printf("peak = resident memory above the level before the operation, also as a multiple of the file size\n\n");
  std::printf("%9s %9s | %9s %7s %9s %6s | %9s %7s %9s %6s | %9s %6s\n", "points", "file MB", "save ms", "x ref",
              "peak MB", "x file", "load ms", "x ref", "peak MB", "x file", "doc MB", "x file");

  // The default limit gives 10000, 100000 and 1000000; a limit below 10000 prints the heading
  // alone.
  for (size_t n = 10000; n <= maxPoints; n *= 10) {
    const int runs = n >= 1000000 ? 3 : 5;
    const std::string name = "bench" + std::to_string(n);
    std::vector<double> save, load, saveRef, loadRef, savePeak, loadPeak, docPeak;
    std::vector<pointRecord> points;
    for (int r = 0; r < runs; ++r) {
      // points is filled in the child, so the parent's vector stays empty and adds nothing to
      // later children.
      Sample s = inChild([&] { points = makePath(n); },
                         [&] {
                           std::vector<pointRecord> play;
                           fileData fd = storeIn(dir, &points, &play);
                           internalState is{};
                           is.isRecording = startRecord(
                               &is, &fd, nlohmann::json{{"name", name}, {"code", "b"}, {"ds", 0.01}, {"dt", 0.5}});
                           // Success clears isRecording, so a flag still set afterwards means that
                           // the save failed.
                           is.isRecording = !stopRecord(&is, &fd);
                           if (is.isRecording) std::fprintf(stderr, "save failed\n");
                         });
      save.push_back(s.seconds);
      savePeak.push_back(s.peakMb);
    }
    const fs::path dataPath = dir / (name + ".data");
    const size_t bytes = fs::file_size(dataPath);
    const double fileMb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::string text;
    for (int r = 0; r < runs; ++r) {
      // Filling text beforehand keeps its page faults out of the write time. The stream closes
      // inside the measured closure, so its final flush counts.
      Sample s = inChild([&] { text.assign(bytes, 'x'); },
                         [&] {
                           std::ofstream os(dir / "ref.bin", std::ios::binary | std::ios::trunc);
                           os.write(text.data(), static_cast<std::streamsize>(text.size()));
                         });
      saveRef.push_back(s.seconds);
      s = inChild([] {},
                  [&] {
                    std::ifstream in(dataPath, std::ios::binary);
                    std::string all(bytes, '\0');
                    in.read(all.data(), static_cast<std::streamsize>(all.size()));
                  });
      loadRef.push_back(s.seconds);
      s = inChild([] {},
                  [&] {
                    std::vector<pointRecord> rec, play;
                    fileData fd = storeIn(dir, &rec, &play);
                    internalState is{};
                    if (!openFile(&is, &fd, nlohmann::json{{"name", name}}) || play.size() != n)
                      std::fprintf(stderr, "load failed\n");
                  });
      load.push_back(s.seconds);
      loadPeak.push_back(s.peakMb);
      s = inChild([] {},
                  [&] {
                    // Row 0 and column 0 are labels, so GetRowCount leaves out the header line and
                    // must equal n.
                    std::ifstream in(dataPath, std::ios::binary);
                    rapidcsv::Document doc(in, rapidcsv::LabelParams(0, 0));
                    if (doc.GetRowCount() != n) std::fprintf(stderr, "document load failed\n");
                  });
      docPeak.push_back(s.peakMb);
    }
    // A save of 0.050 s against a reference of 0.010 s prints as 50.0 ms and 5.0 x ref.
    const double sv = median(save), ld = median(load);
    std::printf("%9zu %9.1f | %9.1f %7.1f %9.1f %6.2f | %9.1f %7.1f %9.1f %6.2f | %9.1f %6.2f\n", n, fileMb, sv * 1e3,
                sv / median(saveRef), median(savePeak), median(savePeak) / fileMb, ld * 1e3, ld / median(loadRef),
                median(loadPeak), median(loadPeak) / fileMb, median(docPeak), median(docPeak) / fileMb);
    std::fflush(stdout);
  }
  std::printf("\nload peak includes the play vector of points; doc = the CSV document alone\n");
  fs::remove_all(dir);
  return 0;
}
