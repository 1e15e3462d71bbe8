// Reading run folders. OUTPUT.DAT is read record by record against the layout the benchmark
// writes (start banner, runs, end banner); a run counts when both files hold it and agree.
// An interrupted run ends at a record boundary: any such prefix is a partial run.
#include "report/folders.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

namespace report {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlank = " ";
constexpr std::string_view kStartText = " MALVORINE IS RUNNING...";
constexpr std::string_view kEndText = " MALVORINE HAS FINISHED RUNNING";
constexpr std::string_view kMtypeRefused = " *** PROGRAM STOPPED; INVALID ENTRY FOR MTYPE ***";
constexpr std::string_view kDinfoRefused = " *** PROGRAM STOPPED; INVALID ENTRY FOR DINFO ***";
constexpr std::string_view kLoopsLabel = " NUMBEER OF TEST LOOPS; ";
constexpr std::string_view kGflopLabel = " TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): ";
constexpr std::string_view kSecondsLabel = " TOTAL CPU TIME (SECONDS); ";
constexpr std::string_view kRateLabel = " FLOATING POINT OPS PER SEC (GFLOPS); ";
constexpr std::string_view kHeading[3] = {"", " LOWER TRIANGULAR MATRIX", " DENSE MATRIX"};
constexpr std::string_view kFirstSample[3] = {"", " A = .00 B = 1.00 C = .00",
                                              " A = 4.00 B = 1.00 C = 4.00"};
constexpr std::string_view kSecondSample = " A = 4.00 B = 1.00 C = 4.00";

// No run writes more than a few tens of kilobytes; anything far larger is not a run's file.
constexpr std::uintmax_t kLargestFile = 4u << 20;

const std::string& StarRow() {
  static const std::string row = " " + std::string(94, '*');
  return row;
}

// What a record holds, for a message: at most 40 characters, quoted.
std::string Shown(std::string_view record) {
  std::string text(record.substr(0, 40));
  if (record.size() > 40) text += "...";
  return "\"" + text + "\"";
}

std::string At(const char* file, std::size_t line, const std::string& what) {
  return std::string(file) + " line " + std::to_string(line) + ": " + what;
}

// Splits a file into records ending with CR LF; an error names the first bad line.
std::string SplitRecords(const char* file, const std::string& text,
                         std::vector<std::string_view>& records) {
  std::string_view rest(text);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::size_t line = records.size() + 1;
    if (end == std::string_view::npos)
      return At(file, line, "truncated record " + Shown(rest) + " (no CR LF at its end)");
    if (end == 0 || rest[end - 1] != '\r')
      return At(file, line, "record ends with LF alone, not CR LF");
    std::string_view record = rest.substr(0, end - 1);
    if (record.find('\r') != std::string_view::npos)
      return At(file, line, "record holds a CR inside it");
    records.push_back(record);
    rest.remove_prefix(end + 1);
  }
  return {};
}

// "(digits).ddd" as thousandths; "Inf" only when allowed.
bool ParseFixed3(std::string_view text, bool allow_inf, Fixed3& figure) {
  if (allow_inf && text == "Inf") {
    figure = {0, true};
    return true;
  }
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot != 4 || dot > 15) return false;
  if (dot > 0 && text[0] == '0') return false;  // the benchmark prints no leading zero
  std::int64_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == dot) continue;
    if (text[i] < '0' || text[i] > '9') return false;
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
// with three decimals comes from an unrounded rate within half a thousandth, and so do s.
bool SecondsFitRate(std::int64_t loop_count, Fixed3 seconds, Fixed3 rate) {
  if (rate.infinite) return seconds.thousandths == 0;
  if (seconds.thousandths == 0) return false;
  const double gflop = loop_count / 1000.0;
  const double s = seconds.thousandths / 1000.0, r = rate.thousandths / 1000.0;
  const double slack = 1e-9;
  const double low = gflop / (r + 0.0005) - 0.0005 - slack;
  if (s < low) return false;
  if (r - 0.0005 <= 0) return true;
  return s <= gflop / (r - 0.0005) + 0.0005 + slack;
}

