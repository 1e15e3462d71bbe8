// The machine's memory hierarchy as far as its system tells it: the caches a processor sees, the
// data TLB's entries for 4 KiB pages, and the NUMA nodes; and what the benchmark's working set
// meets in it. What a source does not tell stays empty: the report says "not told", it never
// guesses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/run_files.hpp"

namespace report {

using format::WorkingSetBytes;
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
