// Free-form integer input: one table of INPUT.DAT contents and the outcomes of two reads, run
// over records held in memory and over real files read through unit 3.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recio/freeform.hpp"
#include "recio/units.hpp"
#include "test_files.hpp"

namespace {

using recio::ReadOutcome;
using Kind = ReadOutcome::Kind;

constexpr std::int64_t Min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Max64 = std::numeric_limits<std::int64_t>::max();

// An expected outcome; None for a second read that never happens because the first failed.
struct Expect {
  enum class What { Value, Kept, Error, None } what;
  std::int64_t number = 0;
};
Expect V(std::int64_t value) { return {Expect::What::Value, value}; }
Expect E(std::int64_t number) { return {Expect::What::Error, number}; }
const Expect K{Expect::What::Kept};
const Expect None{Expect::What::None};

struct Case {
  std::string content;
  Expect first;
  Expect second;
};

// Each content is the whole file. The second read starts with the record after the one on
// which the first read ended.
const std::vector<Case>& Cases() {
  using namespace std::string_literals;
  static const std::vector<Case> cases = {
      // Values on lines of their own, blank lines, blanks, tabs and line ends.
      {"1\n2\n", V(1), V(2)},
      {"1\n\n2\n", V(1), V(2)},
      {"  2  \n 1,\n", V(2), V(1)},
      {"1\r\n2\r\n", V(1), V(2)},
      {"1\r\n2", V(1), V(2)},
      {"1\n2", V(1), V(2)},
      {"\r\n2\r", V(2), E(24)},
      {"1\r\r", E(59), None},
      {"\n\n  \t \n   5\n\t\t6\t\n", V(5), V(6)},
      {"\r\n\r\n3\r\n\r\n4", V(3), V(4)},
      {" \r 4\n\r5", V(4), V(5)},
      {"1 matrix type\n2 no samples\n", V(1), V(2)},
      {"1 2\n", V(1), E(24)},
      {"1,2\n", V(1), E(24)},
      {"", E(24), None},
      {"\n", E(24), None},
      {"   \n\t\n\r\n", E(24), None},
      {"\x1a\n", E(24), None},
      {"\x1a", E(24), None},
      {"\x1a\r\n5\n", E(24), None},
      {"1\n\x1a\n2\n", V(1), E(24)},
      {"\x1a\x1a\n", E(59), None},
      {" \x1a\n", E(59), None},
      // Null values and slashes keep the target.
      {",\n7\n", K, V(7)},
      {"  ,5\n7\n", K, V(7)},
      {"/\n7\n", K, V(7)},
      {"/5\n\n8", K, V(8)},
      {"\n\n,", K, E(24)},
      {"5,6\n7\n", V(5), V(7)},
      {"5/\n7\n", V(5), V(7)},
      {"5)\n7\n", V(5), V(7)},
      {"5\t\n7\n", V(5), V(7)},
      {"5 abc\n7 xyz\n", V(5), V(7)},
      // Quoted text: never an integer; an unclosed quote.
      {"'1'\n", E(64), None},
      {"\"1\"\n", E(64), None},
      {"''\n", E(64), None},
      {"'it''s'\n", E(64), None},
      {"\"a\"\"b\"\n", E(64), None},
      {"'a\"b'\n", E(64), None},
      {"'abc\ndef'\n5\n", E(64), None},
      {"'abc\n\n\nx'", E(64), None},
      {"'abc", E(59), None},
      {"'abc\n\n", E(59), None},
      {"'abc\n\x1a\nx'\n", E(59), None},
      {"\"a'b\n", E(59), None},
      {"'''\n", E(59), None},
      {"'\n", E(59), None},
      // Logical fields: the letter decides, the rest of the field is not looked at.
      {"T\nF\n", V(-1), V(0)},
      {"t\nf\n", V(-1), V(0)},
      {".TRUE.\n.FALSE.\n", V(-1), V(0)},
      {".t\n.f", V(-1), V(0)},
      {"TOO\nFIVE\n", V(-1), V(0)},
      {"Txyz!@#\nF\r\r\n", V(-1), V(0)},
      {"3*T\n2*f\n", V(-1), V(0)},
      {".\n", E(59), None},
      {".x\n", E(59), None},
      // The numeric grammar: signs, digits, one period, exponents.
      {"+1\n2E0\n", V(1), V(2)},
      {"1.9\n2.0\n", V(1), V(2)},
      {"-1.9\n.5\n", V(-1), V(0)},
      {"2.\n0.2E1\n", V(2), V(2)},
      {"2D0\n2d0\n", V(2), V(2)},
      {"2Q0\n2q0\n", V(2), V(2)},
      {"1E2\n1e+2\n", V(100), V(100)},
      {"1E-2\n-.5\n", V(0), V(0)},
      {"+.9\n-0\n", V(0), V(0)},
      {"00012\n+0012\n", V(12), V(12)},
      {"123456789012345678.9\n9223372036854775807.5E0\n", V(123456789012345678), V(Max64)},
      {"9.223372036854775807E18\n-9223372036854775808.9\n", V(Max64), V(Min64)},
      {"1E30\n-1E30\n", V(Min64), V(Min64)},
      {"9223372036854775808.0\n1E18\n", V(Min64), V(1000000000000000000)},
      {"0.0000000000000000000000000000000000001E37\n1E-5000\n", V(1), V(0)},
      {"1E5000\n-1E5000\n", V(Min64), V(Min64)},
      {"1E99999999999999999999999\n1E-99999999999999999999\n", V(Min64), V(0)},
      {"+\n", E(59), None},
      {"-\n", E(59), None},
      {"+.\n", E(59), None},
      {"abc\n", E(59), None},
      {"1x\n", E(59), None},
      {"12abc\n", E(59), None},
      {"1.2.3\n", E(59), None},
      {"1..2\n", E(59), None},
      {"1+2\n", E(59), None},
      {"1-\n", E(59), None},
      {"1E\n", E(59), None},
      {"1E+\n", E(59), None},
      {"1D-\n", E(59), None},
      {"1.5E2.5\n", E(59), None},
      {"1E2E3\n", E(59), None},
      {"E5\n", E(59), None},
      {"-T\n", E(59), None},
      // Integers: the signed 64-bit range exactly.
      {"9223372036854775807\n-9223372036854775808\n", V(Max64), V(Min64)},
      {"9223372036854775808\n", E(64), None},
      {"-9223372036854775809\n", E(64), None},
      {"99999999999999999999999999\n", E(64), None},
      // INF, INFINITY, NAN.
      {"INF\n", E(64), None},
      {"inf\n", E(64), None},
      {"-Inf\n", E(64), None},
      {"INFINITY\n", E(64), None},
      {"+infinity,\n", E(64), None},
      {"NAN\n", E(64), None},
      {"nan(abc_1)\n", E(64), None},
      {"NAN()\n", E(64), None},
      {"I\n", E(59), None},
      {"INFIN\n", E(59), None},
      {"INFX\n", E(59), None},
      {"INFINITYX\n", E(59), None},
      {"NA\n", E(59), None},
      {"NANA\n", E(59), None},
      {"NAN(\n", E(59), None},
      {"NAN(a b)\n", E(59), None},
      {"NAN(x)y\n", E(59), None},
      // Hexadecimal: only with its P exponent; converted as binary128, then truncated.
      {"0X1P4\n0x1p4\n", V(16), V(16)},
      {"-0X1P4\n0X1.8P1\n", V(-16), V(3)},
      {"0X.8P1\n0X1.P1\n", V(1), V(2)},
      {"0XFFP0\n0X1P-1\n", V(255), V(0)},
      {"0XDP0\n0XEP+1\n", V(13), V(28)},
      {"0X1P100\n0X7FFFFFFFFFFFFFFFP0\n", V(Min64), V(Max64)},
      {"0X1F\n", E(59), None},
      {"0X\n", E(59), None},
      {"0XP1\n", E(59), None},
      {"0X.P1\n", E(59), None},
      {"0X1P\n", E(59), None},
      {"0X1P+\n", E(59), None},
      {"0X1.2.3P1\n", E(59), None},
      {"0X1G\n", E(59), None},
      {"0x1p4x\n", E(59), None},
      // What may follow a field.
      {"1\r\r\n2\r\n", E(59), None},
      {"5\r\n\r\n", V(5), E(24)},
      {"5;\n", E(59), None},
      {"5(\n", E(59), None},
      {"5\x1a\n", E(59), None},
      {"5\0\n"s, E(59), None},
      {"\0\n"s, E(59), None},
      {"5.0\r\r\n", E(59), None},
      {"INF\r\r\n", E(59), None},
      // A field that begins with "(" is no number.
      {"(1,2)\n", E(59), None},
      {"(\n", E(59), None},
      {")\n", E(59), None},
      // Repeat counts.
      {"3*2\n5\n", V(2), V(5)},
      {"2*5\n+2*6\n", V(5), V(6)},
      {"2*\n7\n", K, V(7)},
      {"2* 5\n2*\t5\n", K, K},
      {"2*,5\n2*/\n", K, K},
      {"2*'a'\n", E(64), None},
      {"2*'a\n", E(59), None},
      {"2*1.5\n2*-0X1P1\n", V(1), V(-2)},
      {"2*3*4\n", V(4), None},
      {"2*abc\n", E(59), None},
      {"2**3\n", E(59), None},
      {"2*)\n", E(59), None},
      {"2*\r\r\n", E(59), None},
      {"2*9223372036854775808\n", E(64), None},
      {"2*INF\n", E(64), None},
      {"*5\n", E(59), None},
      {"*\n", E(59), None},
      {"0*5\n", E(59), None},
      {"-1*5\n", E(59), None},
      {"1.5*2\n", E(59), None},
      {"1E1*2\n", E(59), None},
      {"0X1P1*2\n", E(59), None},
      {"INF*2\n", E(59), None},
      {"99999999999999999999*1\n", E(59), None},
  };
  return cases;
}

bool Matches(const ReadOutcome& outcome, const Expect& expect) {
  switch (expect.what) {
    case Expect::What::Value:
      return outcome.kind == Kind::Assigned && outcome.value == expect.number;
    case Expect::What::Kept:
      return outcome.kind == Kind::Kept;
    case Expect::What::Error:
      return outcome.kind == Kind::Failed && outcome.error == expect.number;
    case Expect::What::None:
      return true;
  }
  return false;
}

std::string Describe(const ReadOutcome& outcome) {
  switch (outcome.kind) {
    case Kind::Assigned: return "assigned " + std::to_string(outcome.value);
    case Kind::Kept: return "kept";
    case Kind::Failed: return "error " + std::to_string(outcome.error);
  }
  return "?";
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Records in memory, split as a record file is: at LF, a CR before it dropped, a last line
// without LF as if an LF followed it, a record of the single byte 0x1A the end of the file. Each record is an
// allocation of its own exact size, so that a read past its end is caught by the sanitizers.

struct MemoryRecords {
  std::vector<std::unique_ptr<char[]>> records;
  std::vector<std::size_t> sizes;
  std::size_t next = 0;
  bool failing = false;     // next() fails with 39 at record failAt
  std::size_t failAt = 0;
};

MemoryRecords SplitRecords(const std::string& content) {
  MemoryRecords split;
  std::size_t begin = 0;
  while (begin < content.size()) {
    std::size_t lf = content.find('\n', begin);
    std::size_t end = lf == std::string::npos ? content.size() : lf;
    const std::size_t after = lf == std::string::npos ? content.size() : lf + 1;
    if (end > begin && content[end - 1] == '\r') --end;
    if (end - begin == 1 && content[begin] == '\x1a') break;
    auto record = std::make_unique<char[]>(end - begin);
    content.copy(record.get(), end - begin, begin);
    split.records.push_back(std::move(record));
    split.sizes.push_back(end - begin);
    begin = after;
  }
  return split;
}

runtime::ErrorNumber NextMemoryRecord(void* context, const char*& begin, const char*& end) {
  auto& split = *static_cast<MemoryRecords*>(context);
  if (split.failing && split.next == split.failAt) return 39;
  if (split.next == split.records.size()) return 24;
  begin = split.records[split.next].get();
  end = begin + split.sizes[split.next];
  ++split.next;
  return 0;
}

TEST(FreeFormScan, TableOverRecordsInMemory) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE("content \"" + Printable(c.content) + "\"");
    MemoryRecords split = SplitRecords(c.content);
    const ReadOutcome first = recio::ScanFreeInteger({NextMemoryRecord, &split});
    EXPECT_TRUE(Matches(first, c.first)) << "first read: " << Describe(first);
    if (c.second.what == Expect::What::None) continue;
    const ReadOutcome second = recio::ScanFreeInteger({NextMemoryRecord, &split});
    EXPECT_TRUE(Matches(second, c.second)) << "second read: " << Describe(second);
  }
}

