// MACHINE.json's keys, read and written: the machine's own fields in one table, the memory
// hierarchy's lists below it.
#include "report/machine_file.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <utility>

#include "report/shown_text.hpp"

namespace report {
namespace {

// The machine's own fields, in the order --machine writes them: a text, escaped and cut to its
// longest where it is read, or a number. An empty text NullWhenEmpty is written as null (the
// system has none).
constexpr std::size_t LongestText = 128;
struct Field {
  const char* Key;
  std::string MachineFile::*Text = nullptr;
  std::size_t Longest = LongestText;
  bool NullWhenEmpty = false;
  std::int64_t MachineFile::*Number = nullptr;
};
constexpr Field Fields[] = {
    {.Key = "host", .Text = &MachineFile::Host, .Longest = 64},  // a host name's own limit on Linux
    {.Key = "processor", .Text = &MachineFile::Processor},
    {.Key = "logical_processors", .Number = &MachineFile::LogicalProcessors},
    {.Key = "memory_bytes", .Number = &MachineFile::MemoryBytes},
    {.Key = "os", .Text = &MachineFile::Os},
    {.Key = "kernel", .Text = &MachineFile::Kernel, .NullWhenEmpty = true},
    {.Key = "page_size", .Number = &MachineFile::PageSize},
    {.Key = "transparent_hugepage", .Text = &MachineFile::Thp, .NullWhenEmpty = true},
    {.Key = "governor", .Text = &MachineFile::Governor, .NullWhenEmpty = true},
};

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
constexpr const char* MemoryBytesKey = "memory_bytes";
constexpr const char* ProcessorsKey = "processors";

// Whether the report reads the top level's key: the others' values are not kept.
bool ReadsKey(std::string_view key) {
  for (const Field& field : Fields)
    if (key == field.Key) return true;
  return key == CachesKey || key == DataTlbKey || key == NumaNodesKey;
}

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
constexpr std::size_t LongestList = 64;

template <typename Element, typename Read>
std::optional<std::vector<Element>> ListOf(const nlohmann::json& object, const char* key,
                                           Read read) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  std::vector<Element> list;
  for (const nlohmann::json& item : *it) {
    if (list.size() == LongestList) break;
    Element element;
    const std::optional<std::int64_t> level = item.is_object() ? CountOf(item, LevelKey)
                                                               : std::nullopt;
    if (item.is_object() && read(item, level, element)) list.push_back(element);
  }
  if (list.empty()) return std::nullopt;
  return list;
}

// A cache's or a TLB's type, escaped and cut as the machine's own texts are.
std::string TypeOf(const nlohmann::json& item) {
  const auto it = item.find(TypeKey);
  return it != item.end() && it->is_string()
             ? ShownText(it->get_ref<const std::string&>(), LongestText)
             : std::string();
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

// The machine's own number: an integer within 64 bits, else not told (0).
std::int64_t NumberOf(const nlohmann::json& value) {
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
    return 0;
  return value.get<std::int64_t>();
}

}  // namespace

std::string ReadMachineFile(std::string_view text, MachineFile& machine) {
  // The text is bounded before it comes here (a few hundred bytes; 64 KiB at the most), and so
  // is its nesting here: a value deeper than DeepestNesting is not kept, nor is anything under
  // a key the report does not read, so that what is built is small and no later walk of it
  // recurses deep.
  constexpr int DeepestNesting = 64;
  bool tooDeep = false;
  const auto bound = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) {
      tooDeep = tooDeep || depth >= DeepestNesting;
      return !tooDeep;
    }
    return event != Event::key || depth != 1 || ReadsKey(parsed.get_ref<const std::string&>());
  };
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(text.data(), text.data() + text.size(), bound);
  } catch (const nlohmann::json::parse_error& error) {
    return "MACHINE.json: not valid JSON at byte " + std::to_string(error.byte);
  } catch (const nlohmann::json::out_of_range&) {  // a number past a double's range (1e400)
    return "MACHINE.json: a number is out of range";
  }
  if (tooDeep)
    return "MACHINE.json: nested more than " + std::to_string(DeepestNesting) + " levels deep";
  if (!object.is_object()) return "MACHINE.json: not a JSON object";
  MachineFile read;
  for (const Field& field : Fields) {
    const auto value = object.find(field.Key);
    if (value == object.end()) continue;
    if (field.Text && value->is_string())
      read.*field.Text = ShownText(value->get_ref<const std::string&>(), field.Longest);
    if (field.Number) read.*field.Number = NumberOf(*value);
  }
  ReadHierarchy(object, read.Hierarchy);
  read.Present = true;
  machine = std::move(read);
  return {};
}

nlohmann::ordered_json MachineJson(const MachineFile& machine) {
  Json object;
  for (const Field& field : Fields) {
    const std::string* text = field.Text ? &(machine.*field.Text) : nullptr;
    object[field.Key] = !text                                 ? Json(machine.*field.Number)
                        : text->empty() && field.NullWhenEmpty ? Json()
                                                               : Json(*text);
  }
  WriteHierarchy(machine.Hierarchy, object);
  return object;
}

std::string WriteMachineFile(const MachineFile& machine) {
  return MachineJson(machine).dump(2) + "\n";
}

std::string MachineKey(const MachineFile& m) {
  // Each field ends with a NUL, which no text holds (ShownText escapes it); a list begins with
  // its length, and a figure not told is "-". Built by hand: a fleet of 10,000 machines makes
  // 10,000 keys.
  std::string key;
  const auto add = [&](const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::string>) key.append(value);
    else if constexpr (std::is_same_v<Value, std::optional<std::int64_t>>)
      key.append(value ? std::to_string(*value) : "-");
    else key.append(std::to_string(value));
    key.append(1, '\0');
  };
  const auto addList = [&](const auto& list, const auto& addElement) {
    add(list ? list->size() : 0);
    if (list)
      for (const auto& element : *list) addElement(element);
  };
  for (const Field& field : Fields) field.Text ? add(m.*field.Text) : add(m.*field.Number);
  const MemoryHierarchy& h = m.Hierarchy;
  addList(h.Caches, [&](const CacheLevel& cache) {
    add(cache.Level);
    add(cache.Type);
    add(cache.SizeBytes);
    add(cache.LineBytes);
    add(cache.SharedBy);
  });
  addList(h.DataTlb4K, [&](const TlbLevel& tlb) {
    add(tlb.Level);
    add(tlb.Type);
    add(tlb.Entries);
  });
  addList(h.NumaNodes, [&](const NumaNode& node) {
    add(node.Node);
    add(node.MemoryBytes);
    add(node.Processors);
  });
  return key;
}

bool SameMachine(const MachineFile& a, const MachineFile& b) {
  return a.Present && b.Present && MachineKey(a) == MachineKey(b);
}

}  // namespace report
