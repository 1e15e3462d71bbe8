// The least any report of a fleet does, to set malvorine-report's time beside: every run folder's
// five files (OUTPUT.DAT, PLOT_DATA.DAT, INPUT.DAT, MACHINE.json, RUN.json), those that are there,
// opened relative to the fleet folder's descriptor, read into one buffer kept from file to file,
// and closed; nothing parsed. Prints how many files and bytes it read.
//
//     report_floor FLEET
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: report_floor FLEET\n", stderr);
    return 2;
  }
  DIR* fleet = ::opendir(argv[1]);
  if (fleet == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const int base = ::dirfd(fleet);
  std::vector<std::string> members;
  while (const dirent* entry = ::readdir(fleet)) {
    struct stat info;
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type == DT_DIR ||
        ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
         ::fstatat(base, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode)))
      members.emplace_back(entry->d_name);
  }
  std::sort(members.begin(), members.end());
  static char buffer[1 << 20];
  std::string path;
  long long files = 0, bytes = 0;
  for (const std::string& member : members)
    for (const char* name :
         {"OUTPUT.DAT", "PLOT_DATA.DAT", "INPUT.DAT", "MACHINE.json", "RUN.json"}) {
      path.assign(member).append(1, '/').append(name);
      const int file = ::openat(base, path.c_str(), O_RDONLY | O_CLOEXEC);
      if (file < 0) continue;
      // A regular file reads short only at its end: one call for a file smaller than the buffer.
      for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) {
        bytes += n;
        if (n < static_cast<ssize_t>(sizeof buffer)) break;
      }
      ::close(file);
      ++files;
    }
  ::closedir(fleet);
  std::printf("%lld files, %lld bytes\n", files, bytes);
  return 0;
}
