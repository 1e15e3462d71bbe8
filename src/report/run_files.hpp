// Reading the files of one run folder: the benchmark's OUTPUT.DAT and PLOT_DATA.DAT, checked
// against the schedule and against each other, and INPUT.DAT and MACHINE.json when present.
#pragma once

#include <string>

#include "report/run_folder.hpp"

namespace report {

// Reads a run folder from the texts of its files (hasInput, hasMachine: whether those exist).
// Returns an empty message on success.
std::string ParseRunFolder(const std::string& output, const std::string& plot, bool hasInput,
                           const std::string& input, bool hasMachine, const std::string& machine,
                           RunFolder& folder);

}  // namespace report
