// The processor's brand string and the leaves that describe its TLBs, read with CPUID (the same
// on every operating system), and the machine's description as text.
#include <cpuid.h>

#include <cstring>

#include "report/machine/hierarchy_sources.hpp"
#include "report/machine/machine.hpp"
#include "report/machine_file.hpp"

namespace report {

// Reads the processor's brand and raw CPUID leaves. The brand becomes one field of ThisMachine,
// whose result DescribeMachine turns into text. ReadCpuidLeaves decodes nothing: it asks each
// range's highest leaf first, then records the registers for others to interpret.
std::string DescribeMachine() { return WriteMachineFile(ThisMachine()); }

std::string ProcessorBrand() {
  unsigned int registers[12] = {};
  if (static_cast<unsigned int>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u) return {};
  // Each leaf gives 16 bytes: leaf 1 fills registers 4 to 7, the text's bytes 16 to 31.
  for (unsigned int leaf = 0; leaf < 3; ++leaf)
    __get_cpuid(0x80000002u + leaf, &registers[leaf * 4], &registers[leaf * 4 + 1],
                &registers[leaf * 4 + 2], &registers[leaf * 4 + 3]);
  char text[49] = {};
  std::memcpy(text, registers, 48);
  std::string brand(text);
  const std::size_t first = brand.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  brand.erase(0, first);
  brand.erase(brand.find_last_not_of(' ') + 1);
  return brand;
}

std::vector<CpuidLeaf> ReadCpuidLeaves() {
  std::vector<CpuidLeaf> leaves;
  auto read = [&](std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidLeaf recorded{leaf, subleaf};
    __cpuid_count(leaf, subleaf, recorded.Eax, recorded.Ebx, recorded.Ecx, recorded.Edx);
    leaves.push_back(recorded);
    return recorded;
  };
  const std::uint32_t basic = read(0, 0).Eax;
  if (basic >= 2) read(2, 0);
  if (basic >= 0x18) {
    const std::uint32_t last = read(0x18, 0).Eax;
    // Subleaf 0 is already recorded; the cap bounds the loop whatever maximum it reported.
    for (std::uint32_t subleaf = 1; subleaf <= last && subleaf < 64; ++subleaf) read(0x18, subleaf);
  }
  const std::uint32_t extended = read(0x80000000u, 0).Eax;
  // Without extended leaves the answer may be unrelated data, so a maximum outside their range is
  // not believed.
  if (extended >= 0x80000005u && extended < 0x80001000u) read(0x80000005u, 0);
  if (extended >= 0x80000006u && extended < 0x80001000u) read(0x80000006u, 0);
  return leaves;
}

}  // namespace report
