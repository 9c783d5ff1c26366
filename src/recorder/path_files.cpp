#include "velantor_ros/recorder/path_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <ros/console.h>
#include <ros/time.h>

#include "velantor_ros/payload.h"
#include "velantor_ros/recorder/path_files_hooks.h"

namespace velantor {

namespace {

using json = nlohmann::json;

int bit(const std::ios& s, std::ios::iostate b) { return (s.rdstate() & b) ? 1 : 0; }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    out += names[i];
  }
  return out;
}

// A name becomes part of a path, so it must be a plain base name: a "/" would leave the
// configured directory, and "", "." or ".." would name the directory itself or its parent.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void logRefusedName(const std::string& name) {
  ROS_ERROR("Refused path file name: [%s] (must be a plain file name without \"/\")",
            velantor::payloadForLog(name).c_str());
}

// Cell text of a coordinate, as "%f" prints it.
void fixed6(double v, std::string& out) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  out.assign(buf, r.ptr);
}

// A fixed cell: the whole text must be one finite decimal number.
double decimalCell(const std::string& cell) {
  const char* b = cell.data();
  const char* e = b + cell.size();
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  if (b < e && *b == '+') ++b;
  // Fast path for the written form ([-]digits[.digits], at most 15 digits): the digits as an
  // integer divided by a power of ten is exact in double and rounds once, like from_chars.
  {
    static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = b;
    bool neg = p < e && *p == '-';
    if (neg) ++p;
    uint64_t m = 0;
    int digits = 0, frac = 0;
    bool dot = false, ok = p < e;
    for (; p < e && ok; ++p) {
      if (*p >= '0' && *p <= '9') {
        m = m * 10 + static_cast<uint64_t>(*p - '0');
        if (++digits > 15) ok = false;
        if (dot) ++frac;
      } else if (*p == '.' && !dot) {
        dot = true;
      } else {
        ok = false;
      }
    }
    if (ok && digits > 0) {
      double v = static_cast<double>(m) / kPow10[frac];
      return neg ? -v : v;
    }
  }
  double v = 0;
  auto r = std::from_chars(b, e, v);
  if (b == e || r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
    throw std::invalid_argument("cell is not a decimal number: \"" + cell + "\"");
  return v;
}

// A column count stored in the meta document: a number of whole value, 0 or more (a count
// written as 1.0 is 1). A missing or non-numeric key is a JSON error for the caller; a number
// that cannot be a count makes the file unreadable.
size_t columnCount(const json& meta, const char* key) {
  const json& v = meta.at(key);
  if (v.is_number_unsigned()) return v.get<size_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d >= 0.0 && d <= 1e9 && std::floor(d) == d) return static_cast<size_t>(d);
  }
  if (v.is_number())
    throw std::invalid_argument(std::string("meta \"") + key + "\" is not a column count: " + v.dump());
  return v.get<size_t>();  // raises the type error
}

// Why a file that could not be opened for reading is not there to read, for the operator.
std::string unreadableBecause(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) return "does not exist";
  if (st.type() == std::filesystem::file_type::directory) return "is a directory";
  return "cannot be read";
}

// Why this process may not replace the stored file at path (st: its status), or "" when it
// may. The files are replaced by a rename, which the directory allows whatever the file's own
// mode says, so the file's write permission is checked here. root may write any file but one
// without any write bit (as it may run any file with an execute bit): a write-protected pair
// stays protected for it too.
std::string whyNotReplaceable(const std::string& path, const struct stat& st) {
  const unsigned mode = st.st_mode & 07777;
  char text[96];
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    std::snprintf(text, sizeof text, "may not be written (mode %04o: %s)", mode, std::strerror(errno));
    return text;
  }
  if (::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    std::snprintf(text, sizeof text, "is write-protected (mode %04o)", mode);
    return text;
  }
  return "";
}

// The temporary file that replaces a stored one takes over its mode, and its owner and group
// where this process may set them, so that a replaced file keeps what the cell gave it.
void keepModeOf(const struct stat& stored, const std::string& tmp) {
  if (::chown(tmp.c_str(), stored.st_uid, stored.st_gid) != 0 &&
      ::chown(tmp.c_str(), static_cast<uid_t>(-1), stored.st_gid) != 0) {
    // Not allowed to give it the stored file's owner or group: it keeps this process's.
  }
  if (::chmod(tmp.c_str(), stored.st_mode & 07777) != 0)
    ROS_WARN("Cannot give [%s] the mode %04o of the file it replaces: %s", tmp.c_str(),
             static_cast<unsigned>(stored.st_mode & 07777), std::strerror(errno));
}

