// Linux: the arrays stay on 4 KiB pages. Each case runs in a process of its own
// (tests/bench/tests.cmake), because the flag and the pages a process has taken cannot be undone
// within it.
//
// The cases ask for huge pages on the arrays themselves with MADV_HUGEPAGE, as a machine whose THP
// mode is `always` does for all anonymous memory, so that they can fail on a machine in mode
// `madvise` as well. The control leaves the call out and shows that the check sees huge pages.
#include "bench/workload.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Range {
  std::uintptr_t begin;
  std::uintptr_t end;
};

// The arrays, each widened to its whole 4 KiB pages.
std::vector<Range> ArrayPages() {
  const std::uintptr_t page = 4096;
  std::vector<Range> pages;
  for (const auto& [data, bytes] : {std::pair<const void*, std::size_t>{bench::A, sizeof bench::A},
                                    {bench::C, sizeof bench::C},
                                    {bench::B, sizeof bench::B}}) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    pages.push_back({begin & ~(page - 1), (begin + bytes + page - 1) & ~(page - 1)});
  }
  return pages;
}

struct Mapping {
  Range range;
  long anonHugeKb = 0;
  bool noHugePages = false;  // VmFlags "nh": madvise(MADV_NOHUGEPAGE) holds for it
};

// The mappings of /proc/self/smaps that hold some page of an array.
std::vector<Mapping> ArrayMappings() {
  const std::vector<Range> arrays = ArrayPages();
  std::vector<Mapping> found;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inArray = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream header(line);
    if (header >> std::hex >> begin >> dash >> end && dash == '-') {
      inArray = false;
      for (const Range& array : arrays) inArray |= begin < array.end && array.begin < end;
      if (inArray) found.push_back({{begin, end}});
    } else if (inArray && line.rfind("AnonHugePages:", 0) == 0) {
      found.back().anonHugeKb = std::stol(line.substr(14));
    } else if (inArray && line.rfind("VmFlags:", 0) == 0) {
      found.back().noHugePages = (line + " ").find(" nh ") != std::string::npos;
    }
  }
  return found;
}

long AnonHugeKb(const std::vector<Mapping>& mappings) {
  long sum = 0;
  for (const Mapping& mapping : mappings) sum += mapping.anonHugeKb;
  return sum;
}

// "THP_enabled" of /proc/self/status: 0 once the process has turned huge pages off; -1 when the
// kernel does not show it.
int ThpEnabled() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("THP_enabled:", 0) == 0) return std::stoi(line.substr(12));
  }
  return -1;
}

// The machine's THP mode: always, madvise or never; empty without transparent huge pages.
std::string SystemThpMode() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  std::getline(enabled, line);
  const auto open = line.find('['), close = line.find(']');
  return open == std::string::npos || close < open ? "" : line.substr(open + 1, close - open - 1);
}

long VmstatCounter(const std::string& name) {
  std::ifstream vmstat("/proc/vmstat");
  std::string key;
  long value = 0;
  while (vmstat >> key >> value) {
    if (key == name) return value;
  }
  return 0;
}

// What a machine in mode `always` does for all anonymous memory.
void AskForHugePagesOnTheArrays() {
  for (const Range& pages : ArrayPages()) {
    ASSERT_EQ(madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_HUGEPAGE), 0)
        << "errno " << errno;
  }
}

// As the program touches the arrays: every page once, then a fill.
void TouchTheArrays() {
  bench::PrepareMatrices();
  bench::FillMatrices(2);
}

// A sandbox's filter that refuses prctl(PR_SET_THP_DISABLE) with EINVAL, as a kernel without the
// flag does. Returns false when the process may not install one.
bool RefuseTheThpFlag() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_THP_DISABLE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// On a machine in mode `always` a huge page may back start-up's variables beside the arrays
// before any test code runs; what counts is that touching the arrays adds none.
TEST(BasePages, NoHugePageBacksTheArraysAfterTheCall) {
  const long before = AnonHugeKb(ArrayMappings());
  AskForHugePagesOnTheArrays();
  bench::KeepMatricesOnBasePages();
  TouchTheArrays();
  if (ThpEnabled() != -1) {
    EXPECT_EQ(ThpEnabled(), 0);
  }
  const std::vector<Mapping> mappings = ArrayMappings();
  ASSERT_FALSE(mappings.empty());
  EXPECT_EQ(AnonHugeKb(mappings), before);
}

TEST(BasePages, RefusedFlagLeavesTheAdviceOnTheArrays) {
  if (!RefuseTheThpFlag()) GTEST_SKIP() << "this process may not install a seccomp filter";
  ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), -1);
  ASSERT_EQ(errno, EINVAL);
  const long before = AnonHugeKb(ArrayMappings());
  AskForHugePagesOnTheArrays();
  bench::KeepMatricesOnBasePages();
  TouchTheArrays();
  if (ThpEnabled() != -1) {
    EXPECT_EQ(ThpEnabled(), 1);  // the flag was refused
  }
  const std::vector<Mapping> mappings = ArrayMappings();
  ASSERT_FALSE(mappings.empty());
  for (const Mapping& mapping : mappings) {
    EXPECT_TRUE(mapping.noHugePages) << std::hex << mapping.range.begin << "-" << mapping.range.end;
  }
  EXPECT_EQ(AnonHugeKb(mappings), before);
}

// The control: the same process without the call shows huge pages in the arrays' mappings.
TEST(HugePagesControl, WithoutTheCallTheCheckSeesThem) {
  if (SystemThpMode().empty() || SystemThpMode() == "never") {
    GTEST_SKIP() << "the machine's THP mode is 'never' (or it has none): no process gets huge pages";
  }
  const long before = AnonHugeKb(ArrayMappings());
  const long fallbacks = VmstatCounter("thp_fault_fallback");
  AskForHugePagesOnTheArrays();
  TouchTheArrays();
  if (ThpEnabled() != -1) {
    EXPECT_EQ(ThpEnabled(), 1);
  }
  const long after = AnonHugeKb(ArrayMappings());
  if (after == before && VmstatCounter("thp_fault_fallback") > fallbacks) {
    GTEST_SKIP() << "the kernel found no free 2 MiB page and fell back to 4 KiB pages";
  }
  EXPECT_GT(after, before);
}

}  // namespace
