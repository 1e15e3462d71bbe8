// The machine's description on Windows. The version comes from RtlGetVersion, which reports the
// real one (GetVersionEx reports what the program's manifest asks for).
#include <windows.h>

#include <nlohmann/json.hpp>

#include "report/machine.hpp"

namespace report {

std::string DescribeMachine() {
  nlohmann::ordered_json machine;
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof host;
  machine["host"] = GetComputerNameA(host, &size) ? std::string(host, size) : std::string();
  machine["processor"] = ProcessorBrand();
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  machine["logical_processors"] = system.dwNumberOfProcessors;
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  machine["memory_bytes"] = GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys : 0;
  machine["os"] = "Windows";
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto rtl_get_version = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  if (rtl_get_version && rtl_get_version(&version) == 0)
    machine["kernel"] = "Windows NT " + std::to_string(version.dwMajorVersion) + "." +
                        std::to_string(version.dwMinorVersion) + "." +
                        std::to_string(version.dwBuildNumber);
  else
    machine["kernel"] = nullptr;
  machine["page_size"] = system.dwPageSize;
  machine["transparent_hugepage"] = nullptr;
  machine["governor"] = nullptr;
  return machine.dump(2) + "\n";
}

}  // namespace report
