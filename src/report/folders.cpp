// Finding run folders: a folder named on the command line is a run folder, or a folder of run
// folders (a series or a fleet), read in the order of its subfolders' names. Reads only; never
// writes. Whatever the system refuses is said in its own words, for the folder it concerns.
#include "report/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "report/run_files.hpp"
#include "report/series_order.hpp"
#include "report/shown_text.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace report {
namespace {

namespace fs = std::filesystem;

// No run writes more than a few tens of kilobytes; anything far larger is not a run's file. A
// machine's description is some hundreds of bytes.
constexpr long long LargestFile = 4 << 20;
constexpr long long LargestMachineFile = 64 << 10;

// The whole file, opened once: an empty message when read, else a message naming it. A file
// that is not there is `exists` false, and an error only when `required`.
std::string ReadWhole(const fs::path& folder, const char* name, bool required, bool& exists,
                      std::string& text) {
  const fs::path path = folder / name;
  const std::string cannot = std::string(name) + " cannot be read: ";
  exists = true;
#ifdef _WIN32
  const int file = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  // Not blocked by a FIFO of that name: it is refused below as no file.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#endif
  if (file < 0) {
    const int error = errno;
    if (error == ENOENT) {
      exists = false;
      return required ? std::string(name) + " is missing" : std::string();
    }
    // Windows refuses to open a folder as a file with EACCES.
    std::error_code ignored;
    const fs::file_status status = fs::status(path, ignored);
    if (fs::exists(status) && !fs::is_regular_file(status))
      return std::string(name) + " is not a file";
    return cannot + std::strerror(error);
  }
  std::string message;
#ifdef _WIN32
  struct _stat64 info;
  const bool stated = _fstat64(file, &info) == 0;
#else
  struct stat info;
  const bool stated = ::fstat(file, &info) == 0;
#endif
  const long long largest = std::strcmp(name, "MACHINE.json") == 0 ? LargestMachineFile
                                                                   : LargestFile;
  if (!stated) {
    message = cannot + std::strerror(errno);
  } else if ((info.st_mode & S_IFMT) != S_IFREG) {
    message = std::string(name) + " is not a file";
  } else if (static_cast<long long>(info.st_size) > largest) {
    message = std::string(name) + " is " + std::to_string(info.st_size) + " bytes, " +
              (largest == LargestFile ? "more than any run writes"
                                      : "more than a machine's description");
  } else {
    // Read to the end (the file may have grown since: one byte more is asked for than it had),
    // and never past the bound.
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
      if (got == text.size()) text.resize(text.size() * 2);
#ifdef _WIN32
      const int n = _read(file, text.data() + got, static_cast<unsigned>(text.size() - got));
#else
      const ssize_t n = ::read(file, text.data() + got, text.size() - got);
#endif
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        message = cannot + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      const bool shortRead = static_cast<std::size_t>(n) < text.size() - got;
      got += static_cast<std::size_t>(n);
      // A regular file reads short only at its end: no second call to find it.
      if (shortRead) break;
      if (static_cast<long long>(got) > largest) {
        message = std::string(name) + " grows while it is read";
        break;
      }
    }
    text.resize(got);
  }
#ifdef _WIN32
  _close(file);
#else
  ::close(file);
#endif
  return message;
}

void ReadOneFolder(const fs::path& path, const std::string& shown, const std::string& node,
                   Reading& reading) {
  std::string texts[5];
  bool exists[5];
  const char* names[5] = {"OUTPUT.DAT", "PLOT_DATA.DAT", "INPUT.DAT", "MACHINE.json",
                          "RUN.json"};
  std::string machineProblem;
  for (int i = 0; i < 5; ++i) {
    std::string error = ReadWhole(path, names[i], i < 2, exists[i], texts[i]);
    if (i == 3 && !error.empty()) {  // the description alone is lost
      machineProblem = error + "; the machine is not described";
      exists[3] = false;
    } else if (!error.empty()) {
      reading.Refused.push_back({shown, shown + ": " + error});
      return;
    }
  }
  RunFolder folder;
  folder.Path = shown;
  folder.Node = node;
  std::string error = ParseRunFolder(texts[0], texts[1], exists[2], texts[2], exists[3],
                                     texts[3], folder);
  if (error.empty() && exists[4]) error = ReadRunFile(texts[4], folder);
  if (!error.empty()) {
    reading.Refused.push_back({shown, shown + ": " + error});
    return;
  }
  if (!machineProblem.empty()) folder.MachineProblem = machineProblem;
  if (!folder.MachineProblem.empty())
    reading.Refused.push_back({shown, shown + ": " + folder.MachineProblem});
  // Without MACHINE.json: the node's folder names the machine in a fleet of series, else the
  // folder itself.
  const std::string own =
      ShownText(PathBytes(node.empty() ? path.filename() : path.parent_path().filename()));
  folder.Name = folder.Machine.Host.empty() ? own : folder.Machine.Host;
  if (folder.Name.empty()) folder.Name = shown;
  // When its last record was written: the run's end where RUN.json does not tell it.
  std::error_code error_time;
  const auto written = fs::last_write_time(path / "OUTPUT.DAT", error_time);
  if (!error_time)
    folder.Written = std::chrono::duration<double>(
                       std::chrono::file_clock::to_sys(written).time_since_epoch())
                       .count();
  reading.Folders.push_back(std::move(folder));
}

