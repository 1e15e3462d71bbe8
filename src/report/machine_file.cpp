// MACHINE.json's keys, read and written: the machine's own fields in one table, the memory
// hierarchy's lists below it.
#include "report/machine_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "report/shown_text.hpp"

namespace report {
namespace {

// The machine's own fields, in the order --machine writes them: a text, escaped and cut to its
// longest where it is read, or a number. An empty text NullWhenEmpty is written as null (the
// system has none).
constexpr std::size_t LongestText = 128;
struct Field {
  std::string_view Key;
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

constexpr std::string_view CachesKey = "caches";
constexpr std::string_view DataTlbKey = "data_tlb_4k";
constexpr std::string_view NumaNodesKey = "numa_nodes";
constexpr std::string_view LevelKey = "level";
constexpr std::string_view TypeKey = "type";
constexpr std::string_view SizeBytesKey = "size_bytes";
constexpr std::string_view LineBytesKey = "line_bytes";
constexpr std::string_view SharedByKey = "shared_by";
constexpr std::string_view EntriesKey = "entries";
constexpr std::string_view NodeKey = "node";
constexpr std::string_view MemoryBytesKey = "memory_bytes";
constexpr std::string_view ProcessorsKey = "processors";

// What one element of a hierarchy's list holds: its counts (non-negative integers, else not
// told) and its type (a cache's or a TLB's, escaped and cut as the machine's own texts are).
struct Element {
  std::optional<std::int64_t> Level, SizeBytes, LineBytes, SharedBy, Entries, Node, MemoryBytes,
      Processors;
  std::string Type;
};
struct ElementCount {
  std::string_view Key;
  std::optional<std::int64_t> Element::*Count;
};
constexpr ElementCount ElementCounts[] = {
    {LevelKey, &Element::Level},
    {SizeBytesKey, &Element::SizeBytes},
    {LineBytesKey, &Element::LineBytes},
    {SharedByKey, &Element::SharedBy},
    {EntriesKey, &Element::Entries},
    {NodeKey, &Element::Node},
    {MemoryBytesKey, &Element::MemoryBytes},
    {ProcessorsKey, &Element::Processors},
};

// The hierarchy's lists: at most LongestList elements of each are kept, those that read.
constexpr std::size_t LongestList = 64;
enum class List { None, Caches, DataTlb, NumaNodes };

List ListNamed(std::string_view key) {
  return key == CachesKey      ? List::Caches
         : key == DataTlbKey   ? List::DataTlb
         : key == NumaNodesKey ? List::NumaNodes
                               : List::None;
}

template <typename Kept>
void Append(std::optional<std::vector<Kept>>& list, Kept element) {
  if (!list) list.emplace();
  if (list->size() < LongestList) list->push_back(std::move(element));
}

// Keeps an element of a list when it reads: a cache needs its level (at most 15) and type, a TLB
// its level, type and entries (not 0), a NUMA node its number (at most 2^20).
void Keep(List list, const Element& e, MemoryHierarchy& hierarchy) {
  if (list == List::Caches && e.Level && *e.Level <= 15 && !e.Type.empty())
    Append(hierarchy.Caches,
           CacheLevel{static_cast<int>(*e.Level), e.Type, e.SizeBytes, e.LineBytes, e.SharedBy});
  else if (list == List::DataTlb && e.Level && *e.Level <= 15 && !e.Type.empty() && e.Entries &&
           *e.Entries != 0)
    Append(hierarchy.DataTlb4K, TlbLevel{static_cast<int>(*e.Level), e.Type, *e.Entries});
  else if (list == List::NumaNodes && e.Node && *e.Node <= 1 << 20)
    Append(hierarchy.NumaNodes, NumaNode{static_cast<int>(*e.Node), e.MemoryBytes, e.Processors});
}

// The library's parser hands each event of MACHINE.json to this reader, which keeps the fields
// the report reads as they go by: the top level's keys of the table and the hierarchy's lists,
// whose elements are objects one level down. Everything else is passed over, nothing is built of
// it, and nothing past DeepestNesting levels is taken. A key given twice keeps its last value.
struct MachineEvents {
  static constexpr int DeepestNesting = 64;
  using Json = nlohmann::json;

