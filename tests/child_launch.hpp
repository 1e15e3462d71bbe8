// Starting a child process on Windows for the tests that run one.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <string>

// CreateProcessA with inherited handles, in directory. A refusal is reported on standard error
// with its code and the start tried twice more, a second apart, so that a passing refusal on a
// loaded machine does not decide the test; the third refusal returns false.
inline bool LaunchChild(std::string command, const std::string& directory, STARTUPINFOA& startup,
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
#endif
