// What a run's working set meets in a memory hierarchy, and its sizes as a reader wants them.
#include "report/hierarchy.hpp"

#include <cstdio>

namespace report {
namespace {

// The last level of data or unified cache; null when none is told.
const CacheLevel* LastLevelCache(const MemoryHierarchy& hierarchy) {
  // No list of caches told is one way to null; a list holding instruction caches alone is the
  // other, as the loop then picks nothing.
  if (!hierarchy.Caches) return nullptr;
  const CacheLevel* last = nullptr;
  // The comparison is strict, so of two caches at the same highest level the one listed first
  // stays. The pointer returned leads into the hierarchy's own vector and lives no longer than it.
  for (const CacheLevel& cache : *hierarchy.Caches)
    if (cache.Type != "instruction" && (!last || cache.Level > last->Level)) last = &cache;
  return last;
}

}  // namespace

std::optional<std::int64_t> LastLevelCacheBytes(const MemoryHierarchy& hierarchy) {
  const CacheLevel* last = LastLevelCache(hierarchy);
  // A last level whose size is not told gives empty: the size of a lower level is not put in its
  // place.
  return last ? last->SizeBytes : std::nullopt;
}

std::optional<std::int64_t> LastLevelTlbEntries(const MemoryHierarchy& hierarchy) {
  if (!hierarchy.DataTlb4K) return std::nullopt;
  int level = 0;
  std::int64_t entries = 0;
  // The highest level wins whatever its size, and within a level the largest count, never a sum:
  // level 1 with 64, then level 2 with 1024 and 2048, gives 2048.
  for (const TlbLevel& tlb : *hierarchy.DataTlb4K)
    if (tlb.Level > level || (tlb.Level == level && tlb.Entries > entries)) {
      level = tlb.Level;
      entries = tlb.Entries;
    }
  // An empty list ends here too, so a zero is never handed on as a count.
  if (entries == 0) return std::nullopt;
  return entries;
}

std::optional<std::int64_t> TlbReachBytes(const MemoryHierarchy& hierarchy) {
  const std::optional<std::int64_t> entries = LastLevelTlbEntries(hierarchy);
  if (!entries) return std::nullopt;
  // 2048 entries x 4096 bytes are 8388608 bytes, 8 MiB.
  return *entries * BasePageBytes;
}

WorkingSetFit FitOf(const MemoryHierarchy& hierarchy) {
  const CacheLevel* last = LastLevelCache(hierarchy);
  WorkingSetFit fit{LastLevelCacheBytes(hierarchy), LastLevelTlbEntries(hierarchy), {}};
  if (last) fit.CacheSharedBy = last->SharedBy;
  return fit;
}

std::string Measures(const WorkingSetFit& fit) {
  // Told() has to come first: InCache() is false for an unknown cache as well, which would then
  // read as "memory".
  return !fit.Told() ? "" : fit.InCache() ? "cache" : "memory";
}

std::string PrintCache(const WorkingSetFit& fit) {
  return fit.CacheBytes ? PrintBytes(*fit.CacheBytes) : "not told";
}

std::string PrintTlbReach(const WorkingSetFit& fit) {
  return fit.TlbEntries ? PrintBytes(*fit.TlbEntries * BasePageBytes) : "not told";
}

std::string FitLine(const WorkingSetFit& fit) {
  const std::string set = "working set " + PrintBytes(WorkingSetBytes);
  // Past this return CacheBytes is set, so Measures gives "cache" or "memory" and PrintCache a
  // size.
  if (!fit.Told())
    return "not told: the machine's description has no last-level cache (" + set + ")";
  std::string line = "the " + Measures(fit) + ": " + set + (fit.InCache() ? " within" : " beyond") +
                     " the last-level cache (" + PrintCache(fit) +
                     (fit.CacheSharedBy && *fit.CacheSharedBy > 1
                          ? ", shared by " + std::to_string(*fit.CacheSharedBy) + " processors"
                          : std::string()) +
                     "), ";
  if (!fit.TlbEntries) return line + "the TLB's reach not told";
  return line + (fit.InTlbReach() ? "within" : "beyond") + " the TLB's reach (" +
         std::to_string(*fit.TlbEntries) + " x 4 KiB = " + PrintTlbReach(fit) + ")";
}

std::string FitDifference(const WorkingSetFit& a, const WorkingSetFit& b) {
  std::string text;
  if (a.CacheBytes && b.CacheBytes && *a.CacheBytes != *b.CacheBytes)
    text = "last-level cache " + PrintCache(a) + " against " + PrintCache(b);
  // The comma goes in only when the cache's part was written before it.
  if (a.TlbEntries && b.TlbEntries && *a.TlbEntries != *b.TlbEntries)
    text += (text.empty() ? "" : ", ") + std::string("TLB reach ") + PrintTlbReach(a) +
            " against " + PrintTlbReach(b);
  return text;
}

// Divides by 1024 until the value is below it or the unit is TiB: 16000000 bytes become 15625 KiB,
// then 15.2588 MiB, printed "15.3 MiB".
std::string PrintBytes(std::int64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  double value = static_cast<double>(bytes);
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Dividing by 1024 loses nothing in a double, so this finds exact multiples: 1024 prints "1 KiB"
  // and 1025 prints "1.0 KiB".
  if (unit == 0 || value == static_cast<double>(static_cast<std::int64_t>(value)))
    std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace report
