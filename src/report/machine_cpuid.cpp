// The processor's brand string, read with CPUID (the same on every operating system), and the
// machine's description as text.
#include <cpuid.h>

#include <cstring>

#include "report/machine.hpp"
#include "report/machine_file.hpp"

namespace report {

// Turns the CPUID instruction's answers into a trimmed brand string and a list of raw register
// records, each kept with its leaf and subleaf number. Both readers ask for the highest supported
// leaf before they read the leaves above the first. The machine's description itself comes from
// ThisMachine and becomes text in WriteMachineFile.
std::string DescribeMachine() { return WriteMachineFile(ThisMachine()); }

std::string ProcessorBrand() {
  unsigned int registers[12] = {};
  if (static_cast<unsigned int>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u) return {};
  for (unsigned int leaf = 0; leaf < 3; ++leaf)
    __get_cpuid(0x80000002u + leaf, &registers[leaf * 4], &registers[leaf * 4 + 1],
                &registers[leaf * 4 + 2], &registers[leaf * 4 + 3]);
  // Twelve registers give 48 bytes; the 49th stays zero, so the text ends even when the brand
  // fills them all.
  char text[49] = {};
  std::memcpy(text, registers, 48);
  std::string brand(text);
  const std::size_t first = brand.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  brand.erase(0, first);
  brand.erase(brand.find_last_not_of(' ') + 1);
  return brand;
}

}  // namespace report
