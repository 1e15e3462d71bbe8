// The machine's description on Windows. The version comes from RtlGetVersion, which reports the
// real one (GetVersionEx reports what the program's manifest asks for).
#include <windows.h>

#include <cstddef>
#include <vector>

#include "report/machine/hierarchy_sources.hpp"
#include "report/machine/machine.hpp"

namespace report {

// DecodeProcessorInformation reads the records by these offsets.
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Cache.GroupMask) == 40);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, NumaNode.GroupMask) == 32);
static_assert(sizeof(GROUP_AFFINITY) == 16);

std::string ReadProcessorInformation() {
  DWORD length = 0;
  GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
  // The records hold 64-bit masks: a buffer of 64-bit words keeps them aligned. The set of
  // processors may grow between the two calls, so the call is tried a few times.
  for (int attempt = 0; attempt < 4 && length > 0; ++attempt) {
    std::vector<std::uint64_t> words(length / 8 + 1);
    if (GetLogicalProcessorInformationEx(
            RelationAll, reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(words.data()),
            &length))
      return std::string(reinterpret_cast<const char*>(words.data()), length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
  }
  return {};
}

MemoryHierarchy ReadThisMachinesHierarchy() {
  MemoryHierarchy hierarchy;
  DecodeProcessorInformation(ReadProcessorInformation(), hierarchy);
  hierarchy.DataTlb4K = DataTlb4K(ReadCpuidLeaves());
  // Windows tells a node's free memory, not its size; a single node holds all of it.
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (hierarchy.NumaNodes && hierarchy.NumaNodes->size() == 1 && GlobalMemoryStatusEx(&memory))
    hierarchy.NumaNodes->front().MemoryBytes = static_cast<std::int64_t>(memory.ullTotalPhys);
  return hierarchy;
}

MachineFile ThisMachine() {
  MachineFile machine;
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof host;
  if (GetComputerNameA(host, &size)) machine.Host.assign(host, size);
  machine.Processor = ProcessorBrand();
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  machine.LogicalProcessors = system.dwNumberOfProcessors;
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory))
    machine.MemoryBytes = static_cast<std::int64_t>(memory.ullTotalPhys);
  machine.Os = "Windows";
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  if (rtlGetVersion && rtlGetVersion(&version) == 0)
    machine.Kernel = "Windows NT " + std::to_string(version.dwMajorVersion) + "." +
                     std::to_string(version.dwMinorVersion) + "." +
                     std::to_string(version.dwBuildNumber);
  machine.PageSize = system.dwPageSize;
  machine.Hierarchy = ReadThisMachinesHierarchy();
  machine.Present = true;
  return machine;
}

}  // namespace report
