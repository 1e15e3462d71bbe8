// MACHINE.json: the description of the machine a run was made on, saved beside its files.
// Its keys are read and written here alone.
#pragma once

#include <string>
#include <string_view>

#include "report/json_text.hpp"
#include "report/run_folder.hpp"

namespace report {

// Reads MACHINE.json's text; an empty message on success. Keys missing or of another type leave
// their fields empty; their texts are escaped (ShownText) and bounded. On failure the machine is
// left as it was.
std::string ReadMachineFile(std::string_view text, MachineFile& machine);
// The order of an object's keys: as --machine writes them, or sorted by their bytes, as the
// report's JSON gives every object's.
enum class KeyOrder { AsWritten, Sorted };
// The fields as MACHINE.json's object; an empty Kernel, Thp or Governor is written as null (the
// system does not have it), and so is a list of the hierarchy the system does not tell.
void WriteMachineObject(JsonText& json, const MachineFile& machine, KeyOrder order);
// MACHINE.json's text: the object in the order --machine writes it, a line end behind it.
std::string WriteMachineFile(const MachineFile& machine);

// Whether two folders come from the same machine: every field of their MACHINE.json is equal
// (host names repeat across machines). Without MACHINE.json, never.
bool SameMachine(const MachineFile& a, const MachineFile& b);
// Every field in one text, equal for two descriptions exactly when SameMachine.
std::string MachineKey(const MachineFile& machine);

}  // namespace report