// The calls that replace a stored pair: the system's, unless a test set others.
PathStoreFileCalls file_calls = systemPathStoreFileCalls();

std::string errnoText(int err) { return std::strerror(err); }

// Flushes the file or directory at path to disk. "" when done, else the reason. A file system
// that cannot sync a directory (EINVAL) has nothing more to flush.
std::string syncToDisk(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return path + ": " + errnoText(errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return path + ": " + errnoText(err);
  return "";
}

// Flushes the directory that holds path, so that a rename or link in it is on disk.
std::string syncDirectoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  return syncToDisk(dir, O_RDONLY | O_DIRECTORY);
}

enum class WriteResult { kOk, kOpenFailed, kWriteFailed };

// Writes the whole new content of path into a temporary file beside it (tmp), flushed to disk.
// The stored file is untouched until replacePair renames the temporary file over it, so a pair
// is replaced only once both of its new files have been written in full. On an open or write
// failure, state holds the stream's state (badbit for a failed flush, whose reason is in error)
// and no temporary file is left.
template <typename Writer>
WriteResult writeTemporary(const std::string& path, Writer write, std::ios::iostate& state, std::string& tmp,
                           std::string& error) {
  error.clear();
  tmp = path + ".tmp" + std::to_string(::getpid());
  std::ofstream os(tmp, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!os.good()) {
    state = os.rdstate();
    return WriteResult::kOpenFailed;
  }
  write(os);
  os.close();
  if (!os.good()) {
    state = os.rdstate();
    std::remove(tmp.c_str());
    return WriteResult::kWriteFailed;
  }
  error = syncToDisk(tmp, O_RDONLY);
  if (!error.empty()) {
    state = std::ios::badbit;
    std::remove(tmp.c_str());
    return WriteResult::kWriteFailed;
  }
  return WriteResult::kOk;
}

// A copy of the file at from as the new file to (which must not exist yet), flushed to disk.
// Sets errno and returns false when it cannot be made.
bool copyToNewFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::in | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    errno = EIO;
    return false;
  }
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  ok = ok && (::fsync(fd) == 0 || errno == EINVAL);
  const int err = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(to.c_str());
    errno = err;
  }
  return ok;
}

// Keeps the stored file at path under a second name beside it (set into kept) until its pair
// is replaced: a hard link, or where the file system has none (or refuses one), a copy with the
// stored file's mode. A name left by an earlier save that did not end is never reused. "" when
// kept, else the reason.
std::string keepStoredFile(const std::string& path, const struct stat& stored, std::string& kept) {
  const std::string base = path + ".old" + std::to_string(::getpid());
  std::string link_error;
  for (int n = 0; n < 100; ++n) {
    kept = n == 0 ? base : base + "." + std::to_string(n);
    if (file_calls.link(path.c_str(), kept.c_str()) == 0) return "";
    if (errno == EEXIST) continue;
    link_error = errnoText(errno);
    if (copyToNewFile(path, kept)) {
      keepModeOf(stored, kept);
      return "";
    }
    if (errno == EEXIST) continue;
    return "no second name for it (link: " + link_error + "; copy: " + errnoText(errno) + ")";
  }
  kept.clear();
  return "no free name beside it for a second name";
}

// Undoes the data file's rename: the stored data file kept as kept goes back under data_path,
// or where none was stored (kept empty) the new one is removed. "" when done, else the reason.
std::string putDataBack(const std::string& data_path, const std::string& kept) {
  if (kept.empty() ? ::unlink(data_path.c_str()) != 0 : file_calls.rename(kept.c_str(), data_path.c_str()) != 0)
    return errnoText(errno);
  return syncDirectoryOf(data_path);
}

// The two files of a pair being saved: stored paths and the written temporary files beside them.
struct PairFiles {
  std::string data_path, data_tmp, meta_path, meta_tmp;
  bool data_exists = false;
  struct stat stored_data {};
};

