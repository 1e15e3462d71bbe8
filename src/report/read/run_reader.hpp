// Reading the files of one run folder: the benchmark's OUTPUT.DAT and PLOT_DATA.DAT, checked
// against the schedule and against each other, and INPUT.DAT and MACHINE.json when present.
#pragma once

#include <string>
#include <string_view>

#include "report/run_folder.hpp"

namespace report {

// Reads a run folder from the texts of its files (hasInput, hasMachine: whether those exist).
// Returns an empty message on success, else one line that names the file, and the line of it
// where it can ("OUTPUT.DAT line 20: ..."); a MACHINE.json it cannot read is said in
// folder.MachineProblem and costs the description alone. The runs are checked against the
// schedule folder.Conditions.Schedule names (RUN.json's, read first; a name ReadSchedule takes),
// the complete one when it names none, and each run's pass is the schedule's.
std::string ParseRunFolder(std::string_view output, std::string_view plot, bool hasInput,
                           std::string_view input, bool hasMachine, std::string_view machine,
                           RunFolder& folder);

}  // namespace report
