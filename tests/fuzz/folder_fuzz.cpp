// Fuzz target for the report's folder reader: arbitrary bytes as the four files of a run folder,
// OUTPUT.DAT, PLOT_DATA.DAT, INPUT.DAT and MACHINE.json, in that order, parted by a byte 0xFF
// (which no run writes); a file past the last 0xFF is absent. Every reading must end either in
// the runs the files hold, to the schedule, or in one line of text that names the file and the
// line of it at fault, as the reader's messages do ("OUTPUT.DAT line 20: ...").
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "report/read/run_reader.hpp"
#include "report/shown_text.hpp"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "folder_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// One line of text: no control byte, valid UTF-8 (a name or a record quoted in it is escaped).
void CheckLine(const std::string& line) {
  if (line.empty()) Finding("an empty message", line);
  for (std::size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7f) Finding("a control byte in a message", line);
    const int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > line.size()) Finding("a message that is not UTF-8", line);
    for (int k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(line[i + k]) >> 6) != 2)
        Finding("a message that is not UTF-8", line);
    i += length;
  }
}

// A file's lines as a reader of lines sees them, without the judgement of the reader under test:
// each ends at a LF, its CR before it dropped; a last one without a LF is a line too.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The message names a line that its file has, and what it quotes of a record is that line's.
// The only messages without a line are about a whole file, and must be true of it.
void CheckMessage(const std::string& error, const std::string files[3]) {
  CheckLine(error);
  const char* names[3] = {"OUTPUT.DAT", "PLOT_DATA.DAT", "INPUT.DAT"};
  const std::vector<std::string_view> output = Lines(files[0]), plot = Lines(files[1]);
  if (error == "OUTPUT.DAT is empty") {
    if (!files[0].empty()) Finding("empty, said of an OUTPUT.DAT that is not", error);
    return;
  }
  if (error.starts_with("PLOT_DATA.DAT has ")) {
    if (error.find("PLOT_DATA.DAT has " + std::to_string(plot.size()) + " runs, OUTPUT.DAT ") != 0)
      Finding("a count of PLOT_DATA.DAT's runs that is wrong", error);
    return;
  }
  for (int file = 0; file < 3; ++file) {
    const std::string head = std::string(names[file]) + " line ";
    if (!error.starts_with(head)) continue;
    std::size_t digits = head.size();
    while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9') ++digits;
    if (digits == head.size() || digits - head.size() > 9 || error.compare(digits, 2, ": ") != 0)
      Finding("a message without its line number", error);
    const std::size_t line = std::stoul(error.substr(head.size(), digits - head.size()));
    const std::vector<std::string_view> lines = Lines(files[file]);
    if (line == 0 || line > lines.size())
      Finding("a line number past the file's lines", error + " (" +
                                                        std::to_string(lines.size()) + " lines)");
    // A record quoted after these words is the line named: the first of them that stands in
    // the message is the reader's (the record quoted may hold them too).
    std::size_t quote = std::string::npos;
    for (const char* mark :
         {"found \"", "does not have: \"", "truncated record \"", "end banner: \""})
      if (const std::size_t at = error.find(mark); at != std::string::npos)
        quote = std::min(quote, at + std::strlen(mark) - 1);
    const std::string quoted = "\"" + report::ShownText(lines[line - 1], 40) + "\"";
    if (quote != std::string::npos && error.compare(quote, quoted.size(), quoted) != 0)
      Finding("a record quoted that is not the line named", error);
    return;
  }
  Finding("a message that names no file and line", error);
}

