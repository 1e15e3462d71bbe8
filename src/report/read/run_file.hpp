// RUN.json: {"ended": "2026-12-19T03:05:46.677Z", ...}, written beside the benchmark's files by
// the run target and examples/compare/malvorine-turns when a run has ended (the turns script adds
// when it "started", in the same form), with the conditions
// recorded when it started: "load_average" (a number or null), "affinity" (the processors
// allowed, or null), "governor" and "huge_pages" (a name, or null for none) and "schedule" (a
// name; "complete" for the 55-run schedule, format/schedule.hpp's names), each of them
// optional. It is read before the benchmark's files: the runs are checked against its schedule.
#pragma once

#include <string>

#include "report/run_folder.hpp"

namespace report {

// Reads RUN.json's text into the folder; an empty message on success. A condition of the wrong
// kind refuses the folder, as a bad end time does, and so does a schedule no name of the
// benchmark's; the other keys are passed over.
std::string ReadRunFile(const std::string& text, RunFolder& folder);
// Seconds since 1970 of a UTC time "YYYY-MM-DDTHH:MM:SS[.fff]Z"; NaN when it is not one.
double UtcSeconds(const std::string& text);

}  // namespace report
