// Finding run folders among the command line's arguments: run folders, and folders of run folders
// (a series of one machine, or a fleet). Reads only; never writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "report/run_folder.hpp"

namespace report {

// One line about a folder: why it was refused (naming the file, the line and what is wrong), or
// what of it was passed over while its runs were read (a strange MACHINE.json).
struct Refusal {
  std::string Path;
  std::string Message;
};

struct Reading {
  std::vector<RunFolder> Folders;
  std::vector<Refusal> Refused;
};

// Reads every argument: a run folder, or a folder whose subfolders are run folders (read in the
// order of the subfolders' names). Refused folders are listed with their reason.
// Arguments are bytes on Linux and UTF-8 on Windows; the paths shown are ShownText of them.
void ReadArguments(const std::vector<std::string>& arguments, Reading& reading);

// A path from its bytes (UTF-8 on Windows, where the system's paths are wide), and back.
std::filesystem::path PathOf(const std::string& bytes);
std::string PathBytes(const std::filesystem::path& path);

}  // namespace report
