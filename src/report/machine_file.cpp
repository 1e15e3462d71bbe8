// MACHINE.json's keys, read and written.
#include "report/machine_file.hpp"

#include <nlohmann/json.hpp>

namespace report {
namespace {

constexpr const char* HostKey = "host";
constexpr const char* ProcessorKey = "processor";
constexpr const char* LogicalProcessorsKey = "logical_processors";
constexpr const char* MemoryBytesKey = "memory_bytes";
constexpr const char* OsKey = "os";
constexpr const char* KernelKey = "kernel";
constexpr const char* PageSizeKey = "page_size";
constexpr const char* ThpKey = "transparent_hugepage";
constexpr const char* GovernorKey = "governor";
constexpr const char* CachesKey = "caches";
constexpr const char* DataTlbKey = "data_tlb_4k";
constexpr const char* NumaNodesKey = "numa_nodes";
constexpr const char* LevelKey = "level";
constexpr const char* TypeKey = "type";
constexpr const char* SizeBytesKey = "size_bytes";
constexpr const char* LineBytesKey = "line_bytes";
constexpr const char* SharedByKey = "shared_by";
constexpr const char* EntriesKey = "entries";
constexpr const char* NodeKey = "node";
constexpr const char* ProcessorsKey = "processors";

using Json = nlohmann::ordered_json;

Json OrNull(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

// A count of the hierarchy: a non-negative integer, else not told.
std::optional<std::int64_t> CountOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
    return std::nullopt;
  return it->get<std::int64_t>();
}

// An array of objects under key, each read by read (false: the element is passed over); not
// told when the key is missing, null, or holds no element that reads.
template <typename Element, typename Read>
std::optional<std::vector<Element>> ListOf(const nlohmann::json& object, const char* key,
                                           Read read) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  std::vector<Element> list;
  for (const nlohmann::json& item : *it) {
    Element element;
    const std::optional<std::int64_t> level = item.is_object() ? CountOf(item, LevelKey)
                                                               : std::nullopt;
    if (item.is_object() && read(item, level, element)) list.push_back(element);
  }
  if (list.empty()) return std::nullopt;
  return list;
}

std::string TypeOf(const nlohmann::json& item) {
  const auto it = item.find(TypeKey);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void ReadHierarchy(const nlohmann::json& object, MemoryHierarchy& hierarchy) {
  using Level = std::optional<std::int64_t>;
  hierarchy.Caches = ListOf<CacheLevel>(
      object, CachesKey, [](const nlohmann::json& item, Level level, CacheLevel& cache) {
        cache.Type = TypeOf(item);
        if (!level || *level > 15 || cache.Type.empty()) return false;
        cache.Level = static_cast<int>(*level);
        cache.SizeBytes = CountOf(item, SizeBytesKey);
        cache.LineBytes = CountOf(item, LineBytesKey);
        cache.SharedBy = CountOf(item, SharedByKey);
        return true;
      });
  hierarchy.DataTlb4K = ListOf<TlbLevel>(
      object, DataTlbKey, [](const nlohmann::json& item, Level level, TlbLevel& tlb) {
        const std::optional<std::int64_t> entries = CountOf(item, EntriesKey);
        tlb.Type = TypeOf(item);
        if (!level || *level > 15 || tlb.Type.empty() || !entries || *entries == 0) return false;
        tlb.Level = static_cast<int>(*level);
        tlb.Entries = *entries;
        return true;
      });
  hierarchy.NumaNodes = ListOf<NumaNode>(
      object, NumaNodesKey, [](const nlohmann::json& item, Level, NumaNode& node) {
        const std::optional<std::int64_t> number = CountOf(item, NodeKey);
        if (!number || *number > 1 << 20) return false;
        node.Node = static_cast<int>(*number);
        node.MemoryBytes = CountOf(item, MemoryBytesKey);
        node.Processors = CountOf(item, ProcessorsKey);
        return true;
      });
}

void WriteHierarchy(const MemoryHierarchy& hierarchy, Json& object) {
  Json caches, tlbs, nodes;
  if (hierarchy.Caches)
    for (const CacheLevel& cache : *hierarchy.Caches)
      caches.push_back({{LevelKey, cache.Level}, {TypeKey, cache.Type},
                        {SizeBytesKey, OrNull(cache.SizeBytes)},
                        {LineBytesKey, OrNull(cache.LineBytes)},
                        {SharedByKey, OrNull(cache.SharedBy)}});
  if (hierarchy.DataTlb4K)
    for (const TlbLevel& tlb : *hierarchy.DataTlb4K)
      tlbs.push_back({{LevelKey, tlb.Level}, {TypeKey, tlb.Type}, {EntriesKey, tlb.Entries}});
  if (hierarchy.NumaNodes)
    for (const NumaNode& node : *hierarchy.NumaNodes)
      nodes.push_back({{NodeKey, node.Node}, {MemoryBytesKey, OrNull(node.MemoryBytes)},
                       {ProcessorsKey, OrNull(node.Processors)}});
  object[CachesKey] = caches;
  object[DataTlbKey] = tlbs;
  object[NumaNodesKey] = nodes;
}

}  // namespace

std::string ReadMachineFile(const std::string& text, MachineFile& machine) {
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::string("MACHINE.json: not valid JSON: ") + error.what();
  }
  if (!object.is_object()) return "MACHINE.json: not a JSON object";
  machine.Present = true;
  machine.Raw = object.dump();
  auto textOf = [&](const char* key, std::string& field) {
    if (auto it = object.find(key); it != object.end() && it->is_string()) field = *it;
  };
  auto numberOf = [&](const char* key, std::int64_t& field) {
    if (auto it = object.find(key); it != object.end() && it->is_number_integer()) field = *it;
  };
  textOf(HostKey, machine.Host);
  textOf(ProcessorKey, machine.Processor);
  textOf(OsKey, machine.Os);
  textOf(KernelKey, machine.Kernel);
  textOf(ThpKey, machine.Thp);
  textOf(GovernorKey, machine.Governor);
  numberOf(LogicalProcessorsKey, machine.LogicalProcessors);
  numberOf(MemoryBytesKey, machine.MemoryBytes);
  numberOf(PageSizeKey, machine.PageSize);
  ReadHierarchy(object, machine.Hierarchy);
  return {};
}

std::string WriteMachineFile(const MachineFile& machine) {
  auto orNull = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
  Json object;
  object[HostKey] = machine.Host;
  object[ProcessorKey] = machine.Processor;
  object[LogicalProcessorsKey] = machine.LogicalProcessors;
  object[MemoryBytesKey] = machine.MemoryBytes;
  object[OsKey] = machine.Os;
  object[KernelKey] = orNull(machine.Kernel);
  object[PageSizeKey] = machine.PageSize;
  object[ThpKey] = orNull(machine.Thp);
  object[GovernorKey] = orNull(machine.Governor);
  WriteHierarchy(machine.Hierarchy, object);
  return object.dump(2) + "\n";
}

bool SameMachine(const MachineFile& a, const MachineFile& b) {
  // Raw is the object as nlohmann::json dumps it: keys sorted, one spelling of every value.
  return a.Present && b.Present && a.Raw == b.Raw;
}

}  // namespace report
