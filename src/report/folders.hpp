// Finding run folders among the command line's arguments: run folders, and folders of run folders
// (a series of one machine, or a fleet). Reads only; never writes.
#pragma once

#include <string>
#include <vector>

#include "report/run_folder.hpp"

namespace report {

// One refused folder: a line naming the folder, the file, the line and what is wrong.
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
void ReadArguments(const std::vector<std::string>& arguments, Reading& reading);

}  // namespace report
