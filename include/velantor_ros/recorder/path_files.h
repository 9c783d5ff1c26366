// Path file store of the recorder: a taught path is a pair of files with one base name, a
// JSON meta file (name, code, grouping thresholds, column counts) and a CSV data file (one
// row per registered point). The four operations below move the pair between the empty,
// recording and loaded states; fileData holds the documents between them.
#pragma once

#include <memory>
#include <rapidcsv.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velantor_ros/velantor_utils.h"

namespace velantor {

// Positions of the cells of a data row, the row-name cell not counted. The first digital
// cell lies at VMAX; no cell of that name is written or read.
enum VPOS { X = 0, Y = 1, Z = 2, RX = 3, RY = 4, RZ = 5, DT = 6, DS = 7, VMAX = 8 };

// The documents of the pair being recorded or loaded, the configured file locations, and
// the point vectors of main. Owned by the recorder's main, in its context (recorder_context.h),
// which binds recordVect and playVect to its two vectors for the record's whole life: the
// functions that take a fileData need both bound.
struct fileData {
  std::unique_ptr<nlohmann::json> metaFile;        // owned; null when no pair is held
  std::unique_ptr<rapidcsv::Document> dataFile;    // owned; null when no pair is held
  std::string meta_dir_name;                       // directory of meta files and meta template, trailing "/"
  std::string data_dir_name;                       // directory of data files and data template, trailing "/"
  std::string meta_template_name;                  // file name of the meta template inside meta_dir_name
  std::string data_template_name;                  // file name of the data template inside data_dir_name
  std::string meta_ext;                            // extension (with its dot) of meta files read by openFile
  std::string data_ext;                            // extension of data files read by openFile
  std::vector<pointRecord>* recordVect = nullptr;  // main's record vector, not owned
  std::vector<pointRecord>* playVect = nullptr;    // main's play vector, not owned
};

// Loads the templates for a new recording, carrying the metadata's "name", "code", "ds" and
// "dt". True when loaded or when a recording is already running.
bool startRecord(internalState* is, fileData* fd, nlohmann::json meta);

// Writes the recorded points into a new pair, then drops the documents and both vectors.
// False only when writing a file failed; nothing is dropped then. A stored pair of that name is
// replaced whole or not at all.
// Throws nlohmann::json::exception, for the command callback to catch and report, when the meta
// document lacks "n_point", "n_digital", "n_analog" or a string "name": the recording then stays
// as it was (documents, record vector, no file written), as isRecording still says.
bool stopRecord(internalState* is, fileData* fd);

// Loads the pair named by the metadata's "name" and appends its points to the play vector.
// True when both files were read; false after an ERROR otherwise.
// Throws nlohmann::json::exception, for the command callback to catch and report, when the
// metadata has no string "name", or the meta file no string "name" or no number "n_digital" or
// "n_analog": nothing of the pair then stays loaded (no document, the play vector as it was),
// as isFileOpen, which no result sets, still says.
bool openFile(internalState* is, fileData* fd, nlohmann::json meta);

// Drops a loaded pair: documents and both vectors. Always true.
bool closeFile(internalState* is, fileData* fd);

}  // namespace velantor
