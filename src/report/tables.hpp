// The tables and detail lines that the text and the Markdown output lay out alike.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/analysis.hpp"

namespace report {

using Row = std::vector<std::string>;

struct Table {
  Row Headers;
  std::vector<bool> Numeric;  // right-aligned in text, and in Markdown
  std::vector<Row> Rows;
};

Table FolderTable(const Report& report);
Table ComparisonTable(const Report& report);
Table LoopCountTable(const Summary& summary);
// The detail of one folder, as label and text pairs.
std::vector<std::pair<std::string, std::string>> Detail(const Report& report, std::size_t i);
// MACHINE.json in a line: host, processor, processors, memory, system, pages, THP, governor.
std::string MachineLine(const MachineFile& machine);
// Whether the report shows each folder in detail (a few folders) or the fleet's table alone.
bool ShowDetail(const Report& report);
// A p-value: four decimals, or two significant digits in exponent form below 0.0001.
std::string PrintPValue(double p);

}  // namespace report
