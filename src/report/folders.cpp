// Finding run folders: a folder named on the command line is a run folder, or a folder of run
// folders (a series or a fleet), read in the order of its subfolders' names. Reads only; never
// writes.
#include "report/folders.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "report/run_files.hpp"

namespace report {
namespace {

namespace fs = std::filesystem;

// No run writes more than a few tens of kilobytes; anything far larger is not a run's file.
constexpr std::uintmax_t LargestFile = 4u << 20;

// The whole file, or a message naming it.
std::string ReadWhole(const fs::path& folder, const char* name, bool required, bool& exists,
                      std::string& text) {
  const fs::path path = folder / name;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  exists = fs::exists(status);
  if (!exists) return required ? std::string(name) + " is missing" : std::string();
  if (!fs::is_regular_file(status)) return std::string(name) + " is not a file";
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::string(name) + " cannot be read: " + error.message();
  if (size > LargestFile)
    return std::string(name) + " is " + std::to_string(size) + " bytes, more than any run writes";
  std::ifstream in(path, std::ios::binary);
  text.assign(static_cast<std::size_t>(size), '\0');
  if (!in || !in.read(text.data(), static_cast<std::streamsize>(size)))
    return std::string(name) + " cannot be read";
  return {};
}

void ReadOneFolder(const fs::path& path, const std::string& shown, const std::string& node,
                   Reading& reading) {
  std::string texts[4];
  bool exists[4];
  const char* names[4] = {"OUTPUT.DAT", "PLOT_DATA.DAT", "INPUT.DAT", "MACHINE.json"};
  for (int i = 0; i < 4; ++i) {
    std::string error = ReadWhole(path, names[i], i < 2, exists[i], texts[i]);
    if (!error.empty()) {
      reading.Refused.push_back({shown, shown + ": " + error});
      return;
    }
  }
  RunFolder folder;
  folder.Path = shown;
  folder.Node = node;
  std::string error = ParseRunFolder(texts[0], texts[1], exists[2], texts[2], exists[3],
                                     texts[3], folder);
  if (!error.empty()) {
    reading.Refused.push_back({shown, shown + ": " + error});
    return;
  }
  // Without MACHINE.json: the node's folder names the machine in a fleet of series, else the
  // folder itself.
  const std::string own = node.empty() ? path.filename().string()
                                       : fs::path(node).filename().string();
  folder.Name = folder.Machine.Host.empty() ? own : folder.Machine.Host;
  if (folder.Name.empty()) folder.Name = shown;
  // The run ended when its last record was written.
  std::error_code error_time;
  const auto written = fs::last_write_time(path / "OUTPUT.DAT", error_time);
  if (!error_time)
    folder.Ended = std::chrono::duration<double>(
                       std::chrono::file_clock::to_sys(written).time_since_epoch())
                       .count();
  reading.Folders.push_back(std::move(folder));
}

bool IsRunFolder(const fs::path& path) {
  std::error_code error;
  return fs::exists(path / "OUTPUT.DAT", error) || fs::exists(path / "PLOT_DATA.DAT", error);
}

// Names in order, numbers by their value (runs 1 to 10 of a series), other names as bytes.
bool NameBefore(const std::string& a, const std::string& b) {
  auto number = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (number(a) && number(b) && a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The subfolders' names in order; an error message when the folder cannot be listed.
std::string Subfolders(const fs::path& path, std::vector<std::string>& members) {
  std::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error)) members.push_back(it->path().filename().string());
  if (error) return "cannot be listed: " + error.message();
  std::sort(members.begin(), members.end(), NameBefore);
  return {};
}

}  // namespace

void ReadArguments(const std::vector<std::string>& arguments, Reading& reading) {
  for (const std::string& argument : arguments) {
    const fs::path path(argument);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
      reading.Refused.push_back({argument, argument + ": no such folder"});
      continue;
    }
    if (!fs::is_directory(status)) {
      reading.Refused.push_back({argument, argument + ": not a folder"});
      continue;
    }
    if (IsRunFolder(path)) {
      ReadOneFolder(path, argument, "", reading);
      continue;
    }
    // A series or a fleet: every subfolder is a run folder, or (a fleet of series,
    // <fleet>/<host>/<k>/) a node's folder of run folders. Plain files beside them (a batch
    // script, the scheduler's logs) are not runs and are passed over.
    std::vector<std::string> members;
    if (std::string listed = Subfolders(path, members); !listed.empty()) {
      reading.Refused.push_back({argument, argument + ": " + listed});
      continue;
    }
    if (members.empty()) {
      reading.Refused.push_back(
          {argument, argument + ": OUTPUT.DAT is missing, and there is no run folder in it"});
      continue;
    }
    for (const std::string& member : members) {
      const fs::path memberPath = path / member;
      std::vector<std::string> runs;
      if (IsRunFolder(memberPath) || !Subfolders(memberPath, runs).empty() || runs.empty()) {
        ReadOneFolder(memberPath, memberPath.string(), "", reading);
        continue;
      }
      for (const std::string& run : runs)
        ReadOneFolder(memberPath / run, (memberPath / run).string(), memberPath.string(),
                      reading);
    }
  }
}

}  // namespace report