// Replaces the stored pair name by the two written temporary files: the data file first, then
// the meta file, each directory flushed after its rename. Until the meta file is in place the
// stored data file is kept under a second name, and a failed meta rename puts it back, so the
// store holds either the stored pair or the new one, never the new data beside the old meta.
// False after the ERROR lines, with no temporary file left.
bool replacePair(const PairFiles& f, const std::string& name) {
  const std::string shown = velantor::payloadForLog(name);
  auto drop_temporaries = [&] {
    std::remove(f.data_tmp.c_str());
    std::remove(f.meta_tmp.c_str());
  };
  std::string kept;
  if (f.data_exists) {
    const std::string why = keepStoredFile(f.data_path, f.stored_data, kept);
    if (!why.empty()) {
      drop_temporaries();
      ROS_ERROR(
          "Failed to save Data File: [%s] the stored file cannot be kept until the pair is replaced, %s: "
          "the stored files of [%s] stay as they were",
          f.data_path.c_str(), why.c_str(), shown.c_str());
      return false;
    }
  }
  auto drop_kept = [&] {
    if (!kept.empty()) ::unlink(kept.c_str());
  };
  if (file_calls.rename(f.data_tmp.c_str(), f.data_path.c_str()) != 0) {
    const std::string why = errnoText(errno);
    drop_temporaries();
    drop_kept();
    ROS_ERROR("Failed to save Data File: [%s] %s: the stored files of [%s] stay as they were", f.data_path.c_str(),
              why.c_str(), shown.c_str());
    return false;
  }
  // On disk before the meta file changes: a power cut can then leave the new data file beside
  // the old meta file (and the old data file under its second name), never the reverse.
  std::string why = syncDirectoryOf(f.data_path);
  if (why.empty() && file_calls.rename(f.meta_tmp.c_str(), f.meta_path.c_str()) != 0) why = errnoText(errno);
  if (!why.empty()) {
    std::remove(f.meta_tmp.c_str());
    const std::string undo = putDataBack(f.data_path, kept);
    if (undo.empty()) {
      ROS_ERROR("Failed to save Meta File: [%s] %s: the stored files of [%s] stay as they were", f.meta_path.c_str(),
                why.c_str(), shown.c_str());
    } else if (kept.empty()) {
      ROS_ERROR(
          "Failed to save Meta File: [%s] %s; the new data file [%s] could not be removed again (%s): "
          "[%s] has a data file without its meta file",
          f.meta_path.c_str(), why.c_str(), f.data_path.c_str(), undo.c_str(), shown.c_str());
    } else {
      ROS_ERROR(
          "Failed to save Meta File: [%s] %s; the stored data file could not be put back (%s): "
          "[%s] holds the new data file [%s] beside the old meta file, the old data file is kept as [%s]",
          f.meta_path.c_str(), why.c_str(), undo.c_str(), shown.c_str(), f.data_path.c_str(), kept.c_str());
    }
    return false;
  }
  drop_kept();
  why = syncDirectoryOf(f.meta_path);
  if (!why.empty()) {
    ROS_ERROR(
        "Failed to save Meta File: [%s] its directory cannot be flushed to disk (%s): the new pair [%s] is in "
        "place but may not survive a power cut",
        f.meta_path.c_str(), why.c_str(), shown.c_str());
    return false;
  }
  return true;
}

void dropDocuments(fileData* fd) {
  fd->dataFile.reset();
  fd->metaFile.reset();
}

void clearVectors(fileData* fd) {
  if (fd->recordVect) fd->recordVect->clear();
  if (fd->playVect) fd->playVect->clear();
}

// The header line names the columns and the first cell of every line names its row. Empty
// lines carry no point and are skipped, as stray ones in hand-edited files are common.
rapidcsv::Document loadCsv(std::istream& in) {
  return rapidcsv::Document(in, rapidcsv::LabelParams(0, 0), rapidcsv::SeparatorParams(','),
                            rapidcsv::ConverterParams(), rapidcsv::LineReaderParams(false, '#', true));
}

[[noreturn]] void notANumber(const std::string& cell) {
  throw std::invalid_argument("cell is not a number: \"" + cell + "\"");
}

// The text of an output cell from its first number on: blanks and a "+" before it are skipped.
const char* numberStart(const std::string& cell) {
  const char* p = cell.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+') ++p;
  return p;
}

// A digital cell: its leading decimal integer ("1" and "1.000000" both give 1).
long long leadingInteger(const std::string& cell) {
  const char* b = numberStart(cell);
  const char* e = cell.c_str() + cell.size();
  long long v = 0;
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc::result_out_of_range) throw std::out_of_range("cell out of range: \"" + cell + "\"");
  if (r.ec != std::errc()) notANumber(cell);
  return v;
}

