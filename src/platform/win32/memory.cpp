// Windows: static storage is on 4 KiB pages already; large pages come only to a program that
// asks for them with a privilege, which this one never does.
#include "platform/platform.hpp"

namespace platform {

void UseBasePagesOnly(const MemoryRange*, std::size_t) {}

}  // namespace platform
