// Reading the files of one run folder: the benchmark's OUTPUT.DAT and PLOT_DATA.DAT, checked
// against the schedule and against each other, and INPUT.DAT and MACHINE.json when present.
#pragma once

#include <string>
#include <string_view>

#include "report/run_folder.hpp"

namespace report {

// Reads a run folder from the texts of its files (hasInput, hasMachine: whether those exist).
// Returns an empty message on success. direct: OUTPUT.DAT is read straight from its text, and
// split into records only when that reading stops (for the message); false: always split. The
// two read alike, byte for byte; the fuzzing holds them to it.
std::string ParseRunFolder(std::string_view output, std::string_view plot, bool hasInput,
                           std::string_view input, bool hasMachine, std::string_view machine,
                           RunFolder& folder, bool direct = true);

}  // namespace report
