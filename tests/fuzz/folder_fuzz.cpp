// Fuzz target for the report's folder reader: arbitrary bytes as the four files of a run folder,
// OUTPUT.DAT, PLOT_DATA.DAT, INPUT.DAT and MACHINE.json, in that order, parted by a byte 0xFF
// (which no run writes); a file past the last 0xFF is absent. Every reading must end in a folder
// that holds to the schedule, or in one line of text that says why not; OUTPUT.DAT read straight
// from its text and split into records first read alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/read/run_reader.hpp"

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
  report::RunFolder folder, split;
  const std::string error =
      report::ParseRunFolder(files[0], files[1], present[2], files[2], present[3], files[3],
                             folder);
  // OUTPUT.DAT read straight from its text must read as it does split into records.
  const std::string splitError =
      report::ParseRunFolder(files[0], files[1], present[2], files[2], present[3], files[3],
                             split, false);
  if (error != splitError)
    Finding("the direct and the split reading differ", error + " | " + splitError);
  bool same = folder.Mtype == split.Mtype && folder.Dinfo == split.Dinfo &&
              folder.Complete == split.Complete && folder.Runs.size() == split.Runs.size();
  for (std::size_t i = 0; same && i < folder.Runs.size(); ++i) {
    const report::Run &a = folder.Runs[i], &b = split.Runs[i];
    same = a.LoopCount == b.LoopCount && a.Pass == b.Pass &&
           a.Seconds.Thousandths == b.Seconds.Thousandths &&
           a.Seconds.Infinite == b.Seconds.Infinite && a.Rate.Thousandths == b.Rate.Thousandths &&
           a.Rate.Infinite == b.Rate.Infinite;
  }
  if (!same) Finding("the direct and the split reading give other runs", error);
  if (!error.empty()) {
    CheckLine(error);
    return 0;
  }
  if (!folder.MachineProblem.empty()) CheckLine(folder.MachineProblem);
  const std::size_t scheduleRuns = report::ScheduleRuns;
  if (folder.Runs.size() > scheduleRuns)
    Finding("more runs than the schedule", std::to_string(folder.Runs.size()));
  if (folder.Complete && folder.Runs.size() != scheduleRuns)
    Finding("complete with fewer runs", std::to_string(folder.Runs.size()));
  for (std::size_t i = 0; i < folder.Runs.size(); ++i) {
    const report::Run& run = folder.Runs[i];
    if (run.LoopCount != report::ScheduledLoopCount(static_cast<int>(i)) ||
        run.Pass != static_cast<int>(i) / report::RunsPerPass + 1)
      Finding("a run off the schedule", std::to_string(i + 1));
    if (run.Rate.Infinite && run.Seconds.Thousandths != 0)
      Finding("an infinite rate after some seconds", std::to_string(i + 1));
  }
  if (folder.Mtype < 0 || folder.Mtype > 2 || folder.Dinfo < 0 || folder.Dinfo > 2)
    Finding("a matrix or a sample setting out of range", std::to_string(folder.Mtype));
  for (const std::string* text : {&folder.Machine.Host, &folder.Machine.Processor,
                                  &folder.Machine.Os, &folder.Machine.Kernel})
    if (text->size() > 1024) Finding("a machine's text unbounded", std::to_string(text->size()));
  return 0;
}