// A refused read of the file is reported as such wherever the scan needs its next record.
TEST(FreeFormScan, ReadFailureIsReportedWhereverItHappens) {
  const struct {
    const char* content;
    std::size_t failAt;
  } cases[] = {{"5\n", 0}, {"\n\n5\n", 2}, {"'abc\n'\n", 1}, {"  \n", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.content));
    MemoryRecords split = SplitRecords(c.content);
    split.failing = true;
    split.failAt = c.failAt;
    const ReadOutcome outcome = recio::ScanFreeInteger({NextMemoryRecord, &split});
    EXPECT_TRUE(Matches(outcome, E(39))) << Describe(outcome);
  }
}

// A field's digits may run to any length; the conversion takes all of them.
TEST(FreeFormScan, LongFields) {
  const std::string zeros(100000, '0');
  const struct {
    std::string content;
    Expect outcome;
  } cases[] = {
      {zeros + "42", V(42)},
      {"-" + zeros + "9223372036854775808", V(Min64)},
      {"1" + zeros, E(64)},
      {"0." + zeros + "1E100001", V(1)},
      {"7." + zeros + "1", V(7)},
      {std::string(100000, ' ') + "\n" + std::string(100000, '\t') + "3", V(3)},
      {"'" + std::string(100000, 'x') + "\n" + zeros, E(59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.size());
    MemoryRecords split = SplitRecords(c.content);
    const ReadOutcome outcome = recio::ScanFreeInteger({NextMemoryRecord, &split});
    EXPECT_TRUE(Matches(outcome, c.outcome)) << Describe(outcome);
  }
}

// ---------------------------------------------------------------------------------------------
// The same table through a real INPUT.DAT, opened as unit 3 in a fresh temporary folder.

class FreeFormFile : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  static void WriteInput(const std::string& content) { test_files::Put("INPUT.DAT", content); }
  test_files::TempFolder folder_{"freeform_"};
  std::filesystem::path previous_;
};

