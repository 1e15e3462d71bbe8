// Reading the files of one run folder. OUTPUT.DAT is read record by record against the layout the
// benchmark writes (start banner, runs, end banner); a run counts when both files hold it and
// agree. An interrupted run ends at a record boundary: any such prefix is a partial run.
#include "report/read/run_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <system_error>

#include "report/read/machine_file.hpp"
#include "report/shown_text.hpp"

namespace report {
namespace {

// Every record of OUTPUT.DAT starts with one blank; a spacing record is that blank alone. Each
// fixed record is kept with its CR LF and its length known when compiled: the direct reading
// compares it where it stands in a few word loads, without a call.
template <std::size_t N>  // N: the record's bytes, the blank included, CR LF not
struct FixedRecord {
  char Bytes[N + 2];
  constexpr std::string_view Text() const { return {Bytes, N}; }
  constexpr std::string_view Whole() const { return {Bytes, N + 2}; }  // with its CR LF
  operator std::string_view() const { return Text(); }
};
template <std::size_t N>
constexpr FixedRecord<N> Record(std::string_view first, std::string_view second = {}) {
  FixedRecord<N> record{};
  record.Bytes[0] = ' ';
  for (std::size_t i = 0; i < first.size(); ++i) record.Bytes[1 + i] = first[i];
  for (std::size_t i = 0; i < second.size(); ++i) record.Bytes[1 + first.size() + i] = second[i];
  record.Bytes[N] = '\r';
  record.Bytes[N + 1] = '\n';
  return record;
}
#define MALVORINE_RECORD(...) Record<1 + std::string_view(__VA_ARGS__).size()>(__VA_ARGS__)
constexpr auto Blank = Record<1>("");
constexpr auto StartRecord = MALVORINE_RECORD(format::StartText);
constexpr auto EndRecord = MALVORINE_RECORD(format::EndText);
constexpr auto MtypeRefused = MALVORINE_RECORD(format::MtypeError);
constexpr auto DinfoRefused = MALVORINE_RECORD(format::DinfoError);
constexpr auto StarRow =
    Record<1 + format::FirstStars.size() + format::SecondStars.size()>(format::FirstStars,
                                                                         format::SecondStars);
constexpr auto LowerHeading = MALVORINE_RECORD(format::LowerHeading);
constexpr auto DenseHeading = MALVORINE_RECORD(format::DenseHeading);
// The samples' values are the same in every run: the fills leave the same elements behind.
constexpr auto LowerFirstSample = MALVORINE_RECORD("A = .00 B = 1.00 C = .00");
constexpr auto SecondSample = MALVORINE_RECORD("A = 4.00 B = 1.00 C = 4.00");
// The figures' labels, each with the record's blank before it (their CR LF unused).
constexpr auto LoopsRecord = MALVORINE_RECORD(format::LoopsLabel);
constexpr auto GflopRecord = MALVORINE_RECORD(format::GflopLabel);
constexpr auto SecondsRecord = MALVORINE_RECORD(format::SecondsLabel);
constexpr auto RateRecord = MALVORINE_RECORD(format::GflopsLabel);
#undef MALVORINE_RECORD

// Several records' bytes in a row, as a run writes them.
template <std::size_t N>
struct Chunk {
  char Bytes[N];
};
constexpr std::size_t TotalSize(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  return size;
}
template <std::size_t N>
constexpr Chunk<N> Joined(std::initializer_list<std::string_view> parts) {
  Chunk<N> chunk{};
  std::size_t at = 0;
  for (std::string_view part : parts)
    for (char c : part) chunk.Bytes[at++] = c;
  return chunk;
}
#define MALVORINE_JOINED(...) Joined<TotalSize({__VA_ARGS__})>({__VA_ARGS__})
// A run's records up to each figure: the row of stars and the loop count's label; the blank after
// the loop count, the samples if any, and the operation count's label; the seconds' label; the
// rate's.
constexpr auto RunOpening =
    MALVORINE_JOINED(Blank.Whole(), StarRow.Whole(), Blank.Whole(), LoopsRecord.Text());
constexpr auto BareGflop = MALVORINE_JOINED(Blank.Whole(), GflopRecord.Text());
constexpr auto LowerGflop =
    MALVORINE_JOINED(Blank.Whole(), LowerHeading.Whole(), Blank.Whole(), LowerFirstSample.Whole(),
                     Blank.Whole(), SecondSample.Whole(), Blank.Whole(), GflopRecord.Text());
constexpr auto DenseGflop =
    MALVORINE_JOINED(Blank.Whole(), DenseHeading.Whole(), Blank.Whole(), SecondSample.Whole(),
                     Blank.Whole(), SecondSample.Whole(), Blank.Whole(), GflopRecord.Text());
constexpr auto SecondsOpening = MALVORINE_JOINED(Blank.Whole(), SecondsRecord.Text());
constexpr auto RateOpening = MALVORINE_JOINED(Blank.Whole(), RateRecord.Text());
#undef MALVORINE_JOINED
// The records each run takes, without samples and with them.
constexpr std::size_t BareRunRecords = 10, SampledRunRecords = 16;

// Whether the N bytes at `at` are `want`'s, compared a word at a time; the last word overlaps
// the one before it when N is no multiple of 8.
template <std::size_t N>
bool SameBytes(const char* at, const char* want) {
  const auto word = [](const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
  };
  if constexpr (N < 8) {
    unsigned differ = 0;
    for (std::size_t i = 0; i < N; ++i) differ |= static_cast<unsigned char>(at[i] ^ want[i]);
    return differ == 0;
  } else {
    std::uint64_t differ = word(at + N - 8) ^ word(want + N - 8);
    for (std::size_t i = 0; i + 8 <= N; i += 8) differ |= word(at + i) ^ word(want + i);
    return differ == 0;
  }
}

// Whether the record begins with the label's N bytes.
template <std::size_t N>
bool Labelled(std::string_view record, const FixedRecord<N>& label) {
  return record.size() >= N && SameBytes<N>(record.data(), label.Bytes);
}

// What a record holds, for a message: at most 40 bytes of it, escaped, quoted.
std::string Shown(std::string_view record) {
  std::string text(1, '"');
  return text.append(ShownText(record, 40)).append(1, '"');
}

std::string At(const char* file, std::size_t line, const std::string& what) {
  return std::string(file) + " line " + std::to_string(line) + ": " + what;
}

// Splits a file into records ending with CR LF; an error names the first bad line.
std::string SplitRecordsOneByOne(const char* file, std::string_view text,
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

// As SplitRecordsOneByOne, in one look for each line end: when the file holds as many CRs as LFs
// and each LF has its CR before it, no record holds a CR inside it. Anything else is read again
// record by record, for the message of the first bad line.
std::string SplitRecords(const char* file, std::string_view text,
                         std::vector<std::string_view>& records) {
  // Counted in blocks whose counts fit in a byte, which the compiler turns into a few vector
  // instructions for every 16 bytes.
  std::size_t lineEnds = 0, returns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t block = std::min<std::size_t>(text.size() - at, 255);
    unsigned char ends = 0, crs = 0;
    for (std::size_t k = at; k < at + block; ++k) {
      ends += text[k] == '\n';
      crs += text[k] == '\r';
    }
    lineEnds += ends;
    returns += crs;
    at += block;
  }
  records.reserve(lineEnds);
  if (returns == lineEnds && (text.empty() || text.back() == '\n')) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
      const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (lf == at || lf[-1] != '\r') break;
      records.emplace_back(at, lf - 1 - at);
      at = lf + 1;
    }
    if (at == end) return {};
    records.clear();
  }
  return SplitRecordsOneByOne(file, text, records);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool LineEndAt(const char* at, const char* end) {
  return end - at >= 2 && at[0] == '\r' && at[1] == '\n';
}

// Figures read where they stand in a file's text: each returns where it ends, null when the
// bytes from `at` begin with none. Here "(digits).ddd" as thousandths, at most 15 digits before
// the point and no leading zero, as the benchmark prints it; "Inf" only when allowed.
const char* FigureAt(const char* at, const char* end, bool allowInf, Fixed3& figure) {
  if (allowInf && end - at >= 3 && at[0] == 'I' && at[1] == 'n' && at[2] == 'f') {
    figure = {0, true};
    return at + 3;
  }
  const char* digit = at;
  std::int64_t value = 0;
  for (; digit != end && digit - at < 15 && IsDigit(*digit); ++digit)
    value = value * 10 + (*digit - '0');
  // A 16th digit is no point: refused here.
  if ((digit != at && *at == '0') || end - digit < 4 || digit[0] != '.') return nullptr;
  for (int i = 1; i <= 3; ++i) {
    if (!IsDigit(digit[i])) return nullptr;
    value = value * 10 + (digit[i] - '0');
  }
  figure = {value, false};
  return digit + 4;
}
// A count as ParseCount takes it, but for a sign (no run has a negative count).
const char* CountAt(const char* at, const char* end, std::int64_t& value) {
  const char* digit = at;
  value = 0;
  for (; digit != end && digit - at < 18 && IsDigit(*digit); ++digit)
    value = value * 10 + (*digit - '0');
  const std::ptrdiff_t digits = digit - at;
  // A 19th digit is refused by what must follow the count.
  if (digits == 0 || (digits > 1 && *at == '0')) return nullptr;
  return digit;
}

// The whole text a figure, as FigureAt reads it.
bool ParseFixed3(std::string_view text, bool allowInf, Fixed3& figure) {
  const char* const end = text.data() + text.size();
  Fixed3 read;
  if (FigureAt(text.data(), end, allowInf, read) != end) return false;
  figure = read;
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

// OUTPUT.DAT's records, taken one after the other, from the records split beforehand: the
// reading that names the first bad line of a file.
struct SplitOutput {
  const std::vector<std::string_view>& Records;
  std::size_t Next = 0;  // the records taken; the line of the last one
  bool AtEnd() const { return Next == Records.size(); }
  std::size_t Line() const { return Next; }
  // Whether the next record is `record` (false at the end); taken when it is.
  template <std::size_t N>
  bool Holds(const FixedRecord<N>& record) const {
    return !AtEnd() && Records[Next] == record.Text();
  }
  template <std::size_t N>
  bool TakeIf(const FixedRecord<N>& record) {
    if (!Holds(record)) return false;
    ++Next;
    return true;
  }
  // The next record; false at the end. `label`: what it should begin with (unused here).
  bool Take(std::string_view& record) {
    if (AtEnd()) return false;
    record = Records[Next++];
    return true;
  }
  template <std::size_t N>
  bool Take(std::string_view& record, const FixedRecord<N>&) {
    if (AtEnd()) return false;
    record = Records[Next++];
    return true;
  }
};

// OUTPUT.DAT's records straight from its text, each matched where it stands: the fixed records
// by their text and CR LF, a figure's record by its label and a look for its end only past it.
// Nearly every folder of a fleet is well made; at the first bytes that are no record (a CR or LF
// out of place, no CR LF at the end) the reading is Bad and ends, and the file is read again
// split, for the message.
struct OutputText {
  const char* At;
  const char* End;
  std::size_t Taken = 0;
  bool Bad = false;
  bool AtEnd() const { return At == End; }
  std::size_t Line() const { return Taken; }
  template <std::size_t N>
  bool Holds(const FixedRecord<N>& record) const {
    return static_cast<std::size_t>(End - At) >= N + 2 && SameBytes<N + 2>(At, record.Bytes);
  }
  template <std::size_t N>
  bool TakeIf(const FixedRecord<N>& record) {
    if (!Holds(record)) return false;
    At += N + 2;
    ++Taken;
    return true;
  }
  // The next record, its end looked for from `from`: a byte that is neither CR nor LF known.
  bool TakeFrom(const char* from, std::string_view& record) {
    if (AtEnd()) return false;
    ++Taken;
    const char* end = from;
    while (end != End && *end != '\r' && *end != '\n') ++end;
    if (End - end < 2 || end[0] != '\r' || end[1] != '\n') {
      Bad = true;
      At = End;
      record = {};
      return true;
    }
    record = std::string_view(At, static_cast<std::size_t>(end - At));
    At = end + 2;
    return true;
  }
  bool Take(std::string_view& record) { return TakeFrom(At, record); }

  // A whole run as the benchmark writes it, from the blank before its row of stars to its rate's
  // CR LF, its figures good and as its place in the schedule has them: taken in one look at its
  // bytes, with `samples` and the folder's matrix as the run sets them. False with nothing taken
  // for anything else, which the reading record by record takes or names.
  bool TakeRun(const RunFolder& folder, int& samples, int& mtype, Run& run) {
    const int position = static_cast<int>(folder.Runs.size());
    if (position >= ScheduleRuns) return false;
    const char* at = At;
    if (!Match(at, RunOpening) || !CountField(at, run.LoopCount) ||
        run.LoopCount != ScheduledLoopCount(position))
      return false;
    int heading = 0;
    if (samples != 2 && Match(at, LowerGflop)) {
      heading = 1;
    } else if (samples != 2 && Match(at, DenseGflop)) {
      heading = 2;
    } else if (samples == 1 || !Match(at, BareGflop)) {
      return false;
    }
    if (samples == 1 && heading != mtype) return false;
    Fixed3 gflop;
    if (!FigureField(at, false, gflop) || gflop.Thousandths != run.LoopCount ||
        !Match(at, SecondsOpening) || !FigureField(at, false, run.Seconds) ||
        !Match(at, RateOpening) || !FigureField(at, true, run.Rate) ||
        !SecondsFitRate(run.LoopCount, run.Seconds, run.Rate))
      return false;
    run.Pass = position / RunsPerPass + 1;
    if (heading) {
      samples = 1;
      mtype = heading;
    } else {
      samples = 2;
    }
    Taken += heading ? SampledRunRecords : BareRunRecords;
    At = at;
    return true;
  }
  // Whether the chunk's bytes stand at `at`; passes them when they do.
  template <std::size_t N>
  bool Match(const char*& at, const Chunk<N>& chunk) const {
    if (static_cast<std::size_t>(End - at) < N || !SameBytes<N>(at, chunk.Bytes)) return false;
    at += N;
    return true;
  }
  // The rest of the record, which ends with CR LF, as ParseCount takes it; passes its end.
  bool CountField(const char*& at, std::int64_t& value) const {
    const char* after = CountAt(at, End, value);
    if (after == nullptr || !LineEndAt(after, End)) return false;
    at = after + 2;
    return true;
  }
  // The rest of the record, which ends with CR LF, as ParseFixed3 takes it; passes its end.
  bool FigureField(const char*& at, bool allowInf, Fixed3& figure) const {
    const char* after = FigureAt(at, End, allowInf, figure);
    if (after == nullptr || !LineEndAt(after, End)) return false;
    at = after + 2;
    return true;
  }
  // As Take; the label's bytes are neither CR nor LF: the record's end is looked for past them.
  template <std::size_t N>
  bool Take(std::string_view& record, const FixedRecord<N>& label) {
    const bool labelled = static_cast<std::size_t>(End - At) >= N && SameBytes<N>(At, label.Bytes);
    return TakeFrom(labelled ? At + N : At, record);
  }
};

// Reads OUTPUT.DAT's records into runs. Ends cleanly at any record boundary; sets complete only
// after the end banner of a whole schedule. endedAfterRate: the last record is a run's rate.
template <typename Records>
std::string ReadOutput(Records& records, RunFolder& folder, std::vector<std::size_t>& rateLines,
                       bool& endedAfterRate) {
  constexpr const char* File = "OUTPUT.DAT";
  // Takes the record `want`; false with an empty error at the end of the file.
  auto Expect = [&](const auto& want, const char* what, std::string& error) {
    if (records.TakeIf(want)) return true;
    std::string_view record;
    if (!records.Take(record)) return false;
    error = At(File, records.Line(), std::string("expected ") + what + ", found " + Shown(record));
    return false;
  };
  // Takes "label figure"; false with an empty error at the end of the file.
  auto Figure = [&](const auto& labelRecord, bool allowInf, Fixed3& figure,
                    std::string_view& record, std::string& error) {
    if (!records.Take(record, labelRecord)) return false;
    const std::string_view label = labelRecord.Text();
    if (!Labelled(record, labelRecord) ||
        !ParseFixed3(record.substr(label.size()), allowInf, figure)) {
      error = At(File, records.Line(), "expected \"" +
                                           std::string(label.substr(1, label.size() - 2)) +
                                           "\" and a figure, found " + Shown(record));
      return false;
    }
    return true;
  };

  std::string error;
  endedAfterRate = false;
  if (records.AtEnd()) return "OUTPUT.DAT is empty";
  if (!Expect(Blank, "a blank record", error) || !Expect(StartRecord, "the start banner", error))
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
    if constexpr (requires { records.TakeRun(folder, samples, folder.Mtype, run); }) {
      if (records.TakeRun(folder, samples, folder.Mtype, run)) {
        if (Counted(run)) return {};
        continue;
      }
    }
    if (!Expect(Blank, "a blank record", error)) return error;
    if (!records.TakeIf(StarRow)) {
      if (!records.Take(record)) return {};
      if (record == MtypeRefused || record == DinfoRefused)
        return At(File, records.Line(),
                  std::string("the run stopped at once: INPUT.DAT's ") +
                      (record == MtypeRefused ? "MTYPE" : "DINFO") + " was refused");
      return At(File, records.Line(), "expected the row of stars, found " + Shown(record));
    }
    if (!Expect(Blank, "a blank record", error)) return error;
    if (!records.Take(record, LoopsRecord)) return {};
    if (record == EndRecord) {
      if (folder.Runs.size() != ScheduleRuns)
        return At(File, records.Line(),
                  "the end banner after " + std::to_string(folder.Runs.size()) +
                      " runs; the schedule has " + std::to_string(ScheduleRuns));
      if (std::string_view after; records.Take(after))
        return At(File, records.Line(), "a record after the end banner: " + Shown(after));
      folder.Complete = true;
      return {};
    }
    if (!Labelled(record, LoopsRecord) ||
        !ParseCount(record.substr(LoopsRecord.Text().size()), run.LoopCount))
      return At(File, records.Line(),
                "expected a run's loop count or the end banner, found " + Shown(record));
    const int position = static_cast<int>(folder.Runs.size());
    if (position == ScheduleRuns)
      return At(File, records.Line(),
                "a run after the schedule's " + std::to_string(ScheduleRuns));
    if (run.LoopCount != ScheduledLoopCount(position))
      return At(File, records.Line(),
                "run " + std::to_string(position + 1) + " has " + std::to_string(run.LoopCount) +
                    " loops; the schedule has " + std::to_string(ScheduledLoopCount(position)) +
                    " there");
    run.Pass = position / RunsPerPass + 1;

    if (!Expect(Blank, "a blank record", error)) return error;
    if (records.AtEnd()) return {};
    // The samples' heading, or else the operation count's record, which is read below.
    const int heading = records.Holds(LowerHeading) ? 1 : records.Holds(DenseHeading) ? 2 : 0;
    if ((samples == 1 && heading == 0) || (samples == 2 && heading != 0))
      return At(File, records.Line() + 1,
                std::string("run ") + std::to_string(position + 1) +
                    (heading ? " prints samples; the runs before it do not"
                             : " prints no samples; the runs before it do"));
    if (heading) {
      if (heading == 1) records.TakeIf(LowerHeading);
      else records.TakeIf(DenseHeading);
      if (samples == 1 && heading != folder.Mtype)
        return At(File, records.Line(),
                  "the matrix changes from " + MatrixName(folder.Mtype) + " to " +
                      MatrixName(heading));
      samples = 1;
      folder.Mtype = heading;
      if (!Expect(Blank, "a blank record", error) ||
          !(heading == 1 ? Expect(LowerFirstSample, "the first sample line", error)
                         : Expect(SecondSample, "the first sample line", error)) ||
          !Expect(Blank, "a blank record", error) ||
          !Expect(SecondSample, "the second sample line", error) ||
          !Expect(Blank, "a blank record", error))
        return error;
    } else {
      samples = 2;
    }
    Fixed3 gflop;
    std::string_view seconds, rate;
    if (!Figure(GflopRecord, false, gflop, record, error)) return error;
    if (gflop.Thousandths != run.LoopCount)
      return At(File, records.Line(),
                "the operation count " + PrintFixed3(gflop) + " is wrong for " +
                    std::to_string(run.LoopCount) + " loops");
    if (!Expect(Blank, "a blank record", error) ||
        !Figure(SecondsRecord, false, run.Seconds, seconds, error) ||
        !Expect(Blank, "a blank record", error) ||
        !Figure(RateRecord, true, run.Rate, rate, error))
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

// PLOT_DATA.DAT straight from its text, when it is what the benchmark wrote beside OUTPUT.DAT's
// runs: each line "count rate" and CR LF, agreeing with its run, a line for each run (the last
// run's missing when OUTPUT.DAT ends with its rate, which then does not count). False, with
// nothing changed, for anything else, which ReadPlot names.
bool PlotAgrees(std::string_view plot, bool endedAfterRate, RunFolder& folder) {
  const char* at = plot.data();
  const char* const end = at + plot.size();
  std::size_t lines = 0;
  for (; at != end; ++lines) {
    if (lines == folder.Runs.size()) return false;
    const Run& run = folder.Runs[lines];
    std::int64_t loopCount = 0;
    Fixed3 rate;
    const char* after = CountAt(at, end, loopCount);
    if (after == nullptr || after == end || *after != ' ' || loopCount != run.LoopCount)
      return false;
    after = FigureAt(after + 1, end, true, rate);
    if (after == nullptr || !LineEndAt(after, end) || rate.Infinite != run.Rate.Infinite ||
        rate.Thousandths != run.Rate.Thousandths)
      return false;
    at = after + 2;
  }
  if (lines == folder.Runs.size()) return true;
  if (!endedAfterRate || lines + 1 != folder.Runs.size()) return false;
  folder.Runs.pop_back();
  return true;
}

}  // namespace

std::string ParseRunFolder(std::string_view output, std::string_view plot, bool hasInput,
                           std::string_view input, bool hasMachine, std::string_view machine,
                           RunFolder& folder, bool direct) {
  std::vector<std::size_t> rateLines;
  rateLines.reserve(ScheduleRuns);
  bool endedAfterRate = false;
  std::string error;
  // OUTPUT.DAT straight from its text; anything else than a good reading of whole records is
  // read again split, which names the first bad line before anything else.
  const int mtype = folder.Mtype, dinfo = folder.Dinfo;
  const bool complete = folder.Complete;
  const std::size_t runs = folder.Runs.size();
  folder.Runs.reserve(ScheduleRuns);
  OutputText text{output.data(), output.data() + output.size()};
  if (!direct || !ReadOutput(text, folder, rateLines, endedAfterRate).empty() || text.Bad) {
    // The folder as it came, for the reading split.
    folder.Mtype = mtype;
    folder.Dinfo = dinfo;
    folder.Complete = complete;
    folder.Runs.resize(runs);
    std::vector<std::string_view> records;
    error = SplitRecords("OUTPUT.DAT", output, records);
    if (!error.empty()) return error;
    rateLines.clear();
    SplitOutput split{records};
    error = ReadOutput(split, folder, rateLines, endedAfterRate);
  }
  if (!direct || !error.empty() || !PlotAgrees(plot, endedAfterRate, folder)) {
    std::vector<std::string_view> lines;
    // A bad line of either file comes before what the records hold.
    if (std::string plotError = SplitRecords("PLOT_DATA.DAT", plot, lines); !plotError.empty())
      return plotError;
    if (error.empty()) error = ReadPlot(lines, rateLines, endedAfterRate, folder);
  }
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
