// A child process for the unit tests: runs the unit statements named by its arguments, in
// order, in its current directory, so that failures that end the process can be watched from
// outside.
//
//   secure                       SecureStandardStreams
//   fsize BYTES                  file-size limit, SIGXFSZ ignored (POSIX only)
//   nofile COUNT                 limit of open descriptors (POSIX only)
//   memory BYTES                 limit of the address space (POSIX only)
//   open N NAME old|unknown      OpenUnit
//   write N TEXT                 WriteRecord
//   long N LENGTH                WriteRecord of LENGTH bytes 'A'..'Z' repeated
//   read N                       ReadRecord, the record then written to the console
//   length N                     ReadRecord, the record's length then written to the console
//   readall N                    TryReadRecord until it fails; each record to the console, then
//                                "END <number> <code>"
//   close N                      CloseUnit
//   wait                         "READY" to the console, then wait for the end of standard input
//   finish                       exit with the status of FinishUnits
// Without finish the probe exits with 0 after its last statement.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "platform/platform.hpp"
#include "recio/units.hpp"
#include "runtime/file_closer.hpp"
#include "runtime/messages.hpp"

namespace {

std::int32_t Number(const char* text) { return static_cast<std::int32_t>(std::atoi(text)); }

void ToConsole(const std::string& text) {
  recio::WriteRecord(recio::DefaultOutputUnit, text.data(), text.size());
}

[[noreturn]] void Usage(const char* word) {
  std::fprintf(stderr, "units_probe: bad arguments at '%s'\n", word);
  std::_Exit(125);
}

}  // namespace

int main(int argc, char** argv) {
  runtime::InstallFileCloser(recio::FinishUnits);
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    auto argument = [&]() -> const char* {
      if (i + 1 >= argc) Usage(word.c_str());
      return argv[++i];
    };
    if (word == "secure") {
      platform::SecureStandardStreams();
#ifndef _WIN32
    } else if (word == "fsize") {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = std::strtoull(argument(), nullptr, 10);
      std::signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &limit);
    } else if (word == "nofile") {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = std::strtoull(argument(), nullptr, 10);
      setrlimit(RLIMIT_NOFILE, &limit);
    } else if (word == "memory") {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = std::strtoull(argument(), nullptr, 10);
      setrlimit(RLIMIT_AS, &limit);
#endif
    } else if (word == "open") {
      std::int32_t number = Number(argument());
      const char* name = argument();
      std::string status = argument();
      recio::OpenUnit(number, name,
                      status == "old" ? recio::OpenStatus::Old : recio::OpenStatus::Unknown);
    } else if (word == "write") {
      std::int32_t number = Number(argument());
      const char* text = argument();
      recio::WriteRecord(number, text, std::strlen(text));
    } else if (word == "long") {
      std::int32_t number = Number(argument());
      std::string text(std::strtoull(argument(), nullptr, 10), ' ');
      for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('A' + k % 26);
      recio::WriteRecord(number, text.data(), text.size());
    } else if (word == "read") {
      std::int32_t number = Number(argument());
      recio::ReadRecord(number);
      recio::Unit* unit = recio::FindUnit(number);
      ToConsole(std::string(unit->Buffer + unit->RecordBegin, unit->Buffer + unit->RecordEnd));
    } else if (word == "length") {
      std::int32_t number = Number(argument());
      recio::ReadRecord(number);
      recio::Unit* unit = recio::FindUnit(number);
      ToConsole(std::to_string(unit->RecordEnd - unit->RecordBegin));
    } else if (word == "readall") {
      std::int32_t number = Number(argument());
      recio::Unit* unit = recio::FindUnit(number);
      if (unit == nullptr) Usage("readall of a unit not listed");
      for (;;) {
        recio::LockUnit(unit->Lock);
        runtime::ErrorNumber failure = recio::TryReadRecord(*unit);
        std::string record = failure == 0 ? std::string(unit->Buffer + unit->RecordBegin,
                                                        unit->Buffer + unit->RecordEnd)
                                          : std::string();
        std::int32_t code = unit->SystemErrorCode;
        recio::UnlockUnit(unit->Lock);
        if (failure != 0) {
          ToConsole("END " + std::to_string(failure) + " " + std::to_string(code));
          break;
        }
        ToConsole(record);
      }
    } else if (word == "close") {
      recio::CloseUnit(Number(argument()));
    } else if (word == "wait") {
      ToConsole("READY");
      while (std::getchar() != EOF) {
      }
    } else if (word == "finish") {
      return recio::FinishUnits();
    } else {
      Usage(word.c_str());
    }
  }
  return 0;
}
