// A fresh folder per test that holds OUTPUT.DAT (unit 4), PLOT_DATA.DAT (unit 7) and CONSOLE.TXT,
// where standard output goes while the test writes, so that every byte of all three can be read
// back afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bench/records.hpp"
#include "recio/units.hpp"
#include "test_files.hpp"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace capture {

namespace fs = std::filesystem;

using test_files::Slurp;

// The bytes of these records, each ended by CR LF.
inline std::string Lines(std::initializer_list<std::string> records) {
  std::string text;
  for (const std::string& record : records) text += record + "\r\n";
  return text;
}

class ReportFiles : public ::testing::Test {
 protected:
  fs::path home;
  fs::path folder;
  std::string console;
  std::string output;
  std::string plot;

  void SetUp() override {
    home = fs::current_path();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A folder no other process uses: the same tests run in several builds at once.
    std::random_device random;
    do {
      folder = fs::temp_directory_path() /
               ("malvorine-" + std::string(test->name()) + "-" + std::to_string(random()));
    } while (!fs::create_directory(folder));
    fs::current_path(folder);
    recio::OpenUnit(bench::OutputUnit, "OUTPUT.DAT", recio::OpenStatus::Unknown);
    recio::OpenUnit(bench::PlotUnit, "PLOT_DATA.DAT", recio::OpenStatus::Unknown);
    std::fflush(stdout);
    savedOutput = dup(1);
    const int file = open("CONSOLE.TXT", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    capturing = true;
  }

  // Ends the capture: closes the three units and reads what they received.
  void Finish() {
    if (!capturing) return;
    capturing = false;
    recio::CloseUnit(recio::DefaultOutputUnit);
    recio::CloseUnit(bench::OutputUnit);
    recio::CloseUnit(bench::PlotUnit);
    dup2(savedOutput, 1);
    close(savedOutput);
    console = Slurp(folder / "CONSOLE.TXT");
    output = Slurp(folder / "OUTPUT.DAT");
    plot = Slurp(folder / "PLOT_DATA.DAT");
  }

  void TearDown() override {
    Finish();
    fs::current_path(home);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

 private:
  int savedOutput = -1;
  bool capturing = false;
};

}  // namespace capture
