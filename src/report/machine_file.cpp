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
  return {};
}

std::string WriteMachineFile(const MachineFile& machine) {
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
  return object.dump(2) + "\n";
}

bool SameMachine(const MachineFile& a, const MachineFile& b) {
  // Raw is the object as nlohmann::json dumps it: keys sorted, one spelling of every value.
  return a.Present && b.Present && a.Raw == b.Raw;
}

}  // namespace report
