// What every test program shares for files: whole-file reads and writes, and a fresh temporary
// folder that is removed with everything in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace test_files {

namespace fs = std::filesystem;

// The file's bytes; empty when it cannot be read.
inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's bytes with these.
inline void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh folder under the system's temporary folder, named prefix and a random number, open to
// every user (the permission cases run as another one), removed with everything in it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "malvorine.") {
    std::mt19937_64 random(static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    do {
      path_ = fs::temp_directory_path() / (prefix + std::to_string(random() % 1000000000));
    } while (!fs::create_directory(path_));
    path_ = fs::canonical(path_);
    fs::permissions(path_, fs::perms::all);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::all, ignored);
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

}  // namespace test_files
