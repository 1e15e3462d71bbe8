// Finding run folders: a folder named on the command line is a run folder, or a folder of run
// folders (a series or a fleet), read in the order of its subfolders' names. Reads only; never
// writes. Whatever the system refuses is said in its own words, for the folder it concerns.
#include "report/read/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "report/read/run_file.hpp"
#include "report/read/run_reader.hpp"
#include "report/shown_text.hpp"

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace report {
namespace {

namespace fs = std::filesystem;

// No run writes more than a few tens of kilobytes; anything far larger is not a run's file. A
// machine's description is some hundreds of bytes.
constexpr long long LargestFile = 4 << 20;
constexpr long long LargestMachineFile = 64 << 10;

// The files of a run folder, in the order they are read; the first two are required.
constexpr int FileCount = 5;
constexpr const char* FileNames[FileCount] = {"OUTPUT.DAT", "PLOT_DATA.DAT", "INPUT.DAT",
                                              "MACHINE.json", "RUN.json"};
constexpr int MachineSlot = 3, RunSlot = 4;

// A folder whose files are opened. On Windows its whole path. Elsewhere its path below a
// descriptor of the folder named on the command line: each of a fleet's files is looked up
// from the fleet's folder, not from the root.
struct Place {
#ifdef _WIN32
  fs::path Path;
#else
  int Base = AT_FDCWD;
  std::string Under;  // the folder below Base, with a '/' at its end; empty for Base itself
  std::string File;   // Under and a file's name, kept from call to call
  const char* At(const char* name) {
    File.assign(Under).append(name);
    return File.c_str();
  }
#endif
};

// The folder `name` inside `folder`.
Place Below(const Place& folder, const std::string& name) {
#ifdef _WIN32
  return {folder.Path / PathOf(name)};
#else
  return {folder.Base, folder.Under + name + '/', {}};
#endif
}

// A path named on the command line, as a place.
Place PlaceOf(const std::string& argument) {
#ifdef _WIN32
  return {PathOf(argument)};
#else
  return {AT_FDCWD, argument + '/', {}};
#endif
}

// A folder's path and an entry's name in it, as PathBytes(PathOf(folder) / PathOf(name)) gives
// them.
std::string Joined(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  return PathBytes(PathOf(folder) / PathOf(name));
#else
  return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
#endif
}

// Opens a file of the folder for reading; -1 with errno when it cannot. Not blocked by a FIFO of
// that name: it is refused as no file once open.
int OpenIn(Place& place, const char* name) {
#ifdef _WIN32
  return _wopen((place.Path / name).c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::openat(place.Base, place.At(name), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#endif
}

// Whether the entry is there but, followed, no regular file (a folder, a device). Windows
// refuses to open a folder as a file with EACCES.
bool ThereButNoFile(Place& place, const char* name) {
#ifdef _WIN32
  std::error_code ignored;
  const fs::file_status status = fs::status(place.Path / name, ignored);
  return fs::exists(status) && !fs::is_regular_file(status);
#else
  struct stat info;
  if (::fstatat(place.Base, place.At(name), &info, 0) != 0) return errno == EOVERFLOW;
  return !S_ISREG(info.st_mode);
#endif
}

// Whether the folder holds an entry of that name (a link that leads nowhere included).
bool HasEntry(Place& place, const char* name) {
#ifdef _WIN32
  std::error_code error;
  return fs::exists(fs::symlink_status(place.Path / name, error));
#else
  struct stat info;
  return ::fstatat(place.Base, place.At(name), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno == EOVERFLOW;
#endif
}

#ifdef _WIN32
// A handle's identity: its volume's serial number and its file index.
std::optional<FileIdentity> HandleIdentity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
    return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// A path's identity, links followed. No access is asked: a folder opens as well as a file.
std::optional<FileIdentity> PathIdentity(const fs::path& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = HandleIdentity(handle);
  CloseHandle(handle);
  return identity;
}
#else
FileIdentity StatIdentity(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}
#endif

// The identity of a file opened for reading.
std::optional<FileIdentity> OpenedIdentity(int file) {
#ifdef _WIN32
  return HandleIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(file)));
#else
  struct stat info;
  if (::fstat(file, &info) != 0) return std::nullopt;
  return StatIdentity(info);
#endif
}

// The identity of the folder a place is, links followed.
std::optional<FileIdentity> FolderIdentity(Place& place) {
#ifdef _WIN32
  return PathIdentity(place.Path);
#else
  struct stat info;
  if (::fstatat(place.Base, place.Under.empty() ? "." : place.Under.c_str(), &info, 0) != 0)
    return std::nullopt;
  return StatIdentity(info);
#endif
}

// The files of one run folder, read one after the other into one buffer that is kept from
// folder to folder: no allocation for a file once the buffer has grown to a folder's size.
struct FolderFiles {
  std::string Buffer;  // only grows
  std::size_t Used = 0;
  std::size_t Start[FileCount] = {}, Size[FileCount] = {};
  bool Exists[FileCount] = {};
  double Written = NAN;  // OUTPUT.DAT's last write, from its descriptor
  // The outputs that exist (Reading::Outputs): each file opened is compared with them, and
  // Output is the one the file last opened is, or -1. Nothing is asked when there are none.
  const std::vector<WatchedOutput>* Outputs = nullptr;
  int Output = -1;
  std::string_view Text(int slot) const { return {Buffer.data() + Start[slot], Size[slot]}; }
};

// Whether the file opened is one of the outputs: Output says which.
void CompareWithOutputs(int file, FolderFiles& files) {
  if (files.Outputs == nullptr || files.Outputs->empty()) return;
  const std::optional<FileIdentity> identity = OpenedIdentity(file);
  if (!identity) return;
  for (std::size_t k = 0; k < files.Outputs->size(); ++k)
    if ((*files.Outputs)[k].Identity == *identity) files.Output = static_cast<int>(k);
}

std::string CannotRead(const char* name, int error) {
  return std::string(name) + " cannot be read: " + std::strerror(error);
}

// What makes an opened entry no run's file, from what the system says of it: empty when it is
// a regular file within the bound.
std::string StatedProblem(const char* name, bool regular, long long size, long long largest) {
  if (!regular) return std::string(name) + " is not a file";
  if (size > largest)
    return std::string(name) + " is " + std::to_string(size) + " bytes, " +
           (largest == LargestFile ? "more than any run writes"
                                   : "more than a machine's description");
  return {};
}

long long LargestOf(int slot) { return slot == MachineSlot ? LargestMachineFile : LargestFile; }

#ifndef _WIN32
// Reads the whole of a file opened in the folder without asking first what it is: pread from
// its start, which a pipe or a terminal refuses (ESPIPE) and a folder too (EISDIR). Only a read
// that fails, finds nothing or passes the bound asks (fstat) what was opened, to say it as the
// stated read does. A regular file reads short only at its end: no second call to find it.
std::string ReadUnstated(int file, int slot, FolderFiles& files) {
  const char* name = FileNames[slot];
  const std::size_t bound = static_cast<std::size_t>(LargestOf(slot)) + 1;
  constexpr std::size_t Chunk = 64 << 10;
  std::size_t got = 0;
  int error = 0;
  for (;;) {
    if (files.Buffer.size() < files.Used + got + Chunk)
      files.Buffer.resize(std::max(2 * files.Buffer.size(), files.Used + got + Chunk));
    const std::size_t room = std::min(files.Buffer.size() - files.Used - got, bound - got);
    const ssize_t n = ::pread(file, files.Buffer.data() + files.Used + got, room,
                              static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < room || got == bound) break;
  }
  if (error == 0 && got > 0 && got < bound) {
    files.Size[slot] = got;
    files.Used += got;
    return {};
  }
  struct stat info;
  if (::fstat(file, &info) != 0) return CannotRead(name, errno);
  std::string problem = StatedProblem(name, S_ISREG(info.st_mode),
                                      static_cast<long long>(info.st_size), LargestOf(slot));
  if (!problem.empty()) return problem;
  if (error) return CannotRead(name, error);
  if (got == bound) return std::string(name) + " grows while it is read";
  return {};  // an empty file
}
#endif

// Reads the whole file, opened once (`file` is its descriptor when it is open already, else -1):
// an empty message when read, else a message naming it. A file that is not there does not
// exist, and is an error only when `required`. OUTPUT.DAT is asked what it is first: its last
// write is the run's end where RUN.json does not tell it.
std::string ReadWhole(Place& place, int slot, bool required, int file, FolderFiles& files) {
  const char* name = FileNames[slot];
  files.Exists[slot] = true;
  files.Start[slot] = files.Used;
  files.Size[slot] = 0;
  if (file < 0) file = OpenIn(place, name);
  if (file < 0) {
    const int error = errno;
    if (error == ENOENT) {
      files.Exists[slot] = false;
      return required ? std::string(name) + " is missing" : std::string();
    }
    if (ThereButNoFile(place, name)) return std::string(name) + " is not a file";
    return CannotRead(name, error);
  }
  CompareWithOutputs(file, files);
  std::string message;
#ifdef _WIN32
  struct _stat64 info;
  const bool stated = _fstat64(file, &info) == 0;
#else
  if (slot != 0) {
    message = ReadUnstated(file, slot, files);
    ::close(file);
    return message;
  }
  struct stat info;
  const bool stated = ::fstat(file, &info) == 0;
#endif
  const long long largest = LargestOf(slot);
  if (!stated) {
    message = CannotRead(name, errno);
  } else if (message = StatedProblem(name, (info.st_mode & S_IFMT) == S_IFREG,
                                     static_cast<long long>(info.st_size), largest);
             message.empty()) {
#ifndef _WIN32
    // When its last record was written, as std::filesystem's clock counts it: nanoseconds.
    if (slot == 0 && info.st_mtim.tv_sec < 9223372036)
      files.Written = static_cast<double>(info.st_mtim.tv_sec * 1000000000LL +
                                          info.st_mtim.tv_nsec) /
                      1e9;
#endif
    // Read to the end (the file may have grown since: one byte more is asked for than it had),
    // and never past the bound.
    std::size_t room = static_cast<std::size_t>(info.st_size) + 1;
    std::size_t got = 0;
    for (;;) {
      if (got == room) room *= 2;
      if (files.Buffer.size() < files.Used + room) files.Buffer.resize(files.Used + room);
      char* at = files.Buffer.data() + files.Used + got;
#ifdef _WIN32
      const int n = _read(file, at, static_cast<unsigned>(room - got));
#else
      const ssize_t n = ::read(file, at, room - got);
#endif
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        message = CannotRead(name, errno);
        break;
      }
      if (n == 0) break;
      const bool shortRead = static_cast<std::size_t>(n) < room - got;
      got += static_cast<std::size_t>(n);
      // A regular file reads short only at its end: no second call to find it.
      if (shortRead) break;
      if (static_cast<long long>(got) > largest) {
        message = std::string(name) + " grows while it is read";
        break;
      }
    }
    files.Size[slot] = got;
    files.Used += got;
  }
#ifdef _WIN32
  _close(file);
#else
  ::close(file);
#endif
  return message;
}

// Reads a run folder. `output`: OUTPUT.DAT's descriptor when it is open already, else -1.
// `own`: the name of the folder that names the machine without MACHINE.json.
void ReadOneFolder(Place& place, const std::string& shown, const std::string& node,
                   const std::string& own, int output, Reading& reading, FolderFiles& files) {
  files.Used = 0;
  files.Written = NAN;
  std::string machineProblem;
  for (int i = 0; i < FileCount; ++i) {
    std::string error = ReadWhole(place, i, i < 2, i == 0 ? output : -1, files);
    if (files.Output >= 0) {
      if (WatchedOutput& written = reading.Outputs[files.Output]; written.Holder.empty())
        written.Holder = shown;
      files.Output = -1;
    }
    if (i == MachineSlot && !error.empty()) {  // the description alone is lost
      machineProblem = error + "; the machine is not described";
      files.Exists[MachineSlot] = false;
    } else if (!error.empty()) {
      reading.Refused.push_back({shown, shown + ": " + error});
      return;
    }
  }
  RunFolder folder;
  folder.Path = shown;
  folder.Node = node;
  // RUN.json first: the schedule it names is the one the runs are checked against.
  std::string error;
  if (files.Exists[RunSlot]) error = ReadRunFile(std::string(files.Text(RunSlot)), folder);
  if (error.empty())
    error = ParseRunFolder(files.Text(0), files.Text(1), files.Exists[2], files.Text(2),
                           files.Exists[MachineSlot], files.Text(MachineSlot), folder);
  if (!error.empty()) {
    reading.Refused.push_back({shown, shown + ": " + error});
    return;
  }
  if (!machineProblem.empty()) folder.MachineProblem = machineProblem;
  if (!folder.MachineProblem.empty())
    reading.Refused.push_back({shown, shown + ": " + folder.MachineProblem});
  // Without MACHINE.json: the node's folder names the machine in a fleet of series, else the
  // folder itself.
  folder.Name = folder.Machine.Host.empty() ? ShownText(own) : folder.Machine.Host;
  if (folder.Name.empty()) folder.Name = shown;
  // When its last record was written: the run's end where RUN.json does not tell it.
#ifdef _WIN32
  std::error_code error_time;
  const auto written = fs::last_write_time(place.Path / "OUTPUT.DAT", error_time);
  if (!error_time)
    folder.Written = std::chrono::duration<double>(
                       std::chrono::file_clock::to_sys(written).time_since_epoch())
                       .count();
#else
  folder.Written = files.Written;
#endif
  reading.Folders.push_back(std::move(folder));
}

// Whether the folder holds an entry of a run's own files (a link that leads nowhere included:
// the folder is a run folder whose file cannot be read, and says so).
bool IsRunFolder(Place& place) {
  return HasEntry(place, "OUTPUT.DAT") || HasEntry(place, "PLOT_DATA.DAT");
}

// A subfolder, or a link that leads to no folder, with what the system says of it.
struct Member {
  std::string Name;  // bytes (UTF-8 on Windows)
  std::string Problem;
};

// What a link that leads to no folder says: the system's reason for not following it.
std::string LinkProblem(const std::error_code& followed) {
  return "cannot be read: " + followed.message() +
         (followed == std::errc::no_such_file_or_directory ? " (a link to nothing)" : "");
}

// The subfolders' names in order; an error message when the folder cannot be listed. Plain
// files (a batch script, the scheduler's logs) are not runs and are passed over; a link that
// leads to no folder is a member that says why.
std::string Subfolders(Place& place, std::vector<Member>& members) {
#ifdef _WIN32
  std::error_code error;
  for (fs::directory_iterator it(place.Path, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry, followed;
    const std::string name = PathBytes(it->path().filename());
    if (it->is_directory(entry)) {
      members.push_back({name, {}});
    } else if (it->is_symlink(entry) && !fs::exists(fs::status(it->path(), followed)) &&
               followed) {
      members.push_back({name, LinkProblem(followed)});
    }
  }
  if (error) return "cannot be listed: " + error.message();
#else
  // The entries' types from the listing itself; a link (or a type the listing does not tell)
  // is followed.
  const int listed = ::openat(place.Base, place.Under.empty() ? "." : place.Under.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listed < 0 ? nullptr : ::fdopendir(listed);
  if (folder == nullptr) {
    const std::error_code error(errno, std::generic_category());
    if (listed >= 0) ::close(listed);
    return "cannot be listed: " + error.message();
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    if (entry->d_type == DT_DIR) {
      members.push_back({name, {}});
      continue;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    struct stat info;
    if (::fstatat(::dirfd(folder), name, &info, 0) == 0) {
      if (S_ISDIR(info.st_mode)) members.push_back({name, {}});
      continue;
    }
    const int followed = errno;
    if (followed == EOVERFLOW) continue;
    if (entry->d_type == DT_UNKNOWN &&
        (::fstatat(::dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
         !S_ISLNK(info.st_mode)))
      continue;
    members.push_back({name, LinkProblem(std::error_code(followed, std::generic_category()))});
  }
  ::closedir(folder);
  if (error)
    return "cannot be listed: " + std::error_code(error, std::generic_category()).message();
#endif
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return NameBefore(a.Name, b.Name); });
  return {};
}

// A descriptor of a fleet's folder, closed when done with; without one, the fleet's files are
// opened by their paths from the working folder.
struct FleetFolder {
  Place Folder;
#ifndef _WIN32
  ~FleetFolder() {
    if (Folder.Base != AT_FDCWD) ::close(Folder.Base);
  }
#endif
};

void OpenFleet(const std::string& argument, FleetFolder& fleet) {
  fleet.Folder = PlaceOf(argument);
#ifndef _WIN32
#ifdef O_PATH
  const int descriptor = ::open(argument.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  const int descriptor = ::open(argument.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (descriptor >= 0) fleet.Folder = {descriptor, {}, {}};
#endif
}

// Whether the folder was read already (named twice, or reached again through a link): the
// repeat is named beside the path it was first read by, and passed over. A folder seen the first
// time is kept by its identity and compared with the outputs. A folder whose identity the system
// does not tell is read.
bool ReadAlready(Place& place, const std::string& shown, Reading& reading) {
  const std::optional<FileIdentity> identity = FolderIdentity(place);
  if (!identity) return false;
  const auto [seen, first] = reading.Seen.emplace(*identity, shown);
  if (!first) {
    reading.Refused.push_back({shown, shown + ": the same folder as " + seen->second +
                                          "; read once"});
    return true;
  }
  for (WatchedOutput& output : reading.Outputs)
    if (output.Identity == *identity && output.Holder.empty()) {
      output.Holder = shown;
      output.Itself = true;
    }
  return false;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& bytes) {
#ifdef _WIN32
  return PathIdentity(PathOf(bytes));
#else
  struct stat info;
  if (::stat(bytes.c_str(), &info) != 0) return std::nullopt;
  return StatIdentity(info);
#endif
}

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
  FolderFiles files;
  files.Outputs = &reading.Outputs;
  std::size_t set = 0;
  for (const std::string& argument : arguments) {
    ++set;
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
    Place place = PlaceOf(argument);
    if (ReadAlready(place, shown, reading)) continue;
    if (IsRunFolder(place)) {
      ReadOneFolder(place, shown, "", PathBytes(path.filename()), -1, reading, files);
      continue;
    }
    // A series or a fleet: every subfolder is a run folder, or (a fleet of series,
    // <fleet>/<host>/<k>/) a node's folder of run folders.
    FleetFolder fleet;
    OpenFleet(argument, fleet);
    std::vector<Member> members;
    if (std::string listed = Subfolders(fleet.Folder, members); !listed.empty()) {
      refuse(shown, listed);
      continue;
    }
    if (members.empty()) {
      refuse(shown, "OUTPUT.DAT is missing, and there is no run folder in it");
      continue;
    }
    reading.Folders.reserve(reading.Folders.size() + members.size());
    const std::size_t first = reading.Folders.size();
    for (const Member& member : members) {
      const std::string memberPath = Joined(argument, member.Name);
      const std::string memberShown = ShownText(memberPath);
      if (!member.Problem.empty()) {
        refuse(memberShown, member.Problem);
        continue;
      }
      Place place = Below(fleet.Folder, member.Name);
      if (ReadAlready(place, memberShown, reading)) continue;
      // OUTPUT.DAT opens: a run folder, read on from the descriptor.
      if (const int output = OpenIn(place, "OUTPUT.DAT"); output >= 0) {
        ReadOneFolder(place, memberShown, "", member.Name, output, reading, files);
        continue;
      }
      std::vector<Member> runs;
      if (IsRunFolder(place) || !Subfolders(place, runs).empty() || runs.empty()) {
        ReadOneFolder(place, memberShown, "", member.Name, -1, reading, files);
        continue;
      }
      for (const Member& run : runs) {
        const std::string runShown = ShownText(Joined(memberPath, run.Name));
        if (!run.Problem.empty()) {
          refuse(runShown, run.Problem);
          continue;
        }
        Place runPlace = Below(place, run.Name);
        if (ReadAlready(runPlace, runShown, reading)) continue;
        ReadOneFolder(runPlace, runShown, memberShown, member.Name, -1, reading, files);
      }
    }
    for (std::size_t i = first; i < reading.Folders.size(); ++i) reading.Folders[i].Set = set;
  }
}

}  // namespace report
