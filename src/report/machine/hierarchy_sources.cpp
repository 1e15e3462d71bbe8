// The memory hierarchy's sources, each decoded from its recorded form.
#include "report/machine/hierarchy_sources.hpp"


#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

namespace report {
namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs file, without its line end; none when it cannot be read.
std::optional<std::string> FirstLine(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<std::int64_t> ParseCount(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value < 0) return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ReadCount(const fs::path& path) {
  const std::optional<std::string> line = FirstLine(path);
  return line ? ParseCount(*line) : std::nullopt;
}

// sysfs writes a cache's size as "32K"; "M", "G" and plain bytes are taken too.
std::optional<std::int64_t> ParseSize(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty()) {
    const char last = text.back();
    unit = last == 'K' ? 1024 : last == 'M' ? 1024 * 1024 : last == 'G' ? 1024 * 1024 * 1024 : 1;
    if (unit != 1) text.remove_suffix(1);
  }
  const std::optional<std::int64_t> count = ParseCount(text);
  if (!count || *count > (std::int64_t{1} << 40)) return std::nullopt;
  return *count * unit;
}

// The entries of a folder named prefix and a number, by their number; at most 4096 of them.
std::vector<std::pair<int, fs::path>> NumberedEntries(const fs::path& folder,
                                                      std::string_view prefix) {
  std::vector<std::pair<int, fs::path>> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::optional<std::int64_t> number =
        ParseCount(std::string_view(name).substr(prefix.size()));
    if (!number || *number > 1 << 20) continue;
    entries.emplace_back(static_cast<int>(*number), it->path());
    if (entries.size() == 4096) break;
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string CacheType(std::string_view sysfsType) {
  if (sysfsType == "Data") return "data";
  if (sysfsType == "Instruction") return "instruction";
  if (sysfsType == "Unified") return "unified";
  return {};
}

const CpuidLeaf* FindLeaf(const std::vector<CpuidLeaf>& leaves, std::uint32_t leaf,
                          std::uint32_t subleaf = 0) {
  for (const CpuidLeaf& recorded : leaves)
    if (recorded.Leaf == leaf && recorded.Subleaf == subleaf) return &recorded;
  return nullptr;
}

std::string Vendor(const std::vector<CpuidLeaf>& leaves) {
  const CpuidLeaf* zero = FindLeaf(leaves, 0);
  if (!zero) return {};
  char text[13] = {};
  std::memcpy(text, &zero->Ebx, 4);
  std::memcpy(text + 4, &zero->Edx, 4);
  std::memcpy(text + 8, &zero->Ecx, 4);
  return text;
}

// Keeps the largest count of entries of each level and type.
void AddTlb(std::vector<TlbLevel>& tlbs, int level, const char* type, std::int64_t entries) {
  if (entries <= 0) return;
  for (TlbLevel& tlb : tlbs)
    if (tlb.Level == level && tlb.Type == type) {
      tlb.Entries = std::max(tlb.Entries, entries);
      return;
    }
  tlbs.push_back({level, type, entries});
}

// Leaf 0x18: one subleaf for each translation cache, subleaf 0's EAX the last subleaf. Load-only
// TLBs are left out: the fill stores.
void DecodeLeaf18(const std::vector<CpuidLeaf>& leaves, std::vector<TlbLevel>& tlbs) {
  const CpuidLeaf* first = FindLeaf(leaves, 0x18, 0);
  if (!first) return;
  const std::uint32_t last = std::min<std::uint32_t>(first->Eax, 63);
  for (std::uint32_t subleaf = 0; subleaf <= last; ++subleaf) {
    const CpuidLeaf* cache = FindLeaf(leaves, 0x18, subleaf);
    if (!cache || !(cache->Ebx & 1)) continue;  // bit 0: holds 4 KiB pages
    const std::uint32_t kind = cache->Edx & 0x1f;
    const char* type = kind == 1 ? "data" : kind == 3 ? "unified" : kind == 5 ? "store" : nullptr;
    if (!type) continue;
    const int level = static_cast<int>((cache->Edx >> 5) & 7);
    AddTlb(tlbs, level, type, std::int64_t{cache->Ebx >> 16} * cache->Ecx);
  }
}

// Leaf 2's one-byte descriptors of data or shared TLBs that hold 4 KiB pages: the descriptor,
// the level (a "TLB0" or micro-TLB is the first, a "TLB1" or shared TLB the second), whether
// instructions share it, and its entries.
struct TlbDescriptor {
  std::uint8_t Descriptor;
  int Level;
  bool Unified;
  int Entries;
};
constexpr TlbDescriptor TlbDescriptors[] = {
    {0x03, 1, false, 64},  {0x57, 1, false, 16},  {0x59, 1, false, 16},  {0x5b, 1, false, 64},
    {0x5c, 1, false, 128}, {0x5d, 1, false, 256}, {0x64, 1, false, 512}, {0x6a, 1, false, 64},
    {0x6b, 2, false, 256}, {0xa0, 1, false, 32},  {0xb3, 1, false, 128}, {0xb4, 2, false, 256},
    {0xba, 2, false, 64},  {0xc0, 1, false, 8},   {0xc1, 2, true, 1024}, {0xc3, 2, true, 1536},
    {0xca, 2, true, 512},
};

void DecodeLeaf2(const std::vector<CpuidLeaf>& leaves, std::vector<TlbLevel>& tlbs) {
  const CpuidLeaf* leaf = FindLeaf(leaves, 2);
  if (!leaf) return;
  const std::uint32_t registers[4] = {leaf->Eax, leaf->Ebx, leaf->Ecx, leaf->Edx};
  for (int r = 0; r < 4; ++r) {
    if (registers[r] >> 31) continue;  // bit 31 set: the register holds no descriptors
    for (int byte = r == 0 ? 1 : 0; byte < 4; ++byte) {  // EAX's low byte is a count
      const auto descriptor = static_cast<std::uint8_t>(registers[r] >> (8 * byte));
      for (const TlbDescriptor& known : TlbDescriptors)
        if (known.Descriptor == descriptor)
          AddTlb(tlbs, known.Level, known.Unified ? "unified" : "data", known.Entries);
    }
  }
}

// AMD: 0x80000005 EBX bits 23-16 the first level's data TLB entries for 4 KiB pages;
// 0x80000006 EBX bits 27-16 the second level's, bits 31-28 its associativity (0: no such TLB).
void DecodeAmd(const std::vector<CpuidLeaf>& leaves, std::vector<TlbLevel>& tlbs) {
  const CpuidLeaf* top = FindLeaf(leaves, 0x80000000u);
  if (!top) return;
  if (const CpuidLeaf* l1 = FindLeaf(leaves, 0x80000005u); l1 && top->Eax >= 0x80000005u)
    AddTlb(tlbs, 1, "data", (l1->Ebx >> 16) & 0xff);
  if (const CpuidLeaf* l2 = FindLeaf(leaves, 0x80000006u);
      l2 && top->Eax >= 0x80000006u && (l2->Ebx >> 28) != 0)
    AddTlb(tlbs, 2, "data", (l2->Ebx >> 16) & 0xfff);
}

// Little-endian fields of the Windows buffer.
std::uint64_t Field(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// The processors of an array of GROUP_AFFINITY (a 64-bit mask, the group, 6 reserved bytes),
// and whether processor 0 of group 0 is one of them. A count of 0 is an older system's single
// mask. False when the array does not fit in the record.
bool CountAffinity(std::string_view record, std::size_t at, std::uint64_t count,
                   std::int64_t& processors, bool& hasFirst) {
  if (count == 0) count = 1;
  processors = 0;
  hasFirst = false;
  if (at + count * 16 > record.size()) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t mask = Field(record, at + i * 16, 8);
    processors += std::popcount(mask);
    if (Field(record, at + i * 16 + 8, 2) == 0 && (mask & 1)) hasFirst = true;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> CountCpuList(std::string_view list) {
  std::int64_t count = 0;
  if (list.empty()) return 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view range = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t dash = range.find('-');
    const std::optional<std::int64_t> low = ParseCount(range.substr(0, dash));
    const std::optional<std::int64_t> high =
        dash == std::string_view::npos ? low : ParseCount(range.substr(dash + 1));
    if (!low || !high || *high < *low || *high > 1 << 20) return std::nullopt;
    count += *high - *low + 1;
    if (comma != std::string_view::npos && list.empty()) return std::nullopt;
  }
  return count;
}

std::optional<std::vector<CacheLevel>> ReadSysfsCaches(const fs::path& root) {
  std::vector<CacheLevel> caches;
  for (const auto& [index, folder] :
       NumberedEntries(root / "sys/devices/system/cpu/cpu0/cache", "index")) {
    const std::optional<std::int64_t> level = ReadCount(folder / "level");
    const std::optional<std::string> type = FirstLine(folder / "type");
    if (!level || !type || CacheType(*type).empty()) continue;
    CacheLevel cache;
    cache.Level = static_cast<int>(*level);
    cache.Type = CacheType(*type);
    if (const std::optional<std::string> size = FirstLine(folder / "size"))
      cache.SizeBytes = ParseSize(*size);
    cache.LineBytes = ReadCount(folder / "coherency_line_size");
    if (const std::optional<std::string> list = FirstLine(folder / "shared_cpu_list"))
      cache.SharedBy = CountCpuList(*list);
    caches.push_back(cache);
  }
  if (caches.empty()) return std::nullopt;
  return caches;
}

std::optional<std::vector<NumaNode>> ReadSysfsNodes(const fs::path& root) {
  std::vector<NumaNode> nodes;
  for (const auto& [number, folder] : NumberedEntries(root / "sys/devices/system/node", "node")) {
    NumaNode node;
    node.Node = number;
    if (const std::optional<std::string> list = FirstLine(folder / "cpulist"))
      node.Processors = CountCpuList(*list);
    // "Node 0 MemTotal:       24680688 kB"
    std::ifstream in(folder / "meminfo", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const std::size_t key = line.find("MemTotal:");
      if (key == std::string::npos) continue;
      std::string_view value = std::string_view(line).substr(key + 9);
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      const std::size_t unit = value.find(" kB");
      if (unit == std::string_view::npos) break;
      if (const std::optional<std::int64_t> kib = ParseCount(value.substr(0, unit)))
        node.MemoryBytes = *kib * 1024;
      break;
    }
    nodes.push_back(node);
  }
  if (nodes.empty()) return std::nullopt;
  return nodes;
}

std::optional<std::vector<TlbLevel>> DataTlb4K(const std::vector<CpuidLeaf>& leaves) {
  const std::string vendor = Vendor(leaves);
  std::vector<TlbLevel> tlbs;
  if (vendor == "GenuineIntel") {
    DecodeLeaf18(leaves, tlbs);
    if (tlbs.empty()) DecodeLeaf2(leaves, tlbs);
  } else if (vendor == "AuthenticAMD" || vendor == "HygonGenuine") {
    DecodeAmd(leaves, tlbs);
  }
  if (tlbs.empty()) return std::nullopt;
  std::sort(tlbs.begin(), tlbs.end(), [](const TlbLevel& a, const TlbLevel& b) {
    return a.Level != b.Level ? a.Level < b.Level : a.Type < b.Type;
  });
  return tlbs;
}

void DecodeProcessorInformation(std::string_view buffer, MemoryHierarchy& hierarchy) {
  constexpr std::uint64_t RelationNumaNode = 1, RelationCache = 2, RelationNumaNodeEx = 6;
  std::vector<CacheLevel> caches;
  std::vector<NumaNode> nodes;
  // Each record: its relationship and its size in bytes, then the relationship's fields.
  for (std::size_t at = 0; buffer.size() - at >= 8;) {
    const std::uint64_t relation = Field(buffer, at, 4), size = Field(buffer, at + 4, 4);
    if (size < 8 || size > buffer.size() - at) break;
    const std::string_view record = buffer.substr(at, size);
    at += size;
    std::int64_t processors = 0;
    bool hasFirst = false;
    if (relation == RelationCache && record.size() >= 40) {
      // Level, associativity, line size, cache size, type, 18 reserved bytes, group count.
      const std::uint64_t type = Field(record, 16, 4);
      const char* name = type == 0   ? "unified"
                         : type == 1 ? "instruction"
                         : type == 2 ? "data"
                                     : nullptr;
      if (!name || !CountAffinity(record, 40, Field(record, 38, 2), processors, hasFirst) ||
          !hasFirst)
        continue;
      CacheLevel cache;
      cache.Level = static_cast<int>(Field(record, 8, 1));
      cache.Type = name;
      cache.LineBytes = static_cast<std::int64_t>(Field(record, 10, 2));
      cache.SizeBytes = static_cast<std::int64_t>(Field(record, 12, 4));
      cache.SharedBy = processors;
      caches.push_back(cache);
    } else if ((relation == RelationNumaNode || relation == RelationNumaNodeEx) &&
               record.size() >= 32) {
      // Node number, 18 reserved bytes, group count, then the masks.
      NumaNode node;
      node.Node = static_cast<int>(Field(record, 8, 4));
      if (CountAffinity(record, 32, Field(record, 30, 2), processors, hasFirst))
        node.Processors = processors;
      nodes.push_back(node);
    }
  }
  std::sort(caches.begin(), caches.end(), [](const CacheLevel& a, const CacheLevel& b) {
    return a.Level != b.Level ? a.Level < b.Level : a.Type < b.Type;
  });
  std::sort(nodes.begin(), nodes.end(),
            [](const NumaNode& a, const NumaNode& b) { return a.Node < b.Node; });
  hierarchy.Caches = caches.empty() ? std::nullopt : std::optional(caches);
  hierarchy.NumaNodes = nodes.empty() ? std::nullopt : std::optional(nodes);
}

}  // namespace report
