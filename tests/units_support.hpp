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

#include "child_launch.hpp"
#include "test_files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#ifdef _WIN32

struct Child {
  HANDLE process = nullptr;
  HANDLE stdinWrite = nullptr;
  HANDLE stdoutRead = nullptr;
  HANDLE stderrRead = nullptr;
};

inline std::string ReadAllFrom(HANDLE pipe) {
  std::string text;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(pipe, block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
  return text;
}

inline bool ReadByte(Child& child, char& byte) {
  DWORD got = 0;
  return ReadFile(child.stdoutRead, &byte, 1, &got, nullptr) && got == 1;
}

// Every argument in quotes: none of the tests' arguments holds a quote or ends in a backslash.
inline Child StartProbe(const fs::path& folder, const std::vector<std::string>& args,
                        const ProbeOptions& options = {}) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in[2], out[2], err[2];  // read end, write end
  if (!CreatePipe(&in[0], &in[1], &inherit, 0) || !CreatePipe(&out[0], &out[1], &inherit, 0) ||
      !CreatePipe(&err[0], &err[1], &inherit, 0)) {
    throw std::runtime_error("CreatePipe");
  }
  for (HANDLE own : {in[1], out[0], err[0]}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  HANDLE stdoutFile = INVALID_HANDLE_VALUE;
  if (!options.stdoutPath.empty()) {
    stdoutFile = CreateFileA(options.stdoutPath.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string command = "\"" + ProbePath + "\"";
  for (const std::string& arg : args) command += " \"" + arg + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in[0];
  startup.hStdOutput = stdoutFile != INVALID_HANDLE_VALUE ? stdoutFile : out[1];
  startup.hStdError = err[1];
  PROCESS_INFORMATION started = {};
  const std::string directory = folder.string();
  if (!LaunchChild(command, directory, startup, started)) throw std::runtime_error(command);
  CloseHandle(started.hThread);
  for (HANDLE theirs : {in[0], out[1], err[1], stdoutFile}) {
    if (theirs != INVALID_HANDLE_VALUE) CloseHandle(theirs);
  }
  return {started.hProcess, in[1], out[0], err[0]};
}

inline ProbeResult FinishProbe(Child& child) {
  CloseHandle(child.stdinWrite);
  ProbeResult result;
  // Standard error is small; standard output is read first and may be large.
  result.out = ReadAllFrom(child.stdoutRead);
  // Messages go out through the C run-time's text stream, which ends each line with CR LF (the
  // message tests check that); these tests compare the lines.
  for (char byte : ReadAllFrom(child.stderrRead)) {
    if (byte == '\n' && !result.err.empty() && result.err.back() == '\r') result.err.pop_back();
    result.err += byte;
  }
  CloseHandle(child.stdoutRead);
  CloseHandle(child.stderrRead);
  WaitForSingleObject(child.process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.process, &status);
  CloseHandle(child.process);
  result.status = static_cast<int>(status);
  return result;
}

#else

struct Child {
  pid_t pid = -1;
  int stdinWrite = -1;
  int stdoutRead = -1;
  int stderrRead = -1;
};

inline std::string ReadAllFrom(int fd) {
  std::string text;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
  return text;
}

inline bool ReadByte(Child& child, char& byte) { return read(child.stdoutRead, &byte, 1) == 1; }

inline Child StartProbe(const fs::path& folder, const std::vector<std::string>& args,
                        const ProbeOptions& options = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe2(out, options.packetStdout ? O_DIRECT : 0) != 0 || pipe(err) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> command;
  if (options.unprivileged) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  command.push_back(ProbePath);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    if (!options.stdoutPath.empty()) {
      int fd = open(options.stdoutPath.c_str(), O_WRONLY);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (int fd : options.closed) close(fd);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

inline ProbeResult FinishProbe(Child& child) {
  if (child.stdinWrite >= 0) close(child.stdinWrite);
  ProbeResult result;
  // Standard error is small; standard output is read first and may be large.
  result.out = ReadAllFrom(child.stdoutRead);
  result.err = ReadAllFrom(child.stderrRead);
  close(child.stdoutRead);
  close(child.stderrRead);
  int status = 0;
  waitpid(child.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

#endif

inline ProbeResult RunProbe(const fs::path& folder, const std::vector<std::string>& args,
                            const ProbeOptions& options = {}) {
  Child child = StartProbe(folder, args, options);
  return FinishProbe(child);
}

#endif  // UNITS_PROBE_PATH

}  // namespace units_support
