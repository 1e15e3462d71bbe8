// A description of the machine the report runs on, as the JSON object saved as MACHINE.json:
// host, processor (the CPUID brand string), logical processors, memory, operating system and
// kernel, page size, and on Linux the transparent-huge-page mode and the frequency governor.
#pragma once

#include <string>

#include "report/run_folder.hpp"

namespace report {

MachineFile ThisMachine();
// ThisMachine() as MACHINE.json's text.
std::string DescribeMachine();

// The processor's brand string from CPUID leaves 0x80000002 to 0x80000004, trimmed; empty when
// the processor has none.
std::string ProcessorBrand();

}  // namespace report
