// A path file store for the recorder's unit tests, fuzz targets and benchmark drivers: the
// fileData of the recorder bound to a meta and a data directory with the file names of the
// shipped configuration, and a directory filled with copies of the repository's templates.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <velantor_ros/recorder/path_files.h>

namespace velantor::test {

// Points fd at the two directories (each given with its trailing "/") and at the record and
// play vectors, with the template names and file extensions of config/velantor.yaml.
inline void bindPathStore(fileData& fd, const std::string& metaDir, const std::string& dataDir,
                          std::vector<pointRecord>& records, std::vector<pointRecord>& plays) {
  fd.meta_dir_name = metaDir;
  fd.data_dir_name = dataDir;
  fd.meta_template_name = "meta_template.json";
  fd.data_template_name = "data_template.csv";
  fd.meta_ext = ".meta";
  fd.data_ext = ".data";
  fd.recordVect = &records;
  fd.playVect = &plays;
}

// Makes root/meta and root/data, copies the templates of sourceDir/paths into them and binds
// fd to the two directories.
inline void makePathStore(const std::filesystem::path& root, const std::filesystem::path& sourceDir, fileData& fd,
                          std::vector<pointRecord>& records, std::vector<pointRecord>& plays) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "meta");
  fs::create_directories(root / "data");
  fs::copy_file(sourceDir / "paths/meta/meta_template.json", root / "meta/meta_template.json");
  fs::copy_file(sourceDir / "paths/data/data_template.csv", root / "data/data_template.csv");
  bindPathStore(fd, (root / "meta").string() + "/", (root / "data").string() + "/", records, plays);
}

}  // namespace velantor::test
