// Finding run folders among the command line's arguments: run folders, and folders of run folders
// (a series of one machine, or a fleet). Reads only; never writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/report.hpp"

namespace report {

// What tells one file or folder from every other: its device and inode (on Windows its volume's
// serial number and its file index), whatever path reaches it.
struct FileIdentity {
  std::uint64_t Device = 0, Inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// A file an output (--chart, --html) would be written over, and the folder read that holds it as
// one of its files, or is it: the report never writes over what it reads, by any path.
struct WatchedOutput {
  FileIdentity Identity;
  std::string Holder;   // the folder read, as shown; empty when no file read is the output
  bool Itself = false;  // the output is that folder itself
};

struct Reading {
  std::vector<RunFolder> Folders;
  std::vector<Refusal> Refused;
  // Set before reading: the outputs that exist already. Every file opened and every folder read
  // is compared with them.
  std::vector<WatchedOutput> Outputs;
  // Every folder read, by its identity, with the path it was first read by: a folder named twice,
  // or reached again through a link, is read once.
  std::map<FileIdentity, std::string> Seen;
};

// Reads every argument: a run folder, or a folder whose subfolders are run folders (read in the
// order of the subfolders' names). Refused folders are listed with their reason, and so is a
// folder read already (by another argument, or through a link), which is passed over.
// Arguments are bytes on Linux and UTF-8 on Windows; the paths shown are ShownText of them.
void ReadArguments(const std::vector<std::string>& arguments, Reading& reading);

// The identity of the file or folder at a path, links followed; none when the system cannot
// tell it (nothing there, no permission).
std::optional<FileIdentity> IdentityOf(const std::string& bytes);

// A path from its bytes (UTF-8 on Windows, where the system's paths are wide), and back.
std::filesystem::path PathOf(const std::string& bytes);
std::string PathBytes(const std::filesystem::path& path);

}  // namespace report
