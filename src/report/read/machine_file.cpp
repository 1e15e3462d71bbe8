// MACHINE.json's keys, read and written.
#include "report/read/machine_file.hpp"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "report/shown_text.hpp"

namespace report {
namespace {

// Turns the text of MACHINE.json into a MachineFile and back, and builds a key by which two of
// them are compared. Reading first tries ReadFlatObject; when that gives up, the JSON library's
// event parser starts again from the first byte. Both feed a MachineReader, which stores top-level
// texts and numbers straight into the MachineFile. The memory hierarchy's lists come from a
// further pass that builds a tree, run only after the event pass has succeeded and met one of
// their keys. Writing and MachineKey share WriteHierarchy, so a change to its output changes the
// key as well.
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
  // An unsigned number past INT64_MAX also counts as an integer here; the conversion wraps it
  // below zero, so 9223372036854775808 is dropped by the same test as -1.
  if (it == object.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
    return std::nullopt;
  return it->get<std::int64_t>();
}

// An array of objects under key, each read by read (false: the element is passed over); not
// told when the key is missing, null, or holds no element that reads.
constexpr std::size_t LongestList = 64;

// The level is looked up here for the callbacks that need one; the NUMA callback ignores it. An
// element that read refuses is dropped alone, even if partly filled, and the rest of the list is
// kept.
template <typename Element, typename Read>
std::optional<std::vector<Element>> ListOf(const nlohmann::json& object, const char* key,
                                           Read read) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  std::vector<Element> list;
  for (const nlohmann::json& item : *it) {
    // The bound counts the elements kept, not those seen: refused ones do not use up the 64
    // places.
    if (list.size() == LongestList) break;
    Element element;
    const std::optional<std::int64_t> level = item.is_object() ? CountOf(item, LevelKey)
                                                               : std::nullopt;
    if (item.is_object() && read(item, level, element)) list.push_back(element);
  }
  // No list rather than an empty one, so that a list in which nothing reads looks the same as a
  // missing key.
  if (list.empty()) return std::nullopt;
  return list;
}

// Gives an empty text for a missing type or one that is not a string; the callers take that as a
// reason to refuse the element.
std::string TypeOf(const nlohmann::json& item) {
  const auto it = item.find(TypeKey);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Sets all three lists, to none where nothing reads. What identifies an element must be there, or
// the element is refused; the other counts may stay untold and are later written as null.
void ReadHierarchy(const nlohmann::json& object, MemoryHierarchy& hierarchy) {
  using Level = std::optional<std::int64_t>;
  hierarchy.Caches = ListOf<CacheLevel>(
      object, CachesKey, [](const nlohmann::json& item, Level level, CacheLevel& cache) {
        cache.Type = TypeOf(item);
        // The bound on the level comes before the cast below, so the narrowing to int cannot
        // change the value.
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
        // Entries are required here, and zero is refused, whereas a cache is kept without its
        // size.
        if (!level || *level > 15 || tlb.Type.empty() || !entries || *entries == 0) return false;
        tlb.Level = static_cast<int>(*level);
        tlb.Entries = *entries;
        return true;
      });
  hierarchy.NumaNodes = ListOf<NumaNode>(
      object, NumaNodesKey, [](const nlohmann::json& item, Level, NumaNode& node) {
        const std::optional<std::int64_t> number = CountOf(item, NodeKey);
        // The shift binds tighter than the comparison: node 1048576 is accepted, 1048577 refused,
        // and what passes fits an int.
        if (!number || *number > 1 << 20) return false;
        node.Node = static_cast<int>(*number);
        node.MemoryBytes = CountOf(item, MemoryBytesKey);
        node.Processors = CountOf(item, ProcessorsKey);
        return true;
      });
}

// The three values start as null and become arrays at their first push_back, so a list that is
// absent and one that is empty are both written as null. The keys are written in either case.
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

// The description is read as it streams past, no tree of it built: the keys the report shows,
// at the object's own level, their texts escaped and cut to a bound. Anything deeper is passed
// over, to a bound of its own.
constexpr int DeepestNesting = 64;
constexpr std::size_t LongestHost = 64;  // a host name's own limit on Linux
constexpr std::size_t LongestText = 128;

// Receives the parser's events, from the library or from ReadFlatObject. Depth is 0 outside the
// object and 1 among its own keys, the only level at which values are stored. A callback that
// returns false stops the library's parser, and Problem then says why, where a reason is known.
struct MachineReader : nlohmann::json_sax<nlohmann::json> {
  explicit MachineReader(MachineFile& machine) : Machine(machine) {}

  // The common end of the scalar events: inside the object a value is accepted whether or not it
  // was stored, so an unknown key or a value of the wrong type leaves the fields as they were. A
  // bare 42 as the whole text arrives at depth 0 and is refused.
  bool Value() {
    if (Depth == 0) Problem = "not a JSON object";
    return Depth > 0;
  }
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t value) override {
    if (Depth == 1) {
      // A linear search over three keys. If a key is repeated, the last integer given for it
      // stays.
      for (auto& [key, field] : Numbers)
        if (Key == key) *field = value;
    }
    return Value();
  }
  // The library reports integers without a minus sign here, so this is the usual way to
  // number_integer. A value past INT64_MAX is passed over without failing the read.
  bool number_unsigned(number_unsigned_t value) override {
    return value <= static_cast<number_unsigned_t>(INT64_MAX)
               ? number_integer(static_cast<number_integer_t>(value))
               : Value();
  }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t& value) override {
    if (Depth == 1) {
      // key == HostKey compares pointers, not texts; it works because Texts holds that very
      // constant. Key == key before it compares the characters.
      for (auto& [key, field] : Texts)
        if (Key == key) *field = ShownText(value, key == HostKey ? LongestHost : LongestText);
    }
    return Value();
  }
  bool binary(binary_t&) override { return Value(); }
  bool key(string_t& key) override {
    Key = key;
    // Records only that such a key was met, whatever its value, so that ReadMachineFile can skip
    // the second pass when there is none.
    if (Depth == 1 && (Key == CachesKey || Key == DataTlbKey || Key == NumaNodesKey))
      HasLists = true;
    return true;
  }
  // Called for objects and arrays alike. The outermost object counts as level 1, so 64 levels are
  // accepted and the 65th stops the parse.
  bool Start(bool object) {
    if (Depth == 0 && !object) {
      Problem = "not a JSON object";
      return false;
    }
    if (++Depth > DeepestNesting) {
      Problem = "nested more than " + std::to_string(DeepestNesting) + " levels deep";
      return false;
    }
    Key.clear();
    return true;
  }
  bool start_object(std::size_t) override { return Start(true); }
  bool start_array(std::size_t) override { return Start(false); }
  bool end_object() override {
    Key.clear();
    return --Depth >= 0;
  }
  bool end_array() override { return --Depth >= 0; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // 406: a number past the range of a double (1e400).
    Problem = error.id == 406 ? "the number at byte " + std::to_string(position) +
                                    " is out of range"
                              : "not valid JSON at byte " + std::to_string(position);
    return false;
  }