// An analog cell: its leading decimal integer ("300" and "300.000000" give 300, "2.5" gives 2),
// held to 0..65535; adjusted is set when the value had to be held to that range.
uint16_t analogCell(const std::string& cell, bool* adjusted) {
  const char* b = numberStart(cell);
  const char* e = cell.c_str() + cell.size();
  long long v = 0;
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc::result_out_of_range) {
    *adjusted = true;
    return *b == '-' ? 0 : 65535;
  }
  if (r.ec != std::errc()) notANumber(cell);
  if (v < 0 || v > 65535) {
    *adjusted = true;
    return v < 0 ? 0 : 65535;
  }
  return static_cast<uint16_t>(v);
}

// The CSV text quotes a cell only when it holds a "," or a space, and reads a line break as
// the end of the line and a double quote at the start of a cell as the start of quoting. An
// output name that would not read back as itself is written with its line breaks as spaces
// and a leading double quote as a single quote, so that the file keeps its columns.
std::string storableName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  if (!out.empty() && out[0] == '"' && out.find_first_of(", ") == std::string::npos) out[0] = '\'';
  return out;
}

// The cells of one output kind for a point, in the order of the header's names. A point that
// carries the same names as the first point (the normal case) is written as it is; otherwise
// its values are matched by name, a missing output is written as 0 and an extra one left out,
// so that every row matches the header.
template <typename Entry, typename Format>
size_t auxCells(const std::vector<Entry>& header, const std::vector<Entry>& entries, std::vector<std::string>& cells,
                Format format) {
  size_t mismatches = 0;
  for (size_t j = 0; j < header.size(); ++j) {
    if (j < entries.size() && entries[j].first == header[j].first) {
      cells.push_back(format(entries[j].second));
      continue;
    }
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.first == header[j].first; });
    cells.push_back(it != entries.end() ? format(it->second) : std::string("0"));
    ++mismatches;
  }
  if (entries.size() > header.size()) ++mismatches;
  return mismatches;
}

// The meta document of a recording from the template at meta_path, with the metadata's "name",
// "code", "ds" and "dt" set. False after an ERROR when the template cannot be opened or read.
bool readMetaTemplate(const std::string& meta_path, const json& meta, fileData* fd) {
  ROS_DEBUG("Opening Meta File Template: [%s]", meta_path.c_str());
  std::ifstream meta_in(meta_path);
  if (!meta_in.good()) {
    ROS_ERROR("Failed to open Meta File Template failbit:%d badbit:%d", bit(meta_in, std::ios::failbit),
              bit(meta_in, std::ios::badbit));
    return false;
  }
  try {
    if (!fd->metaFile) fd->metaFile = std::make_unique<json>();
    *fd->metaFile = json::parse(meta_in);
    json& m = *fd->metaFile;
    m.at("name") = velantor::memberString(meta, "name");
    m.at("code") = velantor::memberString(meta, "code");
    m.at("ds") = velantor::memberNumber(meta, "ds");
    m.at("dt") = velantor::memberNumber(meta, "dt");
  } catch (const json::exception& e) {
    ROS_ERROR("Failed to parse Meta File Template: [%s]", e.what());
    return false;
  }
  return true;
}

