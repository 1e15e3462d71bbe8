// The report's chart, a self-contained SVG. For a few folders, a panel each: the rate against
// the loop count, a point per run coloured by pass, each loop count's median as a line, the
// headline as a band of one MAD either side. For a fleet, a row per machine in headline order:
// the spread of its runs as a box (quartiles) with whiskers (extremes), outliers marked, a panel
// with its own rate axis for each matrix type. The baseline is framed; an interval wider than
// its axis is drawn to the frame, with a triangle on the frame where it goes on.
#pragma once

#include <string>

#include "report/report.hpp"

namespace report {

std::string RenderChart(const Report& report);

}  // namespace report
