// RUN.json: {"ended": "2026-12-19T03:05:46.677Z", ...}, written beside the benchmark's files by
// the run target and examples/compare/malvorine-turns when a run has ended.
#pragma once

#include <string>

#include "report/run_folder.hpp"

namespace report {

// Reads RUN.json's text into the folder; an empty message on success. The other keys are passed
// over.
std::string ReadRunFile(const std::string& text, RunFolder& folder);
// Seconds since 1970 of a UTC time "YYYY-MM-DDTHH:MM:SS[.fff]Z"; NaN when it is not one.
double UtcSeconds(const std::string& text);

}  // namespace report
