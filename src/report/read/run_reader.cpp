// Reading the files of one run folder. Each file is split into its records first, so that a bad
// line end names its line before anything the records hold; OUTPUT.DAT's records are then read one
// by one against the layout the benchmark writes (start banner, runs, end banner), and a run
// counts when both files hold it and agree. An interrupted run ends at a record boundary: any
// such prefix is a partial run.
#include "report/read/run_reader.hpp"

#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "format/schedule.hpp"
#include "report/machine_file.hpp"
#include "report/shown_text.hpp"

namespace report {
namespace {

// The samples' values are the same in every run: the fills leave the same elements behind.
constexpr std::string_view LowerFirstSample = "A = .00 B = 1.00 C = .00";
constexpr std::string_view SecondSample = "A = 4.00 B = 1.00 C = 4.00";

// Every record of OUTPUT.DAT starts with one blank; a spacing record is that blank alone, the
// fixed record of no text.
constexpr std::string_view Spacing = {};

// Whether the record is the blank, then `text` and `more`: a fixed record as the benchmark
// writes it (the row of stars is two texts).
bool Is(std::string_view record, std::string_view text, std::string_view more = {}) {
  return record.size() == 1 + text.size() + more.size() && record[0] == ' ' &&
         record.substr(1, text.size()) == text && record.substr(1 + text.size()) == more;
}
bool IsStarRow(std::string_view record) {
  return Is(record, format::FirstStars, format::SecondStars);
}

// Whether the record is the blank and `label` and something after them.
bool Labelled(std::string_view record, std::string_view label) {
  return record.size() >= 1 + label.size() && record[0] == ' ' &&
         record.substr(1, label.size()) == label;
}

// What a record holds, for a message: at most 40 bytes of it, escaped, quoted.
std::string Shown(std::string_view record) {
  std::string text(1, '"');
  return text.append(ShownText(record, 40)).append(1, '"');
}

std::string At(const char* file, std::size_t line, const std::string& what) {
  return std::string(file) + " line " + std::to_string(line) + ": " + what;
}

// Splits a file into records ending with CR LF; an error names the first bad line. The line end
// and a CR inside are each looked for with memchr: on records of some 30 bytes, faster than one
// loop over the bytes.
std::string SplitRecords(const char* file, std::string_view text,
                         std::vector<std::string_view>& records) {
  records.reserve(text.size() / 8 + 1);  // a run's records average 27 bytes, a plot line 10
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end) {
    const std::size_t line = records.size() + 1;
    const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
    if (lf == nullptr)
      return At(file, line,
                "truncated record " + Shown({at, static_cast<std::size_t>(end - at)}) +
                    " (no CR LF at its end)");
    if (lf == at || lf[-1] != '\r') return At(file, line, "record ends with LF alone, not CR LF");
    const std::size_t size = static_cast<std::size_t>(lf - 1 - at);
    if (std::memchr(at, '\r', size) != nullptr)
      return At(file, line, "record holds a CR inside it");
    records.emplace_back(at, size);
    at = lf + 1;
  }
  return {};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A figure "(digits).ddd" as thousandths, at most 15 digits before the point and no leading
// zero, as the benchmark prints it; "Inf" only when allowed.
bool ParseFixed3(std::string_view text, bool allowInf, Fixed3& figure) {
  if (allowInf && text == "Inf") {
    figure = {0, true};
    return true;
  }
  if (text.size() < 4 || text.size() > 19) return false;
  const std::size_t point = text.size() - 4;
  if (text[point] != '.' || (point > 0 && text[0] == '0')) return false;
  std::int64_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    if (!IsDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  figure = {value, false};
  return true;
}

bool ParseCount(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The printed seconds and rate must be the rounding of one pair s, g / s: the rate r printed
// with three decimals comes from an unrounded rate within half a thousandth, and so do s. The
// rate is divided by the unrounded seconds: a run shorter than half a millisecond prints ".000"
// seconds and a finite rate of at least g / 0.0005 GFLOPS (2 for one fill).
bool SecondsFitRate(std::int64_t loopCount, Fixed3 seconds, Fixed3 rate) {
  if (rate.Infinite) return seconds.Thousandths == 0;
  const double gflop = loopCount / 1000.0;
  const double s = seconds.Thousandths / 1000.0, r = rate.Thousandths / 1000.0;
  const double slack = 1e-9;
  const double low = gflop / (r + 0.0005) - 0.0005 - slack;
  if (s < low) return false;
  if (r - 0.0005 <= 0) return true;
  return s <= gflop / (r - 0.0005) + 0.0005 + slack;
}

// The two values of INPUT.DAT, each the first integer on its line. The benchmark's free-form
// syntax is wider than this (separators, repeat counts); a line this reader cannot take leaves
// the value unknown rather than refusing a folder the benchmark accepted.
void ReadInput(std::string_view text, int& mtype, int& dinfo) {
  int* values[2] = {&mtype, &dinfo};
  std::size_t start = 0;
  for (int* value : values) {
    if (start >= text.size()) return;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos) return;
    if (line[i] == '+') ++i;
    int parsed = 0;
    auto [rest, error] = std::from_chars(line.data() + i, line.data() + line.size(), parsed);
    if (error != std::errc() || rest == line.data() + i) return;
    if (rest != line.data() + line.size() && std::string_view(" \t\r,/!").find(*rest) ==
        std::string_view::npos)
      return;
    *value = parsed;
  }
}

// Whether a loop count at that place of the complete schedule's first pass is one of a later
// place of it: the runs of a shorter schedule, which leaves out loop counts of a pass.
bool LaterInPass(std::int64_t loopCount, int position) {
  for (int run = position + 1; position < RunsPerPass && run < RunsPerPass; ++run)
    if (ScheduledLoopCount(run) == loopCount) return true;
  return false;
}

// OUTPUT.DAT's records, taken one after the other, from the records split beforehand.
struct OutputRecords {
  const std::vector<std::string_view>& Records;
  std::size_t Next = 0;  // the records taken; the line of the last one
  bool AtEnd() const { return Next == Records.size(); }
  std::size_t Line() const { return Next; }
  // Whether the next record is the fixed record `text` (false at the end).
  bool Holds(std::string_view text) const { return !AtEnd() && Is(Records[Next], text); }
  // The next record when it is the fixed record `text`.
  bool TakeIf(std::string_view text) {
    if (!Holds(text)) return false;
    ++Next;
    return true;
  }
  // The next record; false at the end.
  bool Take(std::string_view& record) {
    if (AtEnd()) return false;
    record = Records[Next++];
    return true;
  }
};

// Reads OUTPUT.DAT's records into runs, against the schedule folder.Conditions names. Ends
// cleanly at any record boundary; sets complete only after the end banner of a whole schedule.
// endedAfterRate: the last record is a run's rate.
std::string ReadOutput(OutputRecords& records, RunFolder& folder,
                       std::vector<std::size_t>& rateLines, bool& endedAfterRate) {
  constexpr const char* File = "OUTPUT.DAT";
  // Takes the fixed record `want`; false with an empty error at the end of the file.
  auto Expect = [&](std::string_view want, const char* what, std::string& error) {
    if (records.TakeIf(want)) return true;
    std::string_view record;
    if (!records.Take(record)) return false;
    error = At(File, records.Line(), std::string("expected ") + what + ", found " + Shown(record));
    return false;
  };
  // Takes "label figure"; false with an empty error at the end of the file.
  auto Figure = [&](std::string_view label, bool allowInf, Fixed3& figure,
                    std::string_view& record, std::string& error) {
    if (!records.Take(record)) return false;
    if (!Labelled(record, label) ||
        !ParseFixed3(record.substr(1 + label.size()), allowInf, figure)) {
      // The label without the blank behind it.
      error = At(File, records.Line(),
                 "expected \"" + std::string(label.substr(0, label.size() - 1)) +
                     "\" and a figure, found " + Shown(record));
      return false;
    }
    return true;
  };

  std::string error;
  endedAfterRate = false;
  // The schedule RUN.json names (read before, and a name of the benchmark's), else the complete
  // one.
  const std::string& name = folder.Conditions.Schedule;
  const bool named = !name.empty();
  const format::Schedule schedule = named ? format::ReadSchedule(name).Value : format::Schedule{};
  const int runs = format::RunCount(schedule);
  if (records.AtEnd()) return "OUTPUT.DAT is empty";
  if (!Expect(Spacing, "a blank record", error) ||
      !Expect(format::StartText, "the start banner", error))
    return error;

  int samples = 0;  // 1 when the runs print samples, 2 when not, 0 before the first run
  // Counts a run read whole; true when the file ends with it.
  auto Counted = [&](const Run& run) {
    folder.Dinfo = samples;
    folder.Runs.push_back(run);
    rateLines.push_back(records.Line());
    endedAfterRate = records.AtEnd();
    return endedAfterRate;
  };
  for (;;) {
    Run run;
    std::string_view record;
    if (!Expect(Spacing, "a blank record", error)) return error;
    if (!records.Take(record)) return {};
    if (!IsStarRow(record)) {
      if (Is(record, format::MtypeError) || Is(record, format::DinfoError))
        return At(File, records.Line(),
                  std::string("the run stopped at once: INPUT.DAT's ") +
                      (Is(record, format::MtypeError) ? "MTYPE" : "DINFO") + " was refused");
      return At(File, records.Line(), "expected the row of stars, found " + Shown(record));
    }
    if (!Expect(Spacing, "a blank record", error)) return error;
    if (!records.Take(record)) return {};
    if (Is(record, format::EndText)) {
      const std::size_t ran = folder.Runs.size();
      if (!named && ran < static_cast<std::size_t>(runs))
        return At(File, records.Line(),
                  "the end banner after " + std::to_string(ran) + " runs, fewer than the " +
                      "complete schedule's " + std::to_string(runs) +
                      ", and no RUN.json names the schedule they ran");
      if (ran != static_cast<std::size_t>(runs))
        return At(File, records.Line(),
                  "the end banner after " + std::to_string(ran) + " runs; the schedule" +
                      (named ? " " + name : std::string()) + " has " + std::to_string(runs));
      if (std::string_view after; records.Take(after))
        return At(File, records.Line(), "a record after the end banner: " + Shown(after));
      folder.Complete = true;
      return {};
    }
    if (!Labelled(record, format::LoopsLabel) ||
        !ParseCount(record.substr(1 + format::LoopsLabel.size()), run.LoopCount))
      return At(File, records.Line(),
                "expected a run's loop count or the end banner, found " + Shown(record));
    const int position = static_cast<int>(folder.Runs.size());
    if (position == runs)
      return At(File, records.Line(), "a run after the schedule's " + std::to_string(runs));
    if (const std::int64_t due = format::LoopCountAt(schedule, position); run.LoopCount != due)
      return At(File, records.Line(),
                "run " + std::to_string(position + 1) + " has " + std::to_string(run.LoopCount) +
                    " loops; the schedule" + (named ? " " + name : std::string()) + " has " +
                    std::to_string(due) + " there" +
                    (!named && LaterInPass(run.LoopCount, position)
                         ? " (no RUN.json names a shorter schedule)"
                         : ""));
    run.Pass = format::PassAt(schedule, position);

    if (!Expect(Spacing, "a blank record", error)) return error;
    if (records.AtEnd()) return {};
    // The samples' heading, or else the operation count's record, which is read below.
    const int heading = records.Holds(format::LowerHeading)   ? 1
                        : records.Holds(format::DenseHeading) ? 2
                                                              : 0;
    if ((samples == 1 && heading == 0) || (samples == 2 && heading != 0))
      return At(File, records.Line() + 1,
                std::string("run ") + std::to_string(position + 1) +
                    (heading ? " prints samples; the runs before it do not"
                             : " prints no samples; the runs before it do"));
    if (heading) {
      records.Take(record);
      if (samples == 1 && heading != folder.Mtype)
        return At(File, records.Line(),
                  "the matrix changes from " + MatrixName(folder.Mtype) + " to " +
                      MatrixName(heading));
      samples = 1;
      folder.Mtype = heading;
      if (!Expect(Spacing, "a blank record", error) ||
          !(heading == 1 ? Expect(LowerFirstSample, "the first sample line", error)
                         : Expect(SecondSample, "the first sample line", error)) ||
          !Expect(Spacing, "a blank record", error) ||
          !Expect(SecondSample, "the second sample line", error) ||
          !Expect(Spacing, "a blank record", error))
        return error;
    } else {
      samples = 2;
    }
    Fixed3 gflop;
    std::string_view seconds, rate;
    if (!Figure(format::GflopLabel, false, gflop, record, error)) return error;
    if (gflop.Thousandths != run.LoopCount)
      return At(File, records.Line(),
                "the operation count " + PrintFixed3(gflop) + " is wrong for " +
                    std::to_string(run.LoopCount) + " loops");
    if (!Expect(Spacing, "a blank record", error) ||
        !Figure(format::SecondsLabel, false, run.Seconds, seconds, error) ||
        !Expect(Spacing, "a blank record", error) ||
        !Figure(format::GflopsLabel, true, run.Rate, rate, error))
      return error;
    if (!SecondsFitRate(run.LoopCount, run.Seconds, run.Rate))
      return At(File, records.Line(),
                "the rate does not follow from the seconds " + Shown(seconds) + " of line " +
                    std::to_string(records.Line() - 2));
    if (Counted(run)) return {};
  }
}

std::string ReadPlot(const std::vector<std::string_view>& lines,
                     const std::vector<std::size_t>& rateLines, bool endedAfterRate,
                     RunFolder& folder) {
  constexpr const char* File = "PLOT_DATA.DAT";
  const std::size_t runs = folder.Runs.size();
  // The benchmark writes a run's plot line right after its totals: a run interrupted between
  // the two has its rate in OUTPUT.DAT only, and does not count.
  if (lines.size() > runs)
    return At(File, runs + 1, "a run that OUTPUT.DAT does not have: " + Shown(lines[runs]));
  if (lines.size() < runs && !(endedAfterRate && lines.size() + 1 == runs))
    return File + std::string(" has ") + std::to_string(lines.size()) +
           " runs, OUTPUT.DAT " + std::to_string(runs);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Run& run = folder.Runs[i];
    std::string_view line = lines[i];
    std::size_t blank = line.find(' ');
    std::int64_t loopCount = 0;
    Fixed3 rate;
    if (blank == std::string_view::npos || !ParseCount(line.substr(0, blank), loopCount) ||
        !ParseFixed3(line.substr(blank + 1), true, rate))
      return At(File, i + 1, "expected a loop count and a rate, found " + Shown(line));
    if (loopCount != run.LoopCount)
      return At(File, i + 1, "run " + std::to_string(i + 1) + " has " +
                                  std::to_string(loopCount) + " loops; OUTPUT.DAT line " +
                                  std::to_string(rateLines[i]) + " has " +
                                  std::to_string(run.LoopCount));
    if (rate.Infinite != run.Rate.Infinite || rate.Thousandths != run.Rate.Thousandths)
      return At(File, i + 1, "the rate " + ShownText(line.substr(blank + 1)) +
                                  " of run " + std::to_string(i + 1) +
                                  " disagrees with OUTPUT.DAT line " +
                                  std::to_string(rateLines[i]) + ", which has " +
                                  PrintFixed3(run.Rate));
  }
  if (lines.size() < runs) folder.Runs.pop_back();
  return {};
}

}  // namespace

std::string ParseRunFolder(std::string_view output, std::string_view plot, bool hasInput,
                           std::string_view input, bool hasMachine, std::string_view machine,
                           RunFolder& folder) {
  std::vector<std::string_view> records, lines;
  // A bad line of either file comes before what the records hold.
  std::string error = SplitRecords("OUTPUT.DAT", output, records);
  if (error.empty()) error = SplitRecords("PLOT_DATA.DAT", plot, lines);
  if (!error.empty()) return error;
  std::vector<std::size_t> rateLines;
  rateLines.reserve(ScheduleRuns);
  folder.Runs.reserve(ScheduleRuns);
  bool endedAfterRate = false;
  OutputRecords taken{records};
  error = ReadOutput(taken, folder, rateLines, endedAfterRate);
  if (error.empty()) error = ReadPlot(lines, rateLines, endedAfterRate, folder);
  // A strange description costs the description, not the run.
  if (error.empty() && hasMachine) {
    folder.MachineProblem = ReadMachineFile(machine, folder.Machine);
    if (!folder.MachineProblem.empty()) folder.MachineProblem += "; the machine is not described";
  }
  if (!error.empty()) return error;
  if (hasInput) {
    int mtype = 0, dinfo = 0;
    ReadInput(input, mtype, dinfo);
    if (folder.Mtype != 0 && mtype != 0 && mtype != folder.Mtype)
      return "INPUT.DAT line 1: MTYPE " + std::to_string(mtype) + ", but OUTPUT.DAT's samples are "
             "of the " + MatrixName(folder.Mtype) + " matrix";
    if (folder.Dinfo != 0 && dinfo != 0 && dinfo != folder.Dinfo)
      return "INPUT.DAT line 2: DINFO " + std::to_string(dinfo) + ", but OUTPUT.DAT's runs " +
             (folder.Dinfo == 1 ? "print samples" : "print no samples");
    if (folder.Mtype == 0 && (mtype == 1 || mtype == 2)) folder.Mtype = mtype;
    if (folder.Dinfo == 0 && (dinfo == 1 || dinfo == 2)) folder.Dinfo = dinfo;
  }
  return {};
}

}  // namespace report
