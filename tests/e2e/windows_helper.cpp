// A second Windows process for the program's tests: holds a file open as another program would,
// marks a file read-only, or prints the system's text for an error code.
//
//   windows_helper hold PATH none|read   opens PATH for writing with that sharing, prints "held",
//                                        and keeps it open until its standard input ends
//   windows_helper readonly PATH         sets the read-only attribute; prints "kept" when the
//                                        file system then refuses a writer, else "not kept"
//   windows_helper describe CODE         prints FormatMessageA's text for CODE, without line end
//   windows_helper redirect FILE PROGRAM runs PROGRAM with its standard output on FILE, opened
//                                        as a command shell opens it but with its content kept;
//                                        ends with PROGRAM's exit status
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Hold(const char* path, const char* sharing) {
  const DWORD share = std::strcmp(sharing, "read") == 0 ? FILE_SHARE_READ : 0;
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("refused %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char block[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), block, sizeof block, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}

int ReadOnly(const char* path) {
  if (!SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY)) {
    std::printf("refused %lu\n", GetLastError());
    return 1;
  }
  const HANDLE writer = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::printf(writer == INVALID_HANDLE_VALUE ? "kept\n" : "not kept\n");
  return 0;
}

int Describe(const char* code) {
  char text[2048];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, std::strtoul(code, nullptr, 0), 0, text, sizeof text,
                                nullptr);
  if (length == 0) return 1;
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
  std::fwrite(text, 1, length, stdout);
  return 0;
}

int Redirect(const char* path, const char* program) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 101;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = file;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child = {};
  char commandLine[MAX_PATH + 2];
  std::snprintf(commandLine, sizeof commandLine, "\"%s\"", program);
  if (!CreateProcessA(program, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child)) {
    return 102;
  }
  CloseHandle(file);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 103;
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "readonly") == 0) return ReadOnly(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "describe") == 0) return Describe(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "redirect") == 0) return Redirect(argv[2], argv[3]);
  std::fprintf(stderr, "usage: windows_helper hold PATH none|read | readonly PATH | describe CODE"
                       " | redirect FILE PROGRAM\n");
  return 2;
}