// The data document of a recording from the template at data_path: its header with the eight
// fixed columns, its first data line dropped; further lines stay and are written before the
// recorded rows. False after an ERROR (and with both documents dropped) when it cannot be read.
bool readDataTemplate(const std::string& data_path, fileData* fd) {
  ROS_DEBUG("Opening Data File Template: {%s]", data_path.c_str());
  std::ifstream data_in(data_path, std::ios::in | std::ios::binary);
  if (!data_in.good()) {
    ROS_ERROR("Failed to open Data File Template failbit:%d badbit:%d", bit(data_in, std::ios::failbit),
              bit(data_in, std::ios::badbit));
    return false;
  }
  try {
    fd->dataFile = std::make_unique<rapidcsv::Document>(loadCsv(data_in));
    rapidcsv::Document& d = *fd->dataFile;
    if (d.GetColumnCount() != VMAX)
      throw std::invalid_argument("header has " + std::to_string(d.GetColumnCount()) +
                                  " columns, the eight fixed columns expected");
    if (d.GetRowCount() == 0) throw std::invalid_argument("no data line");
    d.RemoveRow(0);
    // Further template lines take the output columns, so each must hold the eight fixed cells.
    for (size_t r = 0; r < d.GetRowCount(); ++r) {
      const size_t n = d.GetRow<std::string>(r).size();
      if (n < VMAX)
        throw std::invalid_argument("row " + std::to_string(r + 1) + " has " + std::to_string(n) +
                                    " cells, 8 expected");
    }
  } catch (const std::exception& e) {
    ROS_ERROR("Failed to read Data File Template: [%s] %s", data_path.c_str(), e.what());
    dropDocuments(fd);
    return false;
  }
  ROS_DEBUG("Open Data File of [%u] cols named [%s]", static_cast<unsigned>(fd->dataFile->GetColumnCount()),
            joined(fd->dataFile->GetColumnNames()).c_str());
  return true;
}

// The output columns of a recording, named after the outputs of its first point: digital ones,
// then analog ones, after the fixed columns of out.
void addOutputColumns(const pointRecord& first, rapidcsv::Document& out) {
  auto add_column = [&](const std::string& name) {
    const std::string stored = storableName(name);
    if (stored != name)
      ROS_WARN("Output name [%s] cannot be stored as it is in the data file; stored as [%s]",
               velantor::payloadForLog(name).c_str(), velantor::payloadForLog(stored).c_str());
    out.InsertColumn(out.GetColumnCount(), std::vector<std::string>(), stored);
  };
  for (const auto& d : first.pointAux.digital) add_column(d.first);
  for (const auto& a : first.pointAux.analog) add_column(a.first);
}

// One row per recorded point after the rows out holds already, named N0, N1, ...: the fixed
// cells (position, time since the first point, step), then the outputs in the header's order.
void addPointRows(const std::vector<pointRecord>& points, rapidcsv::Document& out) {
  const pointRecord& first = points.front();
  const auto& digital_names = first.pointAux.digital;
  const auto& analog_names = first.pointAux.analog;
  const size_t first_row = out.GetRowCount();
  std::vector<std::string> cells;
  std::string row_name;
  size_t mismatched = 0;
  size_t first_mismatch = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const pointRecord& p = points[k];
    const auto& lin = p.point.twist.linear;
    const auto& ang = p.point.twist.angular;
    const double fixed[VMAX] = {
        lin.x, lin.y, lin.z, ang.x, ang.y, ang.z, (p.point.header.stamp - first.point.header.stamp).toSec(), p.dS};
    cells.resize(VMAX);
    for (int c = 0; c < VMAX; ++c) fixed6(fixed[c], cells[c]);
    size_t bad = auxCells(digital_names, p.pointAux.digital, cells, [](bool v) { return std::string(v ? "1" : "0"); });
    bad += auxCells(analog_names, p.pointAux.analog, cells, [](uint16_t v) { return std::to_string(v); });
    if (bad > 0 && mismatched++ == 0) first_mismatch = k;
    row_name = "N" + std::to_string(k);
    out.SetRow(first_row + k, cells);
    out.SetRowName(first_row + k, row_name);
  }
  if (mismatched > 0)
    ROS_WARN(
        "[%zu] points carry other outputs than the first point (first at row N%zu): "
        "their cells follow the header's names, missing outputs written as 0",
        mismatched, first_mismatch);
}

// A stored file of the pair that may not be written is refused as a failed open for writing
// would be, before either file is touched. what is "Data" or "Meta"; stored is set when the
// file exists.
bool mayReplace(const char* what, const std::string& path, const std::string& name, struct stat* stored, bool* exists) {
  *exists = ::stat(path.c_str(), stored) == 0;
  const std::string refused = *exists ? whyNotReplaceable(path, *stored) : "";
  if (refused.empty()) return true;
  ROS_ERROR("Failed to save %s File: [%s] failbit:%d badbit:%d", what, path.c_str(), 1, 0);
  ROS_ERROR("%s File [%s] %s: the stored pair [%s] is not replaced", what, path.c_str(), refused.c_str(),
            velantor::payloadForLog(name).c_str());
  return false;
}