// The two values of INPUT.DAT, each the first integer on its line. The benchmark's free-form
// syntax is wider than this (separators, repeat counts); a line this reader cannot take leaves
// the value unknown rather than refusing a folder the benchmark accepted.
void ReadInput(const std::string& text, int& mtype, int& dinfo) {
  int* values[2] = {&mtype, &dinfo};
  std::size_t start = 0;
  for (int* value : values) {
    if (start >= text.size()) return;
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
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

std::string ReadMachine(const std::string& text, Machine& machine) {
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::string("MACHINE.json: not valid JSON: ") + error.what();
  }
  if (!object.is_object()) return "MACHINE.json: not a JSON object";
  machine.present = true;
  machine.raw = object.dump();
  auto text_of = [&](const char* key, std::string& field) {
    if (auto it = object.find(key); it != object.end() && it->is_string()) field = *it;
  };
  auto number_of = [&](const char* key, std::int64_t& field) {
    if (auto it = object.find(key); it != object.end() && it->is_number_integer()) field = *it;
  };
  text_of("host", machine.host);
  text_of("processor", machine.processor);
  text_of("os", machine.os);
  text_of("kernel", machine.kernel);
  text_of("transparent_hugepage", machine.thp);
  text_of("governor", machine.governor);
  number_of("logical_processors", machine.logical_processors);
  number_of("memory_bytes", machine.memory_bytes);
  number_of("page_size", machine.page_size);
  return {};
}

// Reads OUTPUT.DAT's records into runs. Ends cleanly at any record boundary; sets complete only
// after the end banner of a whole schedule. ended_after_rate: the last record is a run's rate.
std::string ReadOutput(const std::vector<std::string_view>& records, RunFolder& folder,
                       std::vector<std::size_t>& rate_lines, bool& ended_after_rate) {
  constexpr const char* kFile = "OUTPUT.DAT";
  std::size_t next = 0;  // index of the next record; its line is next + 1
  bool at_end = false;
  auto Take = [&](std::string_view& record) {
    if (next == records.size()) {
      at_end = true;
      return false;
    }
    record = records[next++];
    return true;
  };
  auto Expect = [&](std::string_view want, const char* what, std::string& error) {
    std::string_view record;
    if (!Take(record)) return false;
    if (record != want) {
      error = At(kFile, next, std::string("expected ") + what + ", found " + Shown(record));
      return false;
    }
    return true;
  };
  // Takes "label figure"; false with an empty error at the end of the file.
  auto Figure = [&](std::string_view label, bool allow_inf, Fixed3& figure, std::string& error) {
    std::string_view record;
    if (!Take(record)) return false;
    if (record.substr(0, label.size()) != label ||
        !ParseFixed3(record.substr(label.size()), allow_inf, figure)) {
      error = At(kFile, next, "expected \"" + std::string(label.substr(1, label.size() - 2)) +
                                  "\" and a figure, found " + Shown(record));
      return false;
    }
    return true;
  };

  std::string error;
  ended_after_rate = false;
  if (records.empty()) return "OUTPUT.DAT is empty";
  if (!Expect(kBlank, "a blank record", error) || !Expect(kStartText, "the start banner", error))
    return at_end ? std::string() : error;

  int samples = 0;  // 1 when the runs print samples, 2 when not, 0 before the first run
  for (;;) {
    std::string_view record;
    if (!Expect(kBlank, "a blank record", error)) return error;
    if (!Take(record)) return {};
    if (record == kMtypeRefused || record == kDinfoRefused)
      return At(kFile, next, std::string("the run stopped at once: INPUT.DAT's ") +
                                 (record == kMtypeRefused ? "MTYPE" : "DINFO") + " was refused");
    if (record != StarRow())
      return At(kFile, next, "expected the row of stars, found " + Shown(record));
    if (!Expect(kBlank, "a blank record", error)) return error;
    if (!Take(record)) return {};
    if (record == kEndText) {
      if (folder.runs.size() != kScheduleRuns)
        return At(kFile, next, "the end banner after " + std::to_string(folder.runs.size()) +
                                   " runs; the schedule has " + std::to_string(kScheduleRuns));
      if (next != records.size())
        return At(kFile, next + 1, "a record after the end banner: " + Shown(records[next]));
      folder.complete = true;
      return {};
    }
    Run run;
    if (record.substr(0, kLoopsLabel.size()) != kLoopsLabel ||
        !ParseCount(record.substr(kLoopsLabel.size()), run.loop_count))
      return At(kFile, next, "expected a run's loop count or the end banner, found " +
                                 Shown(record));
    const int position = static_cast<int>(folder.runs.size());
    if (position == kScheduleRuns)
      return At(kFile, next, "a run after the schedule's " + std::to_string(kScheduleRuns));
    if (run.loop_count != ScheduledLoopCount(position))
      return At(kFile, next, "run " + std::to_string(position + 1) + " has " +
                                 std::to_string(run.loop_count) + " loops; the schedule has " +
                                 std::to_string(ScheduledLoopCount(position)) + " there");
    run.pass = position / kLoopCountsPerPass + 1;

    if (!Expect(kBlank, "a blank record", error)) return error;
    if (next == records.size()) return {};
    // The samples' heading, or else the operation count's record, which is read below.
    record = records[next];
    const int heading = record == kHeading[1] ? 1 : record == kHeading[2] ? 2 : 0;
    if ((samples == 1 && heading == 0) || (samples == 2 && heading != 0))
      return At(kFile, next + 1, std::string("run ") + std::to_string(position + 1) +
                                 (heading ? " prints samples; the runs before it do not"
                                          : " prints no samples; the runs before it do"));
    if (heading) {
      ++next;
      if (samples == 1 && heading != folder.mtype)
        return At(kFile, next, "the matrix changes from " + MatrixName(folder.mtype) + " to " +
                                   MatrixName(heading));
      samples = 1;
      folder.mtype = heading;
      if (!Expect(kBlank, "a blank record", error) ||
          !Expect(kFirstSample[heading], "the first sample line", error) ||
          !Expect(kBlank, "a blank record", error) ||
          !Expect(kSecondSample, "the second sample line", error) ||
          !Expect(kBlank, "a blank record", error))
        return error;
    } else {
      samples = 2;
    }
    Fixed3 gflop;
    if (!Figure(kGflopLabel, false, gflop, error)) return error;
    if (gflop.thousandths != run.loop_count)
      return At(kFile, next, "the operation count " + PrintFixed3(gflop) + " is wrong for " +
                                 std::to_string(run.loop_count) + " loops");
    if (!Expect(kBlank, "a blank record", error) || !Figure(kSecondsLabel, false, run.seconds, error) ||
        !Expect(kBlank, "a blank record", error) || !Figure(kRateLabel, true, run.rate, error))
      return error;
    if (!SecondsFitRate(run.loop_count, run.seconds, run.rate))
      return At(kFile, next, "the rate does not follow from the seconds " +
                                 Shown(records[next - 3]) + " of line " +
                                 std::to_string(next - 2));
    folder.dinfo = samples;
    folder.runs.push_back(run);
    rate_lines.push_back(next);
    if (next == records.size()) {
      ended_after_rate = true;
      return {};
    }
  }
}

std::string ReadPlot(const std::vector<std::string_view>& lines,
                     const std::vector<std::size_t>& rate_lines, bool ended_after_rate,
                     RunFolder& folder) {
  constexpr const char* kFile = "PLOT_DATA.DAT";
  const std::size_t runs = folder.runs.size();
  // The benchmark writes a run's plot line right after its totals: a run interrupted between
  // the two has its rate in OUTPUT.DAT only, and does not count.
  if (lines.size() > runs)
    return At(kFile, runs + 1, "a run that OUTPUT.DAT does not have: " + Shown(lines[runs]));
  if (lines.size() < runs && !(ended_after_rate && lines.size() + 1 == runs))
    return kFile + std::string(" has ") + std::to_string(lines.size()) +
           " runs, OUTPUT.DAT " + std::to_string(runs);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Run& run = folder.runs[i];
    std::string_view line = lines[i];
    std::size_t blank = line.find(' ');
    std::int64_t loop_count = 0;
    Fixed3 rate;
    if (blank == std::string_view::npos || !ParseCount(line.substr(0, blank), loop_count) ||
        !ParseFixed3(line.substr(blank + 1), true, rate))
      return At(kFile, i + 1, "expected a loop count and a rate, found " + Shown(line));
    if (loop_count != run.loop_count)
      return At(kFile, i + 1, "run " + std::to_string(i + 1) + " has " +
                                  std::to_string(loop_count) + " loops; OUTPUT.DAT line " +
                                  std::to_string(rate_lines[i]) + " has " +
                                  std::to_string(run.loop_count));
    if (rate.infinite != run.rate.infinite || rate.thousandths != run.rate.thousandths)
      return At(kFile, i + 1, "the rate " + std::string(line.substr(blank + 1)) +
                                  " of run " + std::to_string(i + 1) +
                                  " disagrees with OUTPUT.DAT line " +
                                  std::to_string(rate_lines[i]) + ", which has " +
                                  PrintFixed3(run.rate));
  }
  if (lines.size() < runs) folder.runs.pop_back();
  return {};
}