TEST_F(FreeFormFile, TableThroughUnit3) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE("content \"" + Printable(c.content) + "\"");
    WriteInput(c.content);
    recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
    recio::Unit* unit = recio::FindUnit(3);
    ASSERT_NE(unit, nullptr);
    recio::LockUnit(unit->Lock);
    const ReadOutcome first = recio::TryReadFreeInteger(*unit);
    EXPECT_TRUE(Matches(first, c.first)) << "first read: " << Describe(first);
    if (c.second.what != Expect::What::None) {
      const ReadOutcome second = recio::TryReadFreeInteger(*unit);
      EXPECT_TRUE(Matches(second, c.second)) << "second read: " << Describe(second);
    }
    recio::UnlockUnit(unit->Lock);
    recio::CloseUnit(3);
  }
}

// A record longer than one block of the file still reads as one record.
TEST_F(FreeFormFile, RecordsLongerThanOneBlock) {
  const std::string blanks(3 * recio::MaxTransfer + 17, ' ');
  WriteInput(blanks + "\n" + blanks + "12" + blanks + "\n" + blanks + "-3");
  recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
  recio::Unit* unit = recio::FindUnit(3);
  ASSERT_NE(unit, nullptr);
  recio::LockUnit(unit->Lock);
  const ReadOutcome first = recio::TryReadFreeInteger(*unit);
  const ReadOutcome second = recio::TryReadFreeInteger(*unit);
  const ReadOutcome third = recio::TryReadFreeInteger(*unit);
  recio::UnlockUnit(unit->Lock);
  recio::CloseUnit(3);
  EXPECT_TRUE(Matches(first, V(12))) << Describe(first);
  EXPECT_TRUE(Matches(second, V(-3))) << Describe(second);
  EXPECT_TRUE(Matches(third, E(24))) << Describe(third);
}