// A failed open or write, with the stream's state; a failed flush (badbit) also names its reason.
void logSaveFailure(const char* what, const std::string& path, std::ios::iostate state, const std::string& error) {
  ROS_ERROR("Failed to save %s File: [%s] failbit:%d badbit:%d", what, path.c_str(),
            (state & std::ios::failbit) ? 1 : 0, (state & std::ios::badbit) ? 1 : 0);
  if (!error.empty()) ROS_ERROR("%s File [%s] cannot be flushed to disk: %s", what, path.c_str(), error.c_str());
}

// Writes the pair name: both new files in full beside the stored ones first, then replacePair
// puts them in place, so that a failure leaves the stored pair as it was. False after the
// ERROR lines.
bool writePair(const fileData* fd, const std::string& name, rapidcsv::Document& rows, const json& meta) {
  PairFiles f;
  f.data_path = fd->data_dir_name + name + ".data";
  f.meta_path = fd->meta_dir_name + name + ".meta";
  ROS_DEBUG("Saving Data File: %s", f.data_path.c_str());
  struct stat stored_meta {};
  bool meta_exists = false;
  if (!mayReplace("Data", f.data_path, name, &f.stored_data, &f.data_exists)) return false;
  if (!mayReplace("Meta", f.meta_path, name, &stored_meta, &meta_exists)) return false;

  std::ios::iostate state = std::ios::goodbit;
  std::string error;
  if (writeTemporary(
          f.data_path, [&](std::ostream& os) { rows.Save(os); }, state, f.data_tmp, error) != WriteResult::kOk) {
    logSaveFailure("Data", f.data_path, state, error);
    return false;
  }
  if (f.data_exists) keepModeOf(f.stored_data, f.data_tmp);
  ROS_DEBUG("Saving Data File with [%d] colums named [%s] and [%d] datapoints", static_cast<int>(rows.GetColumnCount()),
            joined(rows.GetColumnNames()).c_str(), static_cast<int>(rows.GetRowCount()));

  ROS_DEBUG("Saving Meta File: [%s]", f.meta_path.c_str());
  const std::string meta_text = meta.dump() + "\n";
  if (writeTemporary(
          f.meta_path, [&meta_text](std::ostream& os) { os << meta_text; }, state, f.meta_tmp, error) !=
      WriteResult::kOk) {
    // The stored pair of this name stays as it was: its data file is not replaced either.
    std::remove(f.data_tmp.c_str());
    logSaveFailure("Meta", f.meta_path, state, error);
    return false;
  }
  if (meta_exists) keepModeOf(stored_meta, f.meta_tmp);
  return replacePair(f, name);
}

// The meta document of the stored pair meta_name into fd->metaFile. False after the ERROR lines
// when the file cannot be opened or is not JSON.
bool readMetaFile(const std::string& meta_name, const std::string& meta_path, fileData* fd) {
  ROS_DEBUG("Opening Meta File: [%s]", meta_path.c_str());
  std::ifstream meta_in(meta_path);
  if (!meta_in.good()) {
    ROS_ERROR("Failed to open Meta File: failbit:%d badbit:%d", bit(meta_in, std::ios::failbit),
              bit(meta_in, std::ios::badbit));
    ROS_ERROR("Path [%s] cannot be opened: its meta file [%s] %s (its data file would be [%s])",
              velantor::payloadForLog(meta_name).c_str(), meta_path.c_str(), unreadableBecause(meta_path).c_str(),
              (fd->data_dir_name + meta_name + fd->data_ext).c_str());
    return false;
  }
  try {
    json parsed = json::parse(meta_in);
    if (!fd->metaFile) fd->metaFile = std::make_unique<json>();
    *fd->metaFile = std::move(parsed);
  } catch (const json::exception& e) {
    ROS_ERROR("Failed to Parse Meta File File: [%s]", e.what());
    return false;
  }
  return true;
}

// Analog cells of a data file that had to be held to 0..65535: how many, and the first one.
struct ClampedCells {
  size_t count = 0;
  std::string first;
};

