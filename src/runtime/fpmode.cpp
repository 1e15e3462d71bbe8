// The floating-point mode on x86-64: the SSE control register (MXCSR) and the x87 control word.
#include "runtime/fpmode.hpp"

#include <cstdint>
#include <xmmintrin.h>

#if !defined(__x86_64__)
#error "the floating-point mode is written for x86-64"
#endif

namespace runtime {

namespace {

// MXCSR
constexpr std::uint32_t MxcsrDaz = 1u << 6;
constexpr std::uint32_t MxcsrInvalidMask = 1u << 7;
constexpr std::uint32_t MxcsrDivideByZeroMask = 1u << 9;
constexpr std::uint32_t MxcsrOverflowMask = 1u << 10;
constexpr std::uint32_t MxcsrUnderflowMask = 1u << 11;
constexpr std::uint32_t MxcsrPrecisionMask = 1u << 12;
constexpr std::uint32_t MxcsrFlushToZero = 1u << 15;

// x87 control word
constexpr std::uint16_t X87InvalidMask = 1u << 0;
constexpr std::uint16_t X87DenormalMask = 1u << 1;
constexpr std::uint16_t X87DivideByZeroMask = 1u << 2;
constexpr std::uint16_t X87OverflowMask = 1u << 3;
constexpr std::uint16_t X87UnderflowMask = 1u << 4;
constexpr std::uint16_t X87PrecisionMask = 1u << 5;
constexpr std::uint16_t X87ExceptionMasks = 0x3F;

// One trap in its three forms. The senses are opposite: a set FpMode bit asks for the trap, while
// a set mask bit in either register suppresses it.
struct MaskBit {
  FpMode trap;
  std::uint32_t mxcsr;
  std::uint16_t x87;
};

constexpr MaskBit MaskBits[] = {
    {TrapInvalid, MxcsrInvalidMask, X87InvalidMask},
    {TrapDivideByZero, MxcsrDivideByZeroMask, X87DivideByZeroMask},
    {TrapOverflow, MxcsrOverflowMask, X87OverflowMask},
    {TrapUnderflow, MxcsrUnderflowMask, X87UnderflowMask},
    {TrapInexact, MxcsrPrecisionMask, X87PrecisionMask},
};

// The bits of MXCSR the processor lets software set, from the fxsave image; a processor that
// leaves the field zero takes every bit but DAZ.
std::uint32_t ReadMxcsrMask() {
  // fxsave writes 512 bytes and faults on an operand that is not 16-byte aligned.
  alignas(16) unsigned char image[512] = {};
  asm volatile("fxsave %0" : "=m"(image));
  const std::uint32_t mask = std::uint32_t(image[28]) | std::uint32_t(image[29]) << 8 |
                             std::uint32_t(image[30]) << 16 | std::uint32_t(image[31]) << 24;
  // 0xFFBF is 0xFFFF without bit 6, the DAZ bit.
  return mask == 0 ? 0xFFBFu : mask;
}

std::uint16_t ReadX87ControlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void WriteX87ControlWord(std::uint16_t word) {
  asm volatile("fldcw %0" : : "m"(word));
}

}  // namespace

bool DenormalsAreZeroAccepted() {
  static const bool accepted = (ReadMxcsrMask() & MxcsrDaz) != 0;
  return accepted;
}

// Reads MXCSR alone, so a differing x87 word goes unnoticed, and so does DAZ set without
// flush-to-zero.
FpMode GetFpMode() {
  const std::uint32_t mxcsr = _mm_getcsr();
  FpMode mode = 0;
  for (const MaskBit& bit : MaskBits) {
    if ((mxcsr & bit.mxcsr) == 0) mode |= bit.trap;
  }
  if (mxcsr & MxcsrFlushToZero) mode |= FlushDenormals;
  return mode;
}

FpMode SetFpMode(FpMode mode) {
  const FpMode before = GetFpMode();

  // Starts from the current value so that the rounding control and the other bits not handled here
  // survive.
  std::uint32_t mxcsr = _mm_getcsr();
  for (const MaskBit& bit : MaskBits) {
    if (mode & bit.trap) mxcsr &= ~bit.mxcsr;
    else mxcsr |= bit.mxcsr;
  }
  mxcsr &= ~(MxcsrFlushToZero | MxcsrDaz);
  if (mode & FlushDenormals) {
    mxcsr |= MxcsrFlushToZero;
    // Loading MXCSR with a bit the processor does not support raises a fault, hence the test
    // first.
    if (DenormalsAreZeroAccepted()) mxcsr |= MxcsrDaz;
  }
  _mm_setcsr(mxcsr);

  std::uint16_t word = ReadX87ControlWord();
  // Clears the six exception masks and keeps precision and rounding control. With TrapInvalid
  // alone, the loop then leaves the low six bits at 0x3E.
  word = std::uint16_t(word & ~X87ExceptionMasks);
  // FpMode has no trap for denormal operands, so on the x87 side they stay masked whatever the
  // mode.
  word |= X87DenormalMask;
  for (const MaskBit& bit : MaskBits) {
    if ((mode & bit.trap) == 0) word |= bit.x87;
  }
  WriteX87ControlWord(word);

  return before;
}

}  // namespace runtime
