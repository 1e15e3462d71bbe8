// The tables and detail lines that the text and the Markdown output lay out alike.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/report.hpp"

namespace report {

using Row = std::vector<std::string>;

struct Table {
  Row Headers;
  std::vector<bool> Numeric;  // right-aligned in text, and in Markdown
  std::vector<Row> Rows;
};

// The table without the columns of these headers.
Table DropColumns(Table table, const std::vector<std::string>& headers);
// The runs ranked by headline; the robust z column only where some run has a score.
Table FolderTable(const Report& report);
// The series: figure, interval, variance components, runs a side for PlannedChanges.
Table SeriesTable(const Report& report);
Table ComparisonTable(const Report& report);
// Each comparison's verdict with its reason, a sentence each.
std::vector<std::string> ComparisonNotes(const Report& report);
// What the series and the fleet say beyond their table, a sentence each.
std::vector<std::string> SeriesNotes(const Report& report);
// What the series' and the comparison's columns mean, in a sentence without its full stop.
std::string SeriesLegend(const Report& report);
std::string ComparisonLegend(const Report& report);
std::string SeriesName(const Report& report, std::size_t series);
// Whether there is a series of more than one run, or a comparison: the series' table is shown.
bool ShowSeries(const Report& report);
// The stability verdict of one run, in a sentence.
std::string StabilitySentence(const Summary& summary);
// What one run can and cannot tell, in a sentence.
const char* OneRunSentence();
// The runs a side a series needs for PlannedChanges, in a sentence.
std::string RunRunsSentence(const Series& series);
Table LoopCountTable(const Summary& summary);
// The detail of one folder, as label and text pairs.
std::vector<std::pair<std::string, std::string>> Detail(const Report& report, std::size_t i);
// MACHINE.json in a line: host, processor, processors, memory, system, pages, THP, governor.
std::string MachineLine(const MachineFile& machine);
// RUN.json's conditions in a line: load average, processors, governor, huge pages, schedule;
// empty when none is recorded.
std::string ConditionsLine(const RunConditions& conditions);
// Whether the report shows each folder in detail (a few folders) or the fleet's table alone.
bool ShowDetail(const Report& report);
// "2026-12-19 03:05:46Z" for seconds since 1970; "-" for none.
std::string PrintUtc(double seconds);
std::string DriftSentence(const DriftCheck& drift);
// The series' name with the folder that holds its runs.
std::string OrderName(const Report& report, const RunOrder& order);
// The lines for the text output: each series of two runs or more in run order with its drift,
// within `width` columns (0: as wide as they are). Whether two sides were measured in turns is
// said with their verdict.
std::string SeriesOrderText(const Report& report, std::size_t width);
// The text in lines of at most `width` columns (0: one line), the first after `indent`, the
// others after `hang`; each line ends with a line feed.
std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent,
                    const std::string& hang);
// A table laid out in aligned columns after `indent`, within `width` columns (0: as wide as its
// cells), the widest columns of words wrapped to fit.
std::string TextTable(const Table& table, const std::string& indent, std::size_t width);
// What usually helps against the report's unstable results and their conditions do not show
// done, in a sentence; empty when every run reads stable.
std::string StabilityAdvice(const Report& report);
// "faster" and "slower" when there is a verdict; "no difference found", "no verdict" otherwise.
const char* VerdictText(Finding finding);
// The answer that leads the text and the Markdown: a line for each comparison (its verdict), or
// for a fleet its outliers, or each series' figure, or each run's headline; each with its
// warnings.
struct AnswerLine {
  std::string Text;
  std::vector<std::string> Warnings;
};
std::vector<AnswerLine> AnswerLines(const Report& report);
// One comparison's verdict in a line: "B is 1.36x faster than A (95% interval 1.28 to 1.44, 5
// runs a side)", or why there is none.
std::string VerdictLine(const Report& report, const Comparison& comparison);
// A comparison's warnings in one cell, "; " between them; empty for none.
std::string WarningsText(const Comparison& comparison);
// Whether the series ran on more than one machine (by their names): a fleet, whose answer is
// its outliers.
bool SeveralMachines(const Report& report);
// A fleet: more than FewFolders folders, or several machines; the ranking table is its.
bool IsFleet(const Report& report);
// A p-value: four decimals, or two significant digits in exponent form below 0.0001.
std::string PrintPValue(double p);

}  // namespace report
