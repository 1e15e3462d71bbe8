// The machine's description on Linux (and other POSIX systems, without the Linux-only fields).
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "report/machine/hierarchy_sources.hpp"
#include "report/machine/machine.hpp"

namespace report {
namespace {

// Builds the machine's description from system calls, CPUID and small text files under /etc and
// /sys. ThisMachine fills the fields one by one and takes the caches, TLBs and NUMA nodes from
// ReadThisMachinesHierarchy. A file that cannot be opened gives an empty text, so a system without
// it still gets a description.
std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// /etc/os-release's PRETTY_NAME, without its quotes.
std::string OsName() {
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    // The size check keeps a lone quote from wrapping size() - 2 round to a huge count.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// "always madvise [never]": the mode in brackets.
std::string ThpMode() {
  const std::string line = FirstLine("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::size_t open = line.find('['), close = line.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  // For "always madvise [never]" the brackets are at 15 and 21, so 5 characters from 16 are kept.
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

MemoryHierarchy ReadThisMachinesHierarchy() {
  MemoryHierarchy hierarchy;
  hierarchy.Caches = ReadSysfsCaches("/");
  hierarchy.DataTlb4K = DataTlb4K(ReadCpuidLeaves());
  hierarchy.NumaNodes = ReadSysfsNodes("/");
  return hierarchy;
}

MachineFile ThisMachine() {
  MachineFile machine;
  char host[256] = {};
  // The last byte is held back and stays zero, so a cut name still ends.
  gethostname(host, sizeof host - 1);
  machine.Host = host;
  machine.Processor = ProcessorBrand();
  machine.LogicalProcessors = sysconf(_SC_NPROCESSORS_ONLN);
  const long page = sysconf(_SC_PAGESIZE);
  // Widened before multiplying, so that a 32-bit long does not overflow.
  machine.MemoryBytes = static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * page;
  struct utsname names {};
  uname(&names);
  const std::string os = OsName();
  machine.Os = os.empty() ? std::string(names.sysname) : os;
  machine.Kernel = std::string(names.sysname) + " " + names.release;
  machine.PageSize = page;
  machine.Thp = ThpMode();
  // The first processor's governor stands for the whole machine.
  machine.Governor = FirstLine("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
  machine.Hierarchy = ReadThisMachinesHierarchy();
  machine.Present = true;
  return machine;
}

}  // namespace report