  // Must stay declared before Texts and Numbers: their initializers take addresses through this
  // reference, and members are initialized in the order of declaration. The MachineFile must
  // outlive the reader.
  MachineFile& Machine;
  int Depth = 0;
  bool HasLists = false;  // a key of the memory hierarchy's lists at the object's own level
  std::string Key, Problem;
  const std::pair<const char*, std::string*> Texts[6] = {
      {HostKey, &Machine.Host}, {ProcessorKey, &Machine.Processor}, {OsKey, &Machine.Os},
      {KernelKey, &Machine.Kernel}, {ThpKey, &Machine.Thp}, {GovernorKey, &Machine.Governor}};
  const std::pair<const char*, std::int64_t*> Numbers[3] = {
      {LogicalProcessorsKey, &Machine.LogicalProcessors},
      {MemoryBytesKey, &Machine.MemoryBytes},
      {PageSizeKey, &Machine.PageSize}};
};

// A flat object of plain texts (printable ASCII, no escape), integers, true, false and null, as
// every machine's description is but for its lists: read here without the JSON library, giving
// the reader the events the library would give it. False for anything else (an escape, a byte
// beyond ASCII, a fraction, a nested value, bad syntax), which the library then reads from the
// start, with its own messages.
bool ReadFlatObject(std::string_view text, MachineReader& reader) {
  // The position shared by the lambdas below. It never passes text.size(), which keeps the substr
  // in word from throwing.
  std::size_t at = 0;
  auto blanks = [&] {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  };
  // Reads a quoted text and leaves the position behind its closing quote. A byte beyond ASCII is
  // refused whether char is signed (it is negative, so below 0x20) or unsigned (it is at least
  // 0x7f).
  auto plainText = [&](std::string& out) {
    if (at == text.size() || text[at] != '"') return false;
    const std::size_t start = ++at;
    for (; at < text.size() && text[at] != '"'; ++at)
      if (text[at] < 0x20 || text[at] >= 0x7f || text[at] == '\\') return false;
    if (at == text.size()) return false;
    out.assign(text.substr(start, at - start));
    ++at;
    return true;
  };
  // Moves on only when the whole word matches, so the callers can try one word after another from
  // the same place.
  auto word = [&](std::string_view expected) {
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
  };
  auto digit = [&] { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  blanks();
  if (!word("{")) return false;
  // Brings the reader to depth 1, without which no value would be stored. The results of the
  // events are not checked here: at depth 1 the ones sent below return true.
  reader.start_object(0);
  std::string key, value;
  blanks();
  if (!word("}")) {
    for (;;) {
      blanks();
      if (!plainText(key)) return false;
      blanks();
      if (!word(":")) return false;
      blanks();
      reader.key(key);
      if (at < text.size() && text[at] == '"') {
        if (!plainText(value)) return false;
        reader.string(value);
      } else if (at < text.size() && (text[at] == '-' || digit())) {
        // -?(0|[1-9][0-9]*) of at most 18 characters, no fraction nor exponent behind it.
        const std::size_t start = at;
        if (text[at] == '-') ++at;
        if (!digit()) return false;
        // A leading zero must stand alone: in 007 the position stops after the first 0, and the
        // next test finds a digit and gives up.
        if (text[at] == '0')
          ++at;
        else
          while (digit()) ++at;
        if (digit() || (at < text.size() && (text[at] == '.' || text[at] == 'e' ||
                                             text[at] == 'E')))
          return false;
        std::int64_t number = 0;
        // At most 18 digits, or a sign and 17, fit an int64, whose largest value has 19. A longer
        // number is left to the library, which may still accept it.
        if (at - start > 18 ||
            std::from_chars(text.data() + start, text.data() + at, number).ec != std::errc())
          return false;
        reader.number_integer(number);
      } else if (word("null")) {
        // Nothing checks here that the word ends: for nullx, the x is neither a brace nor a comma,
        // so the tests below give up.
        reader.null();
      } else if (word("true")) {
        reader.boolean(true);
      } else if (word("false")) {
        reader.boolean(false);
      } else {
        return false;
      }
      blanks();
      if (word("}")) break;
      // After a comma the loop demands another key, so {"a":1,} is not taken as a flat object.
      if (!word(",")) return false;
    }
  }
  reader.end_object();
  blanks();
  // Anything but blanks behind the closing brace makes this false, even though the reader has had
  // all its events by then.
  return at == text.size();
}

}  // namespace

