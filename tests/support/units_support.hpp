// What the unit tests share: file contents, a fresh temporary folder, and the probe program
// run as a child process with its standard streams captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "test_files.hpp"

namespace units_support {

namespace fs = std::filesystem;

using test_files::Put;
using test_files::Slurp;

// A fresh folder for the units' cases.
class TempFolder : public test_files::TempFolder {
 public:
  TempFolder() : test_files::TempFolder("units.") {}
};

// The records, each followed by CR LF, as a file or the console receives them.
inline std::string Lines(std::initializer_list<std::string> records) {
  std::string text;
  for (const std::string& record : records) text += record + "\r\n";
  return text;
}

inline std::string Pattern(std::size_t length) {
  std::string text(length, ' ');
  for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char>('A' + k % 26);
  return text;
}

// The first count lines of text, each ending with LF.
inline std::string FirstLines(const std::string& text, int count) {
  std::string out;
  std::size_t at = 0;
  for (int k = 0; k < count && at < text.size(); ++k) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The probe as a child process, for the tests that are told where it is
// ---------------------------------------------------------------------------------------------

#ifdef UNITS_PROBE_PATH

// The probe's full path, taken before any test changes the current folder.
inline const std::string ProbePath = fs::absolute(UNITS_PROBE_PATH).string();

#ifndef _WIN32
// The probe as the ordinary user runs it: a copy in a folder that user may enter, since the build
// may lie where only its owner can (root's home, any folder that mktemp -d made).
inline const std::string& UnprivilegedProbePath() {
  static const test_files::TempFolder folder("units-probe.");
  static const std::string path = [] {
    const fs::path copy = folder / "units_probe";
    fs::copy_file(ProbePath, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy.string();
  }();
  return path;
}
#endif

struct ProbeOptions {
  std::string stdoutPath;     // standard output on this file (opened without truncation)
#ifndef _WIN32
  bool unprivileged = false;  // run as nobody (65534)
  std::vector<int> closed;    // standard descriptors closed at the start
  bool packetStdout = false;  // standard output a pipe that keeps each write apart
#endif
};

struct ProbeResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

using child_process::Child;

inline bool ReadByte(Child& child, char& byte) {
  return child_process::ReadSome(child.stdoutRead, &byte, 1) == 1;
}

inline Child StartProbe(const fs::path& folder, const std::vector<std::string>& args,
                        const ProbeOptions& options = {}) {
  std::vector<std::string> command = {ProbePath};
  child_process::Options streams;
  streams.stdoutPath = options.stdoutPath;
#ifndef _WIN32
  if (options.unprivileged) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
               UnprivilegedProbePath()};
  }
  streams.packetStdout = options.packetStdout;
  streams.closed = options.closed;
#endif
  command.insert(command.end(), args.begin(), args.end());
  return child_process::Start(command, folder.string(), streams);
}

inline ProbeResult FinishProbe(Child& child) {
  child_process::Close(child.stdinWrite);
  ProbeResult result;
  // Standard error is small; standard output is read first and may be large.
  result.out = child_process::ReadAll(child.stdoutRead);
  const std::string err = child_process::ReadAll(child.stderrRead);
#ifdef _WIN32
  // Messages go out through the C run-time's text stream, which ends each line with CR LF (the
  // message tests check that); these tests compare the lines.
  for (char byte : err) {
    if (byte == '\n' && !result.err.empty() && result.err.back() == '\r') result.err.pop_back();
    result.err += byte;
  }
#else
  result.err = err;
#endif
  child_process::Close(child.stdoutRead);
  child_process::Close(child.stderrRead);
  const child_process::Ended ended = child_process::Wait(child);
  result.status = ended.signal != 0 ? 128 + ended.signal : ended.status;
  return result;
}

inline ProbeResult RunProbe(const fs::path& folder, const std::vector<std::string>& args,
                            const ProbeOptions& options = {}) {
  Child child = StartProbe(folder, args, options);
  return FinishProbe(child);
}

#endif  // UNITS_PROBE_PATH

}  // namespace units_support