// The runs read are those the files hold: each run's plot line is its loop count and its rate
// as printed, and its seconds are the figure of the same run's seconds record in OUTPUT.DAT.
void CheckRuns(const report::RunFolder& folder, const std::string files[2]) {
  const std::size_t scheduleRuns = report::ScheduleRuns;
  const std::vector<report::Run>& runs = folder.Runs;
  const std::string count = std::to_string(runs.size());
  if (runs.size() > scheduleRuns) Finding("more runs than the schedule", count);
  if (folder.Complete != (runs.size() == scheduleRuns &&
                          files[0].ends_with(" MALVORINE HAS FINISHED RUNNING\r\n")))
    Finding("complete, or not, against the files", count);
  // A run interrupted may have written its first record alone.
  const std::string_view opening = " \r\n MALVORINE IS RUNNING...\r\n";
  if (!files[0].starts_with(opening) && !(runs.empty() && opening.starts_with(files[0])))
    Finding("runs read without the start banner", count);
  const std::vector<std::string_view> plot = Lines(files[1]);
  if (plot.size() != runs.size())
    Finding("runs other than PLOT_DATA.DAT's lines", count);
  const std::string_view secondsLabel = " TOTAL CPU TIME (SECONDS); ";
  std::size_t secondsRecords = 0;
  for (std::string_view record : Lines(files[0])) {
    if (!record.starts_with(secondsLabel) || secondsRecords == runs.size()) continue;
    if (record.substr(secondsLabel.size()) != report::PrintFixed3(runs[secondsRecords].Seconds))
      Finding("seconds other than OUTPUT.DAT's", std::to_string(secondsRecords + 1));
    ++secondsRecords;
  }
  if (secondsRecords != runs.size()) Finding("a run without its seconds", count);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const report::Run& run = runs[i];
    const std::string where = "run " + std::to_string(i + 1);
    if (run.LoopCount != report::ScheduledLoopCount(static_cast<int>(i)))
      Finding("a loop count off the schedule", where);
    if (run.Pass < 1 || run.Pass > report::Passes ||
        run.Pass != static_cast<int>(i) / report::RunsPerPass + 1)
      Finding("a pass off the schedule", where);
    if (run.Seconds.Infinite || (run.Rate.Infinite && run.Seconds.Thousandths != 0))
      Finding("infinite seconds, or an infinite rate after some seconds", where);
    if (plot[i] != std::to_string(run.LoopCount) + " " + report::PrintFixed3(run.Rate))
      Finding("a run other than its plot line", where);
  }
  if (folder.Mtype < 0 || folder.Mtype > 2 || folder.Dinfo < 0 || folder.Dinfo > 2 ||
      (!runs.empty() && folder.Dinfo == 0))
    Finding("a matrix or a sample setting out of range",
            std::to_string(folder.Mtype) + " " + std::to_string(folder.Dinfo));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string files[4];
  bool present[4] = {};
  for (int i = 0; i < 4; ++i) {
    const std::size_t end = rest.find('\xff');
    present[i] = i < 2 || end != std::string_view::npos || !rest.empty();
    files[i] = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  report::RunFolder folder;
  const std::string error =
      report::ParseRunFolder(files[0], files[1], present[2], files[2], present[3], files[3],
                             folder);
  if (!error.empty()) {
    CheckMessage(error, files);
    return 0;
  }
  CheckRuns(folder, files);
  const report::MachineFile& machine = folder.Machine;
  if (!folder.MachineProblem.empty()) {
    CheckLine(folder.MachineProblem);
    if (!folder.MachineProblem.starts_with("MACHINE.json") ||
        !folder.MachineProblem.ends_with("; the machine is not described") || machine.Present)
      Finding("a description refused in other words, or kept", folder.MachineProblem);
  } else if (machine.Present != present[3]) {
    Finding("a description read, or passed over, silently", files[3].substr(0, 80));
  }
  for (const std::string* text : {&machine.Host, &machine.Processor, &machine.Os, &machine.Kernel,
                                  &machine.Thp, &machine.Governor}) {
    if (text->size() > 1024) Finding("a machine's text unbounded", std::to_string(text->size()));
    CheckLine(*text + ".");  // a text may be empty; it is escaped as a message is
  }
  // The memory hierarchy's lists: bounded, each element with what it needs.
  const report::MemoryHierarchy& h = machine.Hierarchy;
  const auto bounded = [](const auto& list) {
    return !list || (!list->empty() && list->size() <= 64);
  };
  if (!bounded(h.Caches) || !bounded(h.DataTlb4K) || !bounded(h.NumaNodes))
    Finding("a list of the hierarchy empty or unbounded", files[3].substr(0, 80));
  if (h.Caches)
    for (const report::CacheLevel& cache : *h.Caches) {
      if (cache.Level < 0 || cache.Level > 15 || cache.Type.empty() || cache.Type.size() > 1024)
        Finding("a cache without its level or type, or a type unbounded", cache.Type.substr(0, 80));
      for (const auto& count : {cache.SizeBytes, cache.LineBytes, cache.SharedBy})
        if (count && *count < 0) Finding("a negative count of a cache", cache.Type.substr(0, 80));
    }
  if (h.DataTlb4K)
    for (const report::TlbLevel& tlb : *h.DataTlb4K)
      if (tlb.Level < 0 || tlb.Level > 15 || tlb.Type.empty() || tlb.Type.size() > 1024 ||
          tlb.Entries <= 0)
        Finding("a TLB level without its level, type or entries", tlb.Type.substr(0, 80));
  return 0;
}
