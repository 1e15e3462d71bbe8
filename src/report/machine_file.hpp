// MACHINE.json: the description of the machine a run was made on, saved beside its files.
// Its keys are read and written here alone.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "report/run_folder.hpp"

namespace report {

// Reads MACHINE.json's text; an empty message on success. Keys missing or of another type leave
// their fields empty; their texts are escaped (ShownText) and bounded. On failure the machine is
// left as it was.
std::string ReadMachineFile(std::string_view text, MachineFile& machine);
// The fields as MACHINE.json's object, in the order --machine writes them.
nlohmann::ordered_json MachineJson(const MachineFile& machine);
// The JSON object, two spaces of indentation, a line end behind it; an empty Kernel, Thp or
// Governor is written as null (the system does not have it).
std::string WriteMachineFile(const MachineFile& machine);

// Whether two folders come from the same machine: every field of their MACHINE.json is equal
// (host names repeat across machines). Without MACHINE.json, never.
bool SameMachine(const MachineFile& a, const MachineFile& b);
// Every field in one text, equal for two descriptions exactly when SameMachine.
std::string MachineKey(const MachineFile& machine);

}  // namespace report