  MachineFile Read;
  int Depth = 0;             // the objects and arrays open
  bool TopIsObject = false;  // the text is one object
  bool TooDeep = false;
  const Field* TopField = nullptr;  // the table's field whose value comes next (at depth 1)
  List TopList = List::None;        // the list whose value comes next or is open
  bool InList = false;              // that list's array is open (depth 2 inside it)
  bool InElement = false;           // one of its elements' object is open (depth 3 inside it)
  Element Current;
  std::optional<std::int64_t> Element::*Count = nullptr;  // the element's count that comes next
  bool TypeNext = false;                                 // the element's type comes next
  std::string Problem;  // the parser's error, as the report says it

  // A value has gone by: the key before it is answered.
  void Passed() {
    if (Depth == 1) TopField = nullptr, TopList = List::None;
    if (Depth == 3) Count = nullptr, TypeNext = false;
  }
  // An integer; fits: within 64 bits, signed. The top level's number is 0 when it does not fit;
  // an element's count is not told when it does not or is negative.
  void Integer(bool fits, std::int64_t value) {
    if (Depth == 1 && TopField && TopField->Number) Read.*TopField->Number = fits ? value : 0;
    if (Depth == 3 && InElement && Count && fits && value >= 0) Current.*Count = value;
    Passed();
  }
  bool null() { return Passed(), true; }
  bool boolean(bool) { return Passed(), true; }
  bool number_integer(Json::number_integer_t value) { return Integer(true, value), true; }
  bool number_unsigned(Json::number_unsigned_t value) {
    const bool fits = value <= static_cast<std::uint64_t>(INT64_MAX);
    return Integer(fits, fits ? static_cast<std::int64_t>(value) : 0), true;
  }
  bool number_float(Json::number_float_t, const std::string&) { return Passed(), true; }
  bool binary(Json::binary_t&) { return Passed(), true; }
  bool string(std::string& text) {
    if (Depth == 1 && TopField && TopField->Text)
      Read.*TopField->Text = ShownText(text, TopField->Longest);
    if (Depth == 3 && InElement && TypeNext) Current.Type = ShownText(text, LongestText);
    return Passed(), true;
  }
  bool key(std::string& text) {
    const std::string_view key = text;  // compared by size first
    if (Depth == 1) {
      // The value of a key given again replaces the earlier one's.
      TopField = nullptr;
      for (const Field& field : Fields)
        if (key == field.Key) TopField = &field;
      if (TopField && TopField->Text) (Read.*TopField->Text).clear();
      if (TopField && TopField->Number) Read.*TopField->Number = 0;
      TopList = ListNamed(key);
      if (TopList == List::Caches) Read.Hierarchy.Caches.reset();
      if (TopList == List::DataTlb) Read.Hierarchy.DataTlb4K.reset();
      if (TopList == List::NumaNodes) Read.Hierarchy.NumaNodes.reset();
    } else if (Depth == 3 && InElement) {
      Count = nullptr;
      for (const ElementCount& count : ElementCounts)
        if (key == count.Key) Count = count.Count;
      if (Count) Current.*Count = std::nullopt;
      TypeNext = key == TypeKey;
      if (TypeNext) Current.Type.clear();
    }
    return true;
  }
  bool Open(bool object) {
    TooDeep = TooDeep || Depth >= DeepestNesting;
    if (Depth == 0) TopIsObject = object;
    if (Depth == 1) {
      TopField = nullptr;  // a field's value that is neither a text nor a number
      InList = TopList != List::None && !object;
      if (!InList) TopList = List::None;
    }
    if (Depth == 2 && InList && object) InElement = true, Current = Element();
    if (Depth == 3) Count = nullptr, TypeNext = false;
    ++Depth;
    return true;
  }
  bool Close() {
    --Depth;
    if (Depth == 2 && InElement) {
      InElement = false;
      Keep(TopList, Current, Read.Hierarchy);
    } else if (Depth == 1) {
      InList = false;
      TopList = List::None;
    }
    return true;
  }
  bool start_object(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() { return Close(); }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    if constexpr (std::is_same_v<Exception, Json::parse_error>)
      Problem = "MACHINE.json: not valid JSON at byte " + std::to_string(error.byte);
    else  // a number past a double's range (1e400)
      Problem = "MACHINE.json: a number is out of range";
    return false;
  }
};

// A member of one of MACHINE.json's objects: its key and the writing of its value.
struct Member {
  std::string_view Key;
  std::function<void(JsonText&)> Value;
};

template <std::size_t Count>
void WriteObject(JsonText& json, std::array<Member, Count> members, KeyOrder order) {
  if (order == KeyOrder::Sorted)
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.Key < b.Key; });
  json.Open('{');
  for (const Member& member : members) {
    json.Key(member.Key);
    member.Value(json);
  }
  json.Close('}');
}

// A list of the hierarchy, null when the system does not tell it.
template <typename Element, typename Write>
void WriteList(JsonText& json, const std::optional<std::vector<Element>>& list, Write write) {
  if (!list || list->empty()) return json.Null();
  json.Open('[');
  for (const Element& element : *list) {
    json.Item();
    write(element);
  }
  json.Close(']');
}

}  // namespace

