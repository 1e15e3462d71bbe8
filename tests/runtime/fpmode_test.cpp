// The floating-point mode: the registers it writes, the mode it reports, IEEE results under it.
#include "runtime/fpmode.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <xmmintrin.h>

namespace {

using runtime::FpMode;

std::uint16_t X87ControlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void LoadX87ControlWord(std::uint16_t word) {
  asm volatile("fldcw %0" : : "m"(word));
}

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

constexpr std::uint32_t Daz = 0x40;

// Each test starts from cleared exception flags (an unmasked x87 exception whose flag is already
// set would be raised by the next x87 instruction) and leaves the registers as it found them.
class FpModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asm volatile("fnclex");
    savedMxcsr_ = _mm_getcsr();
    savedControlWord_ = X87ControlWord();
  }
  void TearDown() override {
    asm volatile("fnclex");
    _mm_setcsr(savedMxcsr_);
    LoadX87ControlWord(savedControlWord_);
  }

 private:
  std::uint32_t savedMxcsr_ = 0;
  std::uint16_t savedControlWord_ = 0;
};

struct RegisterCase {
  const char* name;
  std::uint32_t mxcsrBefore;  // without DAZ; DAZ is added when dazBefore and the processor takes it
  bool dazBefore;
  std::uint16_t controlWordBefore;
  FpMode mode;
  std::uint32_t mxcsrAfter;   // without DAZ
  bool dazAfter;              // when the processor takes it
  std::uint16_t controlWordAfter;
};

// The "odd" starting state has rounding up, the denormal mask clear and the precision flag set in
// MXCSR, and 53-bit precision, chopping and every mask clear in the x87 control word, so that the
// fields that must stay are visibly kept.
constexpr RegisterCase RegisterCases[] = {
    {"usual start, system mode", 0x1F80, false, 0x037F, 0x10000, 0x9F80, true, 0x037F},
    {"usual start, nothing", 0x1F80, false, 0x037F, 0, 0x1F80, false, 0x037F},
    {"flushing start, nothing", 0x9F80, true, 0x037F, 0, 0x1F80, false, 0x037F},
    {"odd start, nothing", 0x5EA0, false, 0x0E40, 0, 0x5EA0, false, 0x0E7F},
    {"odd start, system mode", 0x5EA0, false, 0x0E40, 0x10000, 0xDEA0, true, 0x0E7F},
    {"odd start, invalid", 0x5EA0, false, 0x0E40, runtime::TrapInvalid, 0x5E20, false, 0x0E7E},
    {"odd start, divide", 0x5EA0, false, 0x0E40, runtime::TrapDivideByZero, 0x5CA0, false, 0x0E7B},
    {"odd start, overflow", 0x5EA0, false, 0x0E40, runtime::TrapOverflow, 0x5AA0, false, 0x0E77},
    {"odd start, underflow", 0x5EA0, false, 0x0E40, runtime::TrapUnderflow, 0x56A0, false, 0x0E6F},
    {"odd start, inexact", 0x5EA0, false, 0x0E40, runtime::TrapInexact, 0x4EA0, false, 0x0E5F},
    {"odd start, every trap", 0x5EA0, false, 0x0E40, 0x1F, 0x4020, false, 0x0E42},
    {"usual start, every trap and flush", 0x1F80, false, 0x037F, 0x1001F, 0x8100, true, 0x0342},
    {"flushing start without DAZ, system mode", 0x9F80, false, 0x037F, 0x10000, 0x9F80, true, 0x037F},
};

// Puts back the usual state before any check, since a check may do arithmetic of its own.
void UsualState() {
  asm volatile("fnclex");
  _mm_setcsr(0x1F80);
  LoadX87ControlWord(0x037F);
}

