// MACHINE.json: the description of the machine a run was made on, saved beside its files.
// Its keys are read and written here alone.
#pragma once

#include <string>

#include "report/run_folder.hpp"

namespace report {

// Reads MACHINE.json's text; an empty message on success. Keys missing or of another type leave
// their fields empty; Raw keeps the whole object.
std::string ReadMachineFile(const std::string& text, MachineFile& machine);
// The JSON object, two spaces of indentation, a line end behind it; an empty Kernel, Thp or
// Governor is written as null (the system does not have it).
std::string WriteMachineFile(const MachineFile& machine);

// Whether two folders come from the same machine: their MACHINE.json objects are equal as a
// whole, key for key (host names repeat across machines). Without MACHINE.json, never.
bool SameMachine(const MachineFile& a, const MachineFile& b);

}  // namespace report