// The point of data row i: the fixed cells, then n_digital digital and n_analog analog cells named
// by the header. Throws std::invalid_argument for a cell that is not a number.
pointRecord rowPoint(const std::vector<std::string>& cells, const std::vector<std::string>& names, size_t i,
                     size_t n_digital, size_t n_analog, ClampedCells* clamped) {
  pointRecord p;
  double v[VMAX];
  for (int c = 0; c < VMAX; ++c) {
    try {
      v[c] = decimalCell(cells[c]);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("row " + std::to_string(i) + " column " + names[c] + ": " + e.what());
    }
  }
  p.point.twist.linear.x = v[X];
  p.point.twist.linear.y = v[Y];
  p.point.twist.linear.z = v[Z];
  p.point.twist.angular.x = v[RX];
  p.point.twist.angular.y = v[RY];
  p.point.twist.angular.z = v[RZ];
  p.point.header.stamp = ros::Time(v[DT]);
  p.point.header.seq = static_cast<uint32_t>(i);
  p.dS = v[DS];
  p.pointAux.digital.reserve(n_digital);
  for (size_t k = 0; k < n_digital; ++k)
    p.pointAux.digital.emplace_back(names[VMAX + k], leadingInteger(cells[VMAX + k]) != 0);
  p.pointAux.analog.reserve(n_analog);
  for (size_t k = 0; k < n_analog; ++k) {
    const size_t col = VMAX + n_digital + k;
    bool held = false;
    const uint16_t a = analogCell(cells[col], &held);
    if (held && clamped->count++ == 0) clamped->first = names[col] + " of row " + std::to_string(i) + ": " + cells[col];
    p.pointAux.analog.emplace_back(names[col], a);
  }
  return p;
}

// Reads the data document from data_in into fd->dataFile and appends a point per row to play,
// with the output columns the meta document counts. A key missing in the meta document throws
// json::exception, a malformed file std::exception.
void appendRows(std::istream& data_in, const std::string& data_path, fileData* fd, std::vector<pointRecord>& play) {
  fd->dataFile = std::make_unique<rapidcsv::Document>(loadCsv(data_in));
  rapidcsv::Document& d = *fd->dataFile;
  // An empty file has no name line to read names from.
  const std::vector<std::string> names = d.GetColumnCount() > 0 ? d.GetColumnNames() : std::vector<std::string>();
  const size_t rows = d.GetRowCount();
  ROS_DEBUG("Open Data File of [%u] cols named [%s] and [%u] datapoints", static_cast<unsigned>(names.size()),
            joined(names).c_str(), static_cast<unsigned>(rows));

  const size_t n_digital = columnCount(*fd->metaFile, "n_digital");
  const size_t n_analog = columnCount(*fd->metaFile, "n_analog");
  if (n_digital > names.size() || n_analog > names.size() - n_digital || names.size() - n_digital - n_analog < VMAX)
    throw std::invalid_argument("header has " + std::to_string(names.size()) + " columns, " +
                                std::to_string(VMAX + n_digital + n_analog) + " expected from the meta file");
  const size_t needed = VMAX + n_digital + n_analog;

  play.reserve(play.size() + rows);
  ClampedCells clamped;
  for (size_t i = 0; i < rows; ++i) {
    const std::vector<std::string> cells = d.GetRow<std::string>(i);
    if (cells.size() < needed)
      throw std::invalid_argument("row " + std::to_string(i) + " has " + std::to_string(cells.size()) + " cells, " +
                                  std::to_string(needed) + " expected");
    play.push_back(rowPoint(cells, names, i, n_digital, n_analog, &clamped));
  }
  if (clamped.count > 0)
    ROS_WARN("Data File [%s]: [%zu] analog values outside 0..65535 were clamped (first %s)", data_path.c_str(),
             clamped.count, clamped.first.c_str());
}

}  // namespace

bool startRecord(internalState* is, fileData* fd, json meta) {
  if (is->isRecording) return true;

  // The name is checked before any file is opened.
  if (meta.is_object() && meta.contains("name") && meta["name"].is_string() &&
      !plainName(meta["name"].get<std::string>())) {
    logRefusedName(meta["name"].get<std::string>());
    return false;
  }
  return readMetaTemplate(fd->meta_dir_name + fd->meta_template_name, meta, fd) &&
         readDataTemplate(fd->data_dir_name + fd->data_template_name, fd);
}