// Returns an empty text on success, else the reason. The result is gathered in a local and moved
// out only at the end, so a failed read leaves the caller's machine as it was.
std::string ReadMachineFile(std::string_view text, MachineFile& machine) {
  MachineFile read;
  {
    MachineReader flat(read);
    // HasLists can be ignored on this path: a list key in a flat object holds a scalar such as
    // null, from which no list would be read.
    if (ReadFlatObject(text, flat) && flat.Problem.empty()) {
      read.Present = true;
      machine = std::move(read);
      return {};
    }
  }
  // The abandoned attempt may have filled some fields and left its reader at depth 1, so both the
  // result and the reader start afresh.
  read = MachineFile();
  MachineReader reader(read);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (!nlohmann::json::sax_parse(begin, end, &reader) || !reader.Problem.empty()) {
    if (reader.Problem.empty()) reader.Problem = "not valid JSON";
    return "MACHINE.json: " + reader.Problem;
  }
  // The memory hierarchy's lists, from a second pass that keeps nothing else at the top level
  // (the first pass has bounded the nesting, so this one cannot recurse deeply), when there are
  // any.
  if (reader.HasLists) {
    // For a top-level key the callback gets depth 1, and returning false drops that key with its
    // value. The final false turns exceptions off: a failed parse gives a discarded value, which
    // is_object below rejects, and the hierarchy stays untold.
    const nlohmann::json lists = nlohmann::json::parse(
        begin, end,
        [](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          if (depth != 1 || event != nlohmann::json::parse_event_t::key) return true;
          return parsed == CachesKey || parsed == DataTlbKey || parsed == NumaNodesKey;
        },
        false);
    if (lists.is_object()) ReadHierarchy(lists, read.Hierarchy);
  }
  read.Present = true;
  machine = std::move(read);
  return {};
}

// An empty kernel, transparent_hugepage or governor is written as null, while host, processor and
// os are written even when empty. Reading a null back leaves the field at its default. The keys
// keep the order of the assignments.
nlohmann::ordered_json MachineJson(const MachineFile& machine) {
  using Json = nlohmann::ordered_json;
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
  return object;
}

std::string WriteMachineFile(const MachineFile& machine) { return MachineJson(machine).dump(2) + "\n"; }

// Joins the fields that describe the machine; Present is left out. The zero byte after each one
// keeps neighbours apart: host "ab" with processor "c" would otherwise give the same key as "a"
// with "bc".
std::string MachineKey(const MachineFile& m) {
  std::string key;
  for (const std::string* text : {&m.Host, &m.Processor, &m.Os, &m.Kernel, &m.Thp, &m.Governor})
    key.append(*text).append(1, '\0');
  for (std::int64_t number : {m.LogicalProcessors, m.MemoryBytes, m.PageSize})
    key.append(std::to_string(number)).append(1, '\0');
  const MemoryHierarchy& h = m.Hierarchy;
  // A shortcut that avoids building JSON when there is no list. The literal must match
  // WriteHierarchy's dump byte for byte, in key names and order, so change the two together.
  // Absent and empty lists give the same key.
  if ((!h.Caches || h.Caches->empty()) && (!h.DataTlb4K || h.DataTlb4K->empty()) &&
      (!h.NumaNodes || h.NumaNodes->empty()))  // what the dump below gives for no list
    return key.append(R"({"caches":null,"data_tlb_4k":null,"numa_nodes":null})");
  Json hierarchy;
  WriteHierarchy(m.Hierarchy, hierarchy);
  return key.append(hierarchy.dump());
}

// Two descriptions that were never read do not count as the same machine, although their keys
// could be equal.
bool SameMachine(const MachineFile& a, const MachineFile& b) {
  return a.Present && b.Present && MachineKey(a) == MachineKey(b);
}

}  // namespace report
