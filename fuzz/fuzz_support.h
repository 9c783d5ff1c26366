// Helpers shared by the fuzz targets: quiet logging, message building, a scratch store of path
// files made once per process, and an invariant check that aborts (libFuzzer reports it).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdlib.h>
#include <string>

#include <boost/make_shared.hpp>
#include <ros/console.h>
#include <ros/time.h>
#include <std_msgs/String.h>
#include <velantor_ros/node_config.h>

#include "velantor_ros_test_support.h"
#include "velantor_test_support.h"

namespace velantor::test {

// A broken invariant is a finding: print it and abort so that libFuzzer saves the input.
#define FUZZ_CHECK(cond)                                                                 \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// Time for stamps and throttled log lines, and no log output: the targets run millions of
// inputs and the nodes log every rejected payload.
inline void quietRos() {
  static bool done = [] {
    ros::Time::init();
    velantor::setPackageLoggerLevel(ros::console::levels::Fatal);
    return true;
  }();
  (void)done;
}

using velantor::test::text;

using velantor::test::readFile;

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  FUZZ_CHECK(out.good());
}

inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A scratch path store, made once per process and removed at exit:
//   <root>/store/meta/  meta template and stored pairs
//   <root>/store/data/  data template and stored pairs
// Nothing else may ever appear under <root> or <root>/store: checkContained() aborts then.
struct Store {
  std::string root, store, meta, data;

  explicit Store(const std::string& templateDir) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velantor_fuzz_XXXXXX").string();
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
    root = tmpl;
    store = root + "/store";
    meta = store + "/meta/";
    data = store + "/data/";
    std::filesystem::create_directories(meta);
    std::filesystem::create_directories(data);
    writeFile(meta + "meta_template.json", readFile(templateDir + "/meta/meta_template.json"));
    writeFile(data + "data_template.csv", readFile(templateDir + "/data/data_template.csv"));
    FUZZ_CHECK(readFile(meta + "meta_template.json").size() > 0);
    FUZZ_CHECK(readFile(data + "data_template.csv").size() > 0);
  }
  ~Store() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // No file outside the two directories: the root holds only "store", which holds only
  // "meta" and "data".
  void checkContained() const {
    FUZZ_CHECK(entries(root) == std::set<std::string>{"store"});
    FUZZ_CHECK((entries(store) == std::set<std::string>{"data", "meta"}));
  }

  // Removes every file of a directory not named in keep, so that disk use stays bounded.
  static void prune(const std::string& dir, const std::set<std::string>& keep) {
    for (const std::string& name : entries(dir))
      if (!keep.count(name)) std::filesystem::remove_all(dir + name);
  }
};

}  // namespace velantor::test