// The whole file, or a message naming it.
std::string ReadWhole(const fs::path& folder, const char* name, bool required, bool& exists,
                      std::string& text) {
  const fs::path path = folder / name;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  exists = fs::exists(status);
  if (!exists) return required ? std::string(name) + " is missing" : std::string();
  if (!fs::is_regular_file(status)) return std::string(name) + " is not a file";
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::string(name) + " cannot be read: " + error.message();
  if (size > kLargestFile)
    return std::string(name) + " is " + std::to_string(size) + " bytes, more than any run writes";
  std::ifstream in(path, std::ios::binary);
  text.assign(static_cast<std::size_t>(size), '\0');
  if (!in || !in.read(text.data(), static_cast<std::streamsize>(size)))
    return std::string(name) + " cannot be read";
  return {};
}

void ReadOneFolder(const fs::path& path, const std::string& shown, Reading& reading) {
  std::string texts[4];
  bool exists[4];
  const char* names[4] = {"OUTPUT.DAT", "PLOT_DATA.DAT", "INPUT.DAT", "MACHINE.json"};
  for (int i = 0; i < 4; ++i) {
    std::string error = ReadWhole(path, names[i], i < 2, exists[i], texts[i]);
    if (!error.empty()) {
      reading.refused.push_back({shown, shown + ": " + error});
      return;
    }
  }
  RunFolder folder;
  folder.path = shown;
  std::string error = ParseRunFolder(texts[0], texts[1], exists[2], texts[2], exists[3],
                                     texts[3], folder);
  if (!error.empty()) {
    reading.refused.push_back({shown, shown + ": " + error});
    return;
  }
  folder.name = folder.machine.host.empty() ? path.filename().string() : folder.machine.host;
  if (folder.name.empty()) folder.name = shown;
  reading.folders.push_back(std::move(folder));
}

}  // namespace

