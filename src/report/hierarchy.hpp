// The machine's memory hierarchy as far as its system tells it: the caches a processor sees, the
// data TLB's entries for 4 KiB pages, and the NUMA nodes. Each source is read by a function of
// its recorded form (a sysfs tree under a root folder, CPUID leaves as values, the buffer of
// GetLogicalProcessorInformationEx as bytes), so that every one is tested on every system.
// What a source does not tell stays empty: the report says "not told", it never guesses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// The benchmark's arrays: two 1000 x 1000 matrices and a vector of 1000, all of 8-byte doubles.
inline constexpr std::int64_t WorkingSetBytes = (2 * 1000 * 1000 + 1000) * 8;
inline constexpr std::int64_t BasePageBytes = 4096;

struct CacheLevel {
  int Level = 0;
  std::string Type;                                            // "data", "instruction" or "unified"
  std::optional<std::int64_t> SizeBytes, LineBytes, SharedBy;  // SharedBy: logical processors
};

struct TlbLevel {
  int Level = 0;
  std::string Type;  // "data", "unified" or "store" (a TLB that serves stores alone)
  std::int64_t Entries = 0;
};

struct NumaNode {
  int Node = 0;
  std::optional<std::int64_t> MemoryBytes, Processors;
};

// Each list empty (and absent from its reading) when the system does not tell it.
struct MemoryHierarchy {
  std::optional<std::vector<CacheLevel>> Caches;   // those of the first logical processor
  std::optional<std::vector<TlbLevel>> DataTlb4K;  // by level, for 4 KiB pages
  std::optional<std::vector<NumaNode>> NumaNodes;
};

// Linux: root/sys/devices/system/cpu/cpu0/cache/index*/ and root/sys/devices/system/node/node*/
// (root is "/" on the machine itself, a fixture folder in the tests).
std::optional<std::vector<CacheLevel>> ReadSysfsCaches(const std::filesystem::path& root);
std::optional<std::vector<NumaNode>> ReadSysfsNodes(const std::filesystem::path& root);
// A sysfs CPU list, "0-3,8,10-11": how many processors it names; empty when it is not one.
std::optional<std::int64_t> CountCpuList(std::string_view list);

struct CpuidLeaf {
  std::uint32_t Leaf = 0, Subleaf = 0, Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};
// The leaves that DataTlb4K decodes, read from this processor (in machine_cpuid.cpp).
std::vector<CpuidLeaf> ReadCpuidLeaves();
// The data TLB for 4 KiB pages from recorded leaves: on Intel leaf 0x18 (each translation cache
// described) or else leaf 2's descriptors; on AMD and Hygon leaves 0x80000005 and 0x80000006.
std::optional<std::vector<TlbLevel>> DataTlb4K(const std::vector<CpuidLeaf>& leaves);

// Windows: the caches of logical processor 0 of group 0 and the NUMA nodes, from the bytes that
// GetLogicalProcessorInformationEx(RelationAll) fills in. A node's memory is not in them.
void DecodeProcessorInformation(std::string_view buffer, MemoryHierarchy& hierarchy);

// This machine's hierarchy, from its own sources (machine_posix.cpp, machine_win32.cpp).
MemoryHierarchy ReadThisMachinesHierarchy();
#ifdef _WIN32
// The bytes of GetLogicalProcessorInformationEx(RelationAll); empty when the call fails.
std::string ReadProcessorInformation();
#endif

// The last level of data or unified cache: its size, the size of the instance one processor uses.
std::optional<std::int64_t> LastLevelCacheBytes(const MemoryHierarchy& hierarchy);
// The last level of data TLB's entries for 4 KiB pages, and their reach (entries x 4 KiB).
std::optional<std::int64_t> LastLevelTlbEntries(const MemoryHierarchy& hierarchy);
std::optional<std::int64_t> TlbReachBytes(const MemoryHierarchy& hierarchy);

// What a run's working set meets on its machine: the last-level cache and the TLB's reach. The
// run measures the cache when the working set fits in the last level, else the memory. Two
// machines are alike in these when their cache and TLB are (not the processors sharing them).
struct WorkingSetFit {
  std::optional<std::int64_t> CacheBytes, TlbEntries, CacheSharedBy;
  bool Told() const { return CacheBytes.has_value(); }
  bool InCache() const { return CacheBytes && WorkingSetBytes <= *CacheBytes; }
  bool InTlbReach() const { return TlbEntries && WorkingSetBytes <= *TlbEntries * BasePageBytes; }
  bool operator==(const WorkingSetFit& other) const {
    return CacheBytes == other.CacheBytes && TlbEntries == other.TlbEntries;
  }
};
WorkingSetFit FitOf(const MemoryHierarchy& hierarchy);
// "cache", "memory", or empty when the last-level cache is not told.
std::string Measures(const WorkingSetFit& fit);
// In one line: "the cache: working set 15.3 MiB within the last-level cache (32 MiB, shared by 15
// processors), beyond the TLB's reach (2048 x 4 KiB = 8 MiB)".
std::string FitLine(const WorkingSetFit& fit);
// "32 MiB", "not told"; the TLB's reach as "8 MiB".
std::string PrintCache(const WorkingSetFit& fit);
std::string PrintTlbReach(const WorkingSetFit& fit);
// How two machines differ in these, "last-level cache 16 MiB against 32 MiB, TLB reach 6 MiB
// against 8 MiB"; empty when they do not, or when either does not tell them.
std::string FitDifference(const WorkingSetFit& a, const WorkingSetFit& b);

// Sizes in binary units as a reader wants them: "32 KiB", "32 MiB", "1.5 MiB", "23.5 GiB".
std::string PrintBytes(std::int64_t bytes);

}  // namespace report