// Whether the folder holds an entry of a run's own files (a link that leads nowhere included:
// the folder is a run folder whose file cannot be read, and says so).
bool IsRunFolder(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path / "OUTPUT.DAT", error)) ||
         fs::exists(fs::symlink_status(path / "PLOT_DATA.DAT", error));
}

// Names in order, numbers by their value (runs 1 to 10 of a series), other names as bytes.
bool NameBefore(const std::string& a, const std::string& b) {
  auto number = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (number(a) && number(b) && a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// A subfolder, or a link that leads to no folder, with what the system says of it.
struct Member {
  std::string Name;  // bytes (UTF-8 on Windows)
  std::string Problem;
};

// The subfolders' names in order; an error message when the folder cannot be listed. Plain
// files (a batch script, the scheduler's logs) are not runs and are passed over; a link that
// leads to no folder is a member that says why.
std::string Subfolders(const fs::path& path, std::vector<Member>& members) {
  std::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    std::error_code entry, followed;
    const std::string name = PathBytes(it->path().filename());
    if (it->is_directory(entry)) {
      members.push_back({name, {}});
    } else if (it->is_symlink(entry) && !fs::exists(fs::status(it->path(), followed)) &&
               followed) {
      members.push_back({name, "cannot be read: " + followed.message() +
                                   (followed == std::errc::no_such_file_or_directory
                                        ? " (a link to nothing)"
                                        : "")});
    }
  }
  if (error) return "cannot be listed: " + error.message();
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return NameBefore(a.Name, b.Name); });
  return {};
}

}  // namespace

fs::path PathOf(const std::string& bytes) {
#ifdef _WIN32
  return fs::path(std::u8string(bytes.begin(), bytes.end()));
#else
  return fs::path(bytes);
#endif
}

std::string PathBytes(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

void ReadArguments(const std::vector<std::string>& arguments, Reading& reading) {
  auto refuse = [&](const std::string& shown, const std::string& why) {
    reading.Refused.push_back({shown, shown + ": " + why});
  };
  for (const std::string& argument : arguments) {
    const fs::path path = PathOf(argument);
    const std::string shown = ShownText(argument);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
      const bool missing = !error || error == std::errc::no_such_file_or_directory;
      refuse(shown, missing ? "no such folder" : "cannot be read: " + error.message());
      continue;
    }
    if (!fs::is_directory(status)) {
      refuse(shown, "not a folder");
      continue;
    }
    if (IsRunFolder(path)) {
      ReadOneFolder(path, shown, "", reading);
      continue;
    }
    // A series or a fleet: every subfolder is a run folder, or (a fleet of series,
    // <fleet>/<host>/<k>/) a node's folder of run folders.
    std::vector<Member> members;
    if (std::string listed = Subfolders(path, members); !listed.empty()) {
      refuse(shown, listed);
      continue;
    }
    if (members.empty()) {
      refuse(shown, "OUTPUT.DAT is missing, and there is no run folder in it");
      continue;
    }
    for (const Member& member : members) {
      const fs::path memberPath = path / PathOf(member.Name);
      const std::string memberShown = ShownText(PathBytes(memberPath));
      if (!member.Problem.empty()) {
        refuse(memberShown, member.Problem);
        continue;
      }
      std::vector<Member> runs;
      if (IsRunFolder(memberPath) || !Subfolders(memberPath, runs).empty() || runs.empty()) {
        ReadOneFolder(memberPath, memberShown, "", reading);
        continue;
      }
      for (const Member& run : runs) {
        const fs::path runPath = memberPath / PathOf(run.Name);
        const std::string runShown = ShownText(PathBytes(runPath));
        if (run.Problem.empty())
          ReadOneFolder(runPath, runShown, memberShown, reading);
        else
          refuse(runShown, run.Problem);
      }
    }
  }
}

}  // namespace report
