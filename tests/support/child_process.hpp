// A child process for the tests that run a program of their own: started in a folder with its
// standard streams as the test asks (a pipe, a file, inherited or closed), read, and waited for.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace child_process {

enum class Input { Pipe, Inherited, Closed };

struct Options {
  Input input = Input::Pipe;
  std::string stdoutPath;  // standard output on this existing file (not truncated), else a pipe
  std::string stderrPath;  // standard error on this file (created or truncated), else a pipe
#ifndef _WIN32
  bool packetStdout = false;  // standard output a pipe that keeps each write apart
  std::vector<int> closed;    // descriptors closed in the child once its streams are in place
#endif
};

#ifdef _WIN32
using Handle = HANDLE;
constexpr Handle kNone = nullptr;
#else
using Handle = int;
constexpr Handle kNone = -1;
#endif

struct Child {
#ifdef _WIN32
  HANDLE process = nullptr;
#else
  pid_t pid = -1;
#endif
  Handle stdinWrite = kNone;  // the test's ends of the pipes it asked for
  Handle stdoutRead = kNone;
  Handle stderrRead = kNone;
};

struct Ended {
  int status = -1;  // the exit status; -1 when a signal ended the child
  int signal = 0;
};

inline void Close(Handle& handle) {
  if (handle == kNone) return;
#ifdef _WIN32
  CloseHandle(handle);
#else
  close(handle);
#endif
  handle = kNone;
}

// Reads up to size bytes; 0 at the end of the stream.
inline std::size_t ReadSome(Handle from, char* bytes, std::size_t size) {
#ifdef _WIN32
  DWORD got = 0;
  if (!ReadFile(from, bytes, static_cast<DWORD>(size), &got, nullptr)) return 0;
  return got;
#else
  for (;;) {
    ssize_t got = read(from, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
#endif
}

inline std::string ReadAll(Handle from) {
  std::string text;
  char block[4096];
  while (std::size_t got = ReadSome(from, block, sizeof block)) text.append(block, got);
  return text;
}

#ifdef _WIN32

// CreateProcessA with inherited handles. A refusal is reported on standard error with its code
// and the start tried twice more, a second apart, so that a passing refusal on a loaded machine
// does not decide the test; the third refusal returns false.
inline bool Launch(std::string command, const std::string& directory, STARTUPINFOA& startup,
                   PROCESS_INFORMATION& started) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       directory.c_str(), &startup, &started)) {
      return true;
    }
    std::fprintf(stderr, "CreateProcessA refused (error %lu), attempt %d: %s\n",
                 static_cast<unsigned long>(GetLastError()), attempt, command.c_str());
    if (attempt == 3) return false;
    Sleep(1000);
  }
}

// Every argument in quotes: none of the tests' arguments holds a quote or ends in a backslash.
inline Child Start(const std::vector<std::string>& argv, const std::string& directory,
                   const Options& options = {}) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  Child child;
  HANDLE in = nullptr, out = nullptr, err = nullptr;  // the child's ends
  auto Pipe = [&](HANDLE& theirs, HANDLE& ours, bool theyRead) {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe");
    theirs = theyRead ? read : write;
    ours = theyRead ? write : read;
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  };
  if (options.input == Input::Pipe) Pipe(in, child.stdinWrite, true);
  if (options.input == Input::Inherited) in = GetStdHandle(STD_INPUT_HANDLE);
  if (options.stdoutPath.empty()) {
    Pipe(out, child.stdoutRead, false);
  } else {
    out = CreateFileA(options.stdoutPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (options.stderrPath.empty()) {
    Pipe(err, child.stderrRead, false);
  } else {
    err = CreateFileA(options.stderrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err == INVALID_HANDLE_VALUE) {
      throw std::runtime_error(options.stderrPath + ": error " + std::to_string(GetLastError()));
    }
  }
  std::string command;
  for (const std::string& word : argv) command += (command.empty() ? "\"" : " \"") + word + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started = {};
  const bool launched = Launch(command, directory, startup, started);
  for (HANDLE theirs : {options.input == Input::Pipe ? in : nullptr, out, err}) {
    if (theirs != nullptr && theirs != INVALID_HANDLE_VALUE) CloseHandle(theirs);
  }
  if (!launched) {
    Close(child.stdinWrite);
    Close(child.stdoutRead);
    Close(child.stderrRead);
    throw std::runtime_error("the child did not start: " + command);
  }
  CloseHandle(started.hThread);
  child.process = started.hProcess;
  return child;
}

inline Ended Wait(Child& child) {
  WaitForSingleObject(child.process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.process, &status);
  CloseHandle(child.process);
  child.process = nullptr;
  Ended ended;
  ended.status = static_cast<int>(status);
  return ended;
}

#else

// The child ends with 126 when it cannot enter the folder or open a stream's file, and 127 when
// the program does not start.
inline Child Start(const std::vector<std::string>& argv, const std::string& directory,
                   const Options& options = {}) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};  // read end, write end
  if ((options.input == Input::Pipe && pipe(in) != 0) ||
      (options.stdoutPath.empty() && pipe2(out, options.packetStdout ? O_DIRECT : 0) != 0) ||
      (options.stderrPath.empty() && pipe(err) != 0)) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (options.input == Input::Pipe) dup2(in[0], 0);
    if (options.input == Input::Closed) close(0);
    if (options.stdoutPath.empty()) {
      dup2(out[1], 1);
    } else {
      int fd = open(options.stdoutPath.c_str(), O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    }
    if (options.stderrPath.empty()) {
      dup2(err[1], 2);
    } else {
      int fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) _exit(126);
      dup2(fd, 2);
      close(fd);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd > 2) close(fd);
    }
    for (int fd : options.closed) close(fd);
    execv(args[0], args.data());
    _exit(127);
  }
  for (int theirs : {in[0], out[1], err[1]}) {
    if (theirs >= 0) close(theirs);
  }
  Child child;
  child.pid = pid;
  child.stdinWrite = in[1];
  child.stdoutRead = out[0];
  child.stderrRead = err[0];
  return child;
}

inline Ended Wait(Child& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
  Ended ended;
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

#endif

}  // namespace child_process