std::int64_t ScheduledLoopCount(int position) {
  const int index = position % kLoopCountsPerPass;
  return index == 0 ? 1 : 250 * index;
}

double ToDouble(Fixed3 figure) {
  return figure.infinite ? std::numeric_limits<double>::infinity() : figure.thousandths / 1000.0;
}

std::string PrintFixed3(Fixed3 figure) {
  if (figure.infinite) return "Inf";
  std::string digits = std::to_string(figure.thousandths);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  digits.insert(digits.size() - 3, 1, '.');
  return digits[0] == '0' ? digits.substr(1) : digits;
}

std::string MatrixName(int mtype) {
  return mtype == 1 ? "lower triangular" : mtype == 2 ? "dense" : "unknown matrix";
}

std::string ParseRunFolder(const std::string& output, const std::string& plot, bool has_input,
                           const std::string& input, bool has_machine, const std::string& machine,
                           RunFolder& folder) {
  std::vector<std::string_view> records, lines;
  std::string error = SplitRecords("OUTPUT.DAT", output, records);
  if (error.empty()) error = SplitRecords("PLOT_DATA.DAT", plot, lines);
  if (!error.empty()) return error;
  std::vector<std::size_t> rate_lines;
  bool ended_after_rate = false;
  error = ReadOutput(records, folder, rate_lines, ended_after_rate);
  if (error.empty()) error = ReadPlot(lines, rate_lines, ended_after_rate, folder);
  if (error.empty() && has_machine) error = ReadMachine(machine, folder.machine);
  if (!error.empty()) return error;
  if (has_input) {
    int mtype = 0, dinfo = 0;
    ReadInput(input, mtype, dinfo);
    if (folder.mtype != 0 && mtype != 0 && mtype != folder.mtype)
      return "INPUT.DAT line 1: MTYPE " + std::to_string(mtype) + ", but OUTPUT.DAT's samples are "
             "of the " + MatrixName(folder.mtype) + " matrix";
    if (folder.dinfo != 0 && dinfo != 0 && dinfo != folder.dinfo)
      return "INPUT.DAT line 2: DINFO " + std::to_string(dinfo) + ", but OUTPUT.DAT's runs " +
             (folder.dinfo == 1 ? "print samples" : "print no samples");
    if (folder.mtype == 0 && (mtype == 1 || mtype == 2)) folder.mtype = mtype;
    if (folder.dinfo == 0 && (dinfo == 1 || dinfo == 2)) folder.dinfo = dinfo;
  }
  return {};
}

void ReadArguments(const std::vector<std::string>& arguments, Reading& reading) {
  for (const std::string& argument : arguments) {
    const fs::path path(argument);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
      reading.refused.push_back({argument, argument + ": no such folder"});
      continue;
    }
    if (!fs::is_directory(status)) {
      reading.refused.push_back({argument, argument + ": not a folder"});
      continue;
    }
    if (fs::exists(path / "OUTPUT.DAT", error) || fs::exists(path / "PLOT_DATA.DAT", error)) {
      ReadOneFolder(path, argument, reading);
      continue;
    }
    // A fleet: every subfolder is a run folder. Plain files beside them (a batch script, the
    // scheduler's logs) are not runs and are passed over.
    std::vector<std::string> members;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
      if (it->is_directory(error)) members.push_back(it->path().filename().string());
    if (error) {
      reading.refused.push_back({argument, argument + ": cannot be listed: " + error.message()});
      continue;
    }
    if (members.empty()) {
      reading.refused.push_back(
          {argument, argument + ": OUTPUT.DAT is missing, and there is no run folder in it"});
      continue;
    }
    std::sort(members.begin(), members.end());
    for (const std::string& member : members)
      ReadOneFolder(path / member, (path / member).string(), reading);
  }
}

}  // namespace report
