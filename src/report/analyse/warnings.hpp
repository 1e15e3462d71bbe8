// What stands against a comparison's verdict (not measured in turns, a drift, too few runs,
// other machines or schedules), worked out once into the model so that every output shows it
// beside the verdict; and the one name each series goes by in them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/report.hpp"

namespace report {

// The series' name: the baseline's argument; the argument that named it alone (a run folder or
// a series' folder, as given); its one run's folder; the node's folder in a fleet of series; the
// folder that holds all its runs; else its machine's name.
std::string SideName(const Report& report, std::size_t series);
// The warnings of one comparison, in the order of Caution; the sides named by Series::Name.
std::vector<Warning> ComparisonWarnings(const Report& report, std::size_t comparison);
// Names every series and gives every comparison its warnings (Analyze, after the turns).
void AddNamesAndWarnings(Report& report);

}  // namespace report