// ReadFreeInteger itself: the target, and a failure that ends the process with its number.
TEST_F(FreeFormFile, ReadFreeIntegerAssignsOrKeeps) {
  WriteInput("7\n,\n/\n-2.5\n");
  recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
  std::int64_t target = recio::UnsetParameter;
  recio::ReadFreeInteger(3, target);
  EXPECT_EQ(target, 7);
  recio::ReadFreeInteger(3, target);
  EXPECT_EQ(target, 7);
  recio::ReadFreeInteger(3, target);
  EXPECT_EQ(target, 7);
  recio::ReadFreeInteger(3, target);
  EXPECT_EQ(target, -2);
  recio::CloseUnit(3);
}

void ReadTwiceFrom(const char* content) {
  std::ofstream("INPUT.DAT", std::ios::binary | std::ios::trunc) << content;
  recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
  std::int64_t target = recio::UnsetParameter;
  recio::ReadFreeInteger(3, target);
  recio::ReadFreeInteger(3, target);
  std::exit(target == 2 ? 100 : 101);
}

void ReadUnconnectedUnit() {
  std::int64_t target = recio::UnsetParameter;
  recio::ReadFreeInteger(9, target);
  std::exit(100);
}

TEST_F(FreeFormFile, FailureEndsTheProcessWithItsNumber) {
  EXPECT_EXIT(ReadTwiceFrom(""), ::testing::ExitedWithCode(24), "severe \\(24\\)");
  EXPECT_EXIT(ReadTwiceFrom("1 2\n"), ::testing::ExitedWithCode(24), "severe \\(24\\)");
  EXPECT_EXIT(ReadTwiceFrom("1x\n2\n"), ::testing::ExitedWithCode(59), "severe \\(59\\)");
  EXPECT_EXIT(ReadTwiceFrom("1\n'2'\n"), ::testing::ExitedWithCode(64), "severe \\(64\\)");
  EXPECT_EXIT(ReadTwiceFrom("INF\n2\n"), ::testing::ExitedWithCode(64), "severe \\(64\\)");
  EXPECT_EXIT(ReadTwiceFrom("1\n2\n"), ::testing::ExitedWithCode(100), "");
  EXPECT_EXIT(ReadUnconnectedUnit(), ::testing::ExitedWithCode(39), "severe \\(39\\)");
}

}  // namespace
