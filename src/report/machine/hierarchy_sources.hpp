// The sources of a machine's memory hierarchy. Each is read by a function of its recorded form
// (a sysfs tree under a root folder, CPUID leaves as values, the buffer of
// GetLogicalProcessorInformationEx as bytes), so that every one is tested on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/hierarchy.hpp"

namespace report {

// Linux: root/sys/devices/system/cpu/cpu0/cache/index*/ and root/sys/devices/system/node/node*/
// (root is "/" on the machine itself, a fixture folder in the tests).
std::optional<std::vector<CacheLevel>> ReadSysfsCaches(const std::filesystem::path& root);
std::optional<std::vector<NumaNode>> ReadSysfsNodes(const std::filesystem::path& root);
// A sysfs CPU list, "0-3,8,10-11": how many processors it names; empty when it is not one.
std::optional<std::int64_t> CountCpuList(std::string_view list);

struct CpuidLeaf {
  std::uint32_t Leaf = 0, Subleaf = 0, Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};
// The leaves that DataTlb4K decodes, read from this processor (in machine_cpuid.cpp).
std::vector<CpuidLeaf> ReadCpuidLeaves();
// The data TLB for 4 KiB pages from recorded leaves: on Intel leaf 0x18 (each translation cache
// described) or else leaf 2's descriptors; on AMD and Hygon leaves 0x80000005 and 0x80000006.
std::optional<std::vector<TlbLevel>> DataTlb4K(const std::vector<CpuidLeaf>& leaves);

// Windows: the caches of logical processor 0 of group 0 and the NUMA nodes, from the bytes that
// GetLogicalProcessorInformationEx(RelationAll) fills in. A node's memory is not in them.
void DecodeProcessorInformation(std::string_view buffer, MemoryHierarchy& hierarchy);

// This machine's hierarchy, from its own sources (machine_posix.cpp, machine_win32.cpp).
MemoryHierarchy ReadThisMachinesHierarchy();
#ifdef _WIN32
// The bytes of GetLogicalProcessorInformationEx(RelationAll); empty when the call fails.
std::string ReadProcessorInformation();
#endif

}  // namespace report
