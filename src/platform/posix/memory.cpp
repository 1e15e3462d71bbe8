// Linux: transparent huge pages off for the process, so that the arrays stay on 4 KiB pages.
//
// A machine whose THP mode is `always` would otherwise back the static arrays with 2 MiB pages
// and fill them measurably faster than one in mode `madvise` or `never`, or than Windows.
#include "platform/platform.hpp"

#include <cstdint>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform {

void UseBasePagesOnly(const MemoryRange* ranges, std::size_t count) {
  // One flag for the whole process. It wins over MADV_HUGEPAGE, also keeps khugepaged from
  // collapsing the pages later, and needs no address.
  if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0) return;

  // A kernel or a sandbox that refuses the flag still takes the advice on the ranges themselves.
  // The advice covers whole pages, so the ranges are widened to their pages; for the neighbours
  // of an array this only means base pages too.
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::uintptr_t page = pageSize > 0 ? static_cast<std::uintptr_t>(pageSize) : 4096;
  for (std::size_t i = 0; i < count; ++i) {
    if (ranges[i].bytes == 0) continue;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(ranges[i].begin);
    const std::uintptr_t first = begin & ~(page - 1);
    const std::uintptr_t end = (begin + ranges[i].bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_NOHUGEPAGE);
  }
}

}  // namespace platform