TEST_F(FpModeTest, WritesTheRegistersAsTabled) {
  const bool dazAccepted = runtime::DenormalsAreZeroAccepted();
  for (const RegisterCase& c : RegisterCases) {
    SCOPED_TRACE(c.name);
    _mm_setcsr(c.mxcsrBefore | (c.dazBefore && dazAccepted ? Daz : 0));
    LoadX87ControlWord(c.controlWordBefore);
    const FpMode reportedBefore = runtime::GetFpMode();
    const FpMode returned = runtime::SetFpMode(c.mode);
    const std::uint32_t mxcsr = _mm_getcsr();
    const std::uint16_t controlWord = X87ControlWord();
    const FpMode reportedAfter = runtime::GetFpMode();
    UsualState();
    EXPECT_EQ(returned, reportedBefore);
    EXPECT_EQ(mxcsr, c.mxcsrAfter | (c.dazAfter && dazAccepted ? Daz : 0));
    EXPECT_EQ(controlWord, c.controlWordAfter);
    EXPECT_EQ(reportedAfter, c.mode);
  }
}

struct ReadCase {
  const char* name;
  std::uint32_t mxcsr;
  FpMode mode;
};

constexpr ReadCase ReadCases[] = {
    {"usual start", 0x1F80, 0},
    {"flush to zero", 0x9F80, runtime::FlushDenormals},
    {"every mask clear", 0x0000, 0x1F},
    {"invalid unmasked", 0x1F00, runtime::TrapInvalid},
    {"divide unmasked", 0x1D80, runtime::TrapDivideByZero},
    {"overflow unmasked", 0x1B80, runtime::TrapOverflow},
    {"underflow unmasked", 0x1780, runtime::TrapUnderflow},
    {"inexact unmasked", 0x0F80, runtime::TrapInexact},
    {"denormal mask, rounding and flags do not count", 0x7EBF, 0},
};

TEST_F(FpModeTest, ReportsTheModeFromMxcsrAlone) {
  for (const ReadCase& c : ReadCases) {
    SCOPED_TRACE(c.name);
    _mm_setcsr(c.mxcsr);
    LoadX87ControlWord(0x0340);  // every x87 mask clear: must not count
    const FpMode mode = runtime::GetFpMode();
    UsualState();
    EXPECT_EQ(mode, c.mode);
  }
}

TEST_F(FpModeTest, DenormalsAreZeroAloneIsNoFlushMode) {
  if (!runtime::DenormalsAreZeroAccepted()) GTEST_SKIP() << "the processor does not take DAZ";
  _mm_setcsr(0x1F80 | Daz);
  const FpMode mode = runtime::GetFpMode();
  UsualState();
  EXPECT_EQ(mode, 0u);
}

// Operands and results go through volatile, so that the compiler can neither fold the operations
// nor move them to the other side of a change of mode.
TEST_F(FpModeTest, SystemModeGivesTheDefaultResultsWithoutTrapping) {
  volatile double one = 1.0;
  volatile double zero = 0.0;
  volatile double largest = std::numeric_limits<double>::max();
  volatile double smallestNormal = std::numeric_limits<double>::min();
  volatile double smallestDenormal = std::numeric_limits<double>::denorm_min();

  runtime::SetFpMode(runtime::FlushDenormals);
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile double quotient = one / zero;
  volatile double invalid = zero / zero;
  volatile double overflow = largest * 2.0;
  volatile double underflow = smallestNormal / 4.0;
  volatile double denormalOperand = smallestDenormal * 0x1p60;
  const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  runtime::SetFpMode(0);
  volatile double unflushed = smallestNormal / 4.0;

  EXPECT_EQ(raised, FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  EXPECT_TRUE(std::isinf(quotient) && quotient > 0);
  EXPECT_TRUE(std::isnan(invalid));
  EXPECT_NE(Bits(invalid) & (std::uint64_t(1) << 51), 0u) << "not a quiet NaN";
  EXPECT_TRUE(std::isinf(overflow) && overflow > 0);
  EXPECT_EQ(Bits(underflow), 0u) << "not +0.0";
  if (runtime::DenormalsAreZeroAccepted()) {
    EXPECT_EQ(Bits(denormalOperand), 0u);
  }
  EXPECT_EQ(unflushed, std::numeric_limits<double>::min() / 4.0);
  EXPECT_NE(unflushed, 0.0) << "the flush outlived the mode";
}

}  // namespace