bool stopRecord(internalState* is, fileData* fd) {
  if (!is->isRecording) {
    ROS_WARN("Was Not Recording, file not saved");
  } else if (fd->recordVect == nullptr || fd->recordVect->empty()) {
    ROS_WARN("Record Vector is empty, cannot save file");
  } else if (!fd->metaFile || !fd->dataFile) {
    // The documents were dropped while recording (a file closed in between).
    ROS_ERROR("Recording holds no templates, file not saved");
  } else {
    const std::vector<pointRecord>& points = *fd->recordVect;
    // The rows go into a copy of the template document: a failed write leaves the template
    // untouched, so a second stop writes no column or row twice.
    rapidcsv::Document rows(*fd->dataFile);
    addOutputColumns(points.front(), rows);
    ROS_DEBUG("Template File contains: [%d] rows", static_cast<int>(rows.GetRowCount()));
    addPointRows(points, rows);

    // The counts go into a copy too: a meta document without one of their keys raises a JSON
    // error here and leaves the recording as it was.
    json m = *fd->metaFile;
    m.at("n_point") = rows.GetRowCount();
    m.at("n_digital") = points.front().pointAux.digital.size();
    m.at("n_analog") = points.front().pointAux.analog.size();
    const std::string name = m.at("name").get<std::string>();
    if (!plainName(name)) {
      logRefusedName(name);
      return false;
    }
    if (!writePair(fd, name, rows, m)) return false;
    ROS_INFO("Recording of [%s] saved: %zu points", velantor::payloadForLog(name).c_str(), points.size());
  }
  dropDocuments(fd);
  clearVectors(fd);
  is->isFileOpen = false;
  return true;
}

// The metadata is taken by value: each file operation gets its own copy of the command's.
bool openFile(internalState* is, fileData* fd, json meta) {  // NOLINT(performance-unnecessary-value-param)
  if (is->isFileOpen) {
    // Keeps the loaded pair and its points; the caller's flag stays set.
    ROS_WARN("A path file is already open, nothing loaded");
    return true;
  }

  const std::string meta_name = velantor::memberString(meta, "name");
  if (!plainName(meta_name)) {
    logRefusedName(meta_name);
    return false;
  }
  const std::string meta_path = fd->meta_dir_name + meta_name + fd->meta_ext;
  if (!readMetaFile(meta_name, meta_path, fd)) return false;

  std::string data_name;
  try {
    data_name = fd->metaFile->at("name").get<std::string>();
  } catch (const json::exception&) {
    dropDocuments(fd);
    throw;
  }
  if (!plainName(data_name)) {
    logRefusedName(data_name);
    return false;
  }
  const std::string data_path = fd->data_dir_name + data_name + fd->data_ext;
  ROS_DEBUG("Opening Data File: [%s]", data_path.c_str());
  std::ifstream data_in(data_path, std::ios::in | std::ios::binary);
  if (!data_in.good()) {
    ROS_ERROR("Failed to open Data File, failbit:%d badbit:%d", bit(data_in, std::ios::failbit),
              bit(data_in, std::ios::badbit));
    ROS_ERROR("Path [%s] cannot be opened: its data file [%s] %s (its meta file [%s] was read)",
              velantor::payloadForLog(meta_name).c_str(), data_path.c_str(), unreadableBecause(data_path).c_str(),
              meta_path.c_str());
    return false;
  }

  // A failure leaves the play vector as it was and drops the documents it loaded, so that
  // nothing of a pair that is not open stays behind.
  std::vector<pointRecord>& play = *fd->playVect;
  const size_t before = play.size();
  try {
    appendRows(data_in, data_path, fd, play);
  } catch (const json::exception&) {
    play.resize(before);
    dropDocuments(fd);
    throw;
  } catch (const std::exception& e) {
    ROS_ERROR("Failed to read Data File: [%s] %s", data_path.c_str(), e.what());
    play.resize(before);
    dropDocuments(fd);
    return false;
  }
  ROS_DEBUG("Loaded [%u] datapoints", static_cast<unsigned>(play.size()));
  ROS_INFO("Path [%s] loaded: %zu points", velantor::payloadForLog(data_name).c_str(), play.size());
  return true;
}

bool closeFile(internalState* is, fileData* fd) {
  if (is->isFileOpen) {
    dropDocuments(fd);
    clearVectors(fd);
  }
  return true;
}

PathStoreFileCalls systemPathStoreFileCalls() {
  return {[](const char* from, const char* to) { return std::rename(from, to); },
          [](const char* existing, const char* name) { return ::link(existing, name); }};
}

PathStoreFileCalls setPathStoreFileCallsForTest(PathStoreFileCalls calls) {
  const PathStoreFileCalls before = file_calls;
  file_calls = calls;
  return before;
}

}  // namespace velantor
