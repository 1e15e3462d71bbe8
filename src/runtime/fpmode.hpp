// The floating-point mode: which exceptions trap and whether denormals are flushed.
#pragma once

#include <cstdint>

namespace runtime {

using FpMode = std::uint32_t;
inline constexpr FpMode TrapUnderflow = 0x1;
inline constexpr FpMode TrapOverflow = 0x2;
inline constexpr FpMode TrapDivideByZero = 0x4;
inline constexpr FpMode TrapInvalid = 0x8;
inline constexpr FpMode TrapInexact = 0x10;
inline constexpr FpMode FlushDenormals = 0x10000;

// Sets the mode; returns the mode in force before, as GetFpMode reports it.
FpMode SetFpMode(FpMode mode);
FpMode GetFpMode();

// Whether the processor takes the denormals-are-zero bit of MXCSR (read once from its MXCSR mask).
bool DenormalsAreZeroAccepted();

}  // namespace runtime