std::string ReadMachineFile(std::string_view text, MachineFile& machine) {
  // The text is bounded before it comes here (a few hundred bytes; 64 KiB at the most), and
  // what is kept of it is the fields alone.
  MachineEvents events;
  nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &events);
  if (!events.Problem.empty()) return events.Problem;
  if (events.TooDeep)
    return "MACHINE.json: nested more than " + std::to_string(MachineEvents::DeepestNesting) +
           " levels deep";
  if (!events.TopIsObject) return "MACHINE.json: not a JSON object";
  events.Read.Present = true;
  machine = std::move(events.Read);
  return {};
}

void WriteMachineObject(JsonText& json, const MachineFile& machine, KeyOrder order) {
  const auto field = [&](const Field& f) {
    return Member{f.Key, [&machine, &f](JsonText& out) {
                    const std::string* text = f.Text ? &(machine.*f.Text) : nullptr;
                    if (!text) out.Whole(machine.*f.Number);
                    else if (text->empty() && f.NullWhenEmpty) out.Null();
                    else out.String(*text);
                  }};
  };
  static_assert(std::size(Fields) == 9);
  const MemoryHierarchy& h = machine.Hierarchy;
  const auto caches = [&](JsonText& out) {
    WriteList(out, h.Caches, [&](const CacheLevel& c) {
      WriteObject<5>(out,
                     {{{LevelKey, [&](JsonText& o) { o.Whole(c.Level); }},
                       {TypeKey, [&](JsonText& o) { o.String(c.Type); }},
                       {SizeBytesKey, [&](JsonText& o) { o.Count(c.SizeBytes); }},
                       {LineBytesKey, [&](JsonText& o) { o.Count(c.LineBytes); }},
                       {SharedByKey, [&](JsonText& o) { o.Count(c.SharedBy); }}}},
                     order);
    });
  };
  const auto tlbs = [&](JsonText& out) {
    WriteList(out, h.DataTlb4K, [&](const TlbLevel& t) {
      WriteObject<3>(out,
                     {{{LevelKey, [&](JsonText& o) { o.Whole(t.Level); }},
                       {TypeKey, [&](JsonText& o) { o.String(t.Type); }},
                       {EntriesKey, [&](JsonText& o) { o.Whole(t.Entries); }}}},
                     order);
    });
  };
  const auto nodes = [&](JsonText& out) {
    WriteList(out, h.NumaNodes, [&](const NumaNode& n) {
      WriteObject<3>(out,
                     {{{NodeKey, [&](JsonText& o) { o.Whole(n.Node); }},
                       {MemoryBytesKey, [&](JsonText& o) { o.Count(n.MemoryBytes); }},
                       {ProcessorsKey, [&](JsonText& o) { o.Count(n.Processors); }}}},
                     order);
    });
  };
  WriteObject<12>(json,
                  {{field(Fields[0]), field(Fields[1]), field(Fields[2]), field(Fields[3]),
                    field(Fields[4]), field(Fields[5]), field(Fields[6]), field(Fields[7]),
                    field(Fields[8]), {CachesKey, caches}, {DataTlbKey, tlbs},
                    {NumaNodesKey, nodes}}},
                  order);
}

std::string WriteMachineFile(const MachineFile& machine) {
  return JsonDocument(
      [&](JsonText& json) { WriteMachineObject(json, machine, KeyOrder::AsWritten); });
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
  // Two absent descriptions have equal keys, so Present must be tested on both before the keys are
  // compared.
  return a.Present && b.Present && MachineKey(a) == MachineKey(b);
}

}  // namespace report
