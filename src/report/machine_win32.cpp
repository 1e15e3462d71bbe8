// The machine's description on Windows. The version comes from RtlGetVersion, which reports the
// real one (GetVersionEx reports what the program's manifest asks for).
#include <windows.h>

#include "report/machine.hpp"

namespace report {

// Collects the machine's description from Windows calls and the CPUID brand string. Each call that
// reports failure leaves its field at its default, and Present is set regardless.
MachineFile ThisMachine() {
  MachineFile machine;
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof host;
  // On success size becomes the name's length without its NUL, so assign copies the name alone.
  if (GetComputerNameA(host, &size)) machine.Host.assign(host, size);
  machine.Processor = ProcessorBrand();
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  machine.LogicalProcessors = system.dwNumberOfProcessors;
  MEMORYSTATUSEX memory{};
  // Windows requires the structure's size to be set before the call.
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory))
    machine.MemoryBytes = static_cast<std::int64_t>(memory.ullTotalPhys);
  machine.Os = "Windows";
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  // Looked up at run time, so the program needs no import of it.
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  // Status 0 is success.
  if (rtlGetVersion && rtlGetVersion(&version) == 0)
    machine.Kernel = "Windows NT " + std::to_string(version.dwMajorVersion) + "." +
                     std::to_string(version.dwMinorVersion) + "." +
                     std::to_string(version.dwBuildNumber);
  machine.PageSize = system.dwPageSize;
  machine.Present = true;
  return machine;
}

}  // namespace report
