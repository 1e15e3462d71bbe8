// The memory hierarchy's sources from their recorded forms (tests/report/fixtures/hierarchy): a
// sysfs tree and CPUID leaves from one machine, its GetLogicalProcessorInformationEx buffer, a
// processor's leaves made by hand from documented descriptors, and each one's smallest bad edit.
#include "report/machine/hierarchy_sources.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "report/machine_file.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using report::CacheLevel;
using report::CpuidLeaf;
using report::MemoryHierarchy;
using report::NumaNode;
using report::TlbLevel;

// The recorded forms of one machine lie together in a subfolder, so that its sysfs tree, CPUID
// leaves and buffer can be checked against each other.
const fs::path kFixtures = fs::path(REPORT_FIXTURES) / "hierarchy";

// "leaf subleaf eax ebx ecx edx" in hexadecimal, one leaf a line; '#' starts a comment line.
std::vector<CpuidLeaf> ReadLeaves(const fs::path& path) {
  std::vector<CpuidLeaf> leaves;
  std::istringstream in(test_files::Slurp(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string text[6];
    // A line with fewer than six fields leaves the rest of the texts empty, and std::stoul throws
    // on an empty text: a damaged fixture fails the test instead of reading as zeros.
    for (std::string& field : text) fields >> field;
    auto hex = [](const std::string& field) {
      return static_cast<std::uint32_t>(std::stoul(field, nullptr, 16));
    };
    leaves.push_back(
        {hex(text[0]), hex(text[1]), hex(text[2]), hex(text[3]), hex(text[4]), hex(text[5])});
  }
  return leaves;
}

// Each pair of hexadecimal digits makes one byte, so the digits of a line must stand unbroken: one
// space would shift every pair after it. Empty lines and those starting with '#' are skipped.
std::string ReadHexBytes(const fs::path& path) {
  std::string bytes;
  std::istringstream in(test_files::Slurp(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The bound i + 1 keeps substr to whole pairs: of "0a1" only the byte 0x0a is taken and the
    // odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// An absent value prints as "null" and a zero as "0", so the expected texts below can tell "not
// known" from "none".
std::string Show(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

// Prints the whole list in its own order, so one comparison checks the order as well as the
// figures. Each cache ends in "; ", which is why the expected texts end in a space. An absent list
// is "null"; an empty one would be an empty text and fail against it.
std::string Show(const std::optional<std::vector<CacheLevel>>& caches) {
  if (!caches) return "null";
  std::ostringstream text;
  for (const CacheLevel& c : *caches)
    text << 'L' << c.Level << ' ' << c.Type << ' ' << Show(c.SizeBytes) << ' ' << Show(c.LineBytes)
         << ' ' << Show(c.SharedBy) << "; ";
  return text.str();
}

std::string Show(const std::optional<std::vector<TlbLevel>>& tlbs) {
  if (!tlbs) return "null";
  std::ostringstream text;
  for (const TlbLevel& t : *tlbs)
    text << 'L' << t.Level << ' ' << t.Type << ' ' << t.Entries << "; ";
  return text.str();
}

std::string Show(const std::optional<std::vector<NumaNode>>& nodes) {
  if (!nodes) return "null";
  std::ostringstream text;
  for (const NumaNode& n : *nodes)
    text << "node" << n.Node << ' ' << Show(n.MemoryBytes) << ' ' << Show(n.Processors) << "; ";
  return text.str();
}

// Three tests expect this text: the sysfs tree, the processor information buffer and the round
// trip through the machine file. A new recording of the fixture has to keep all of them in step.
const char* const kRecordedCaches =
    "L1 data 32768 64 1; L1 instruction 32768 64 1; L2 unified 524288 64 1; "
    "L3 unified 33554432 64 15; ";

TEST(Sysfs, RecordedTree) {
  // The readers take the folder that stands for "/", not the sys folder in it; the live test
  // passes the drive "Z:/" in the same way.
  const fs::path root = kFixtures / "amd-epyc-15";
  EXPECT_EQ(Show(report::ReadSysfsCaches(root)), kRecordedCaches);
  EXPECT_EQ(Show(report::ReadSysfsNodes(root)), "node0 25273024512 15; ");
}

// A tree written file by file: each case leaves out or spoils what a system may not have.
struct SysfsCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // path under sys/devices/system
  // The texts that Show must give for the caches and for the nodes; "null" where the tree tells
  // nothing.
  const char* caches;
  const char* nodes;
};

TEST(Sysfs, WhatIsNotToldIsNull) {
  // The sizes 48K, 2M and a bare 1310720 come out as 49152, 2097152 and 1310720 bytes, and
  // "0-7,64-71" as 8 + 8 = 16 processors. index10 precedes index2 by name, yet the caches must
  // come out by level. When every cache is passed over the list is null, not empty. Node 1 is
  // written first but shown second, its 1024 kB are 1048576 bytes, its empty cpulist counts 0
  // processors, and node/possible is not taken for a node.
  const std::vector<SysfsCase> cases = {
      {"nothing at all", {}, "null", "null"},
      {"a cache without size, line or sharing",
       {{"cpu/cpu0/cache/index0/level", "2\n"}, {"cpu/cpu0/cache/index0/type", "Unified\n"}},
       "L2 unified null null null; ",
       "null"},
      {"sizes in each unit, lists of ranges",
       {{"cpu/cpu0/cache/index0/level", "1\n"},
        {"cpu/cpu0/cache/index0/type", "Data\n"},
        {"cpu/cpu0/cache/index0/size", "48K\n"},
        {"cpu/cpu0/cache/index0/coherency_line_size", "64\n"},
        {"cpu/cpu0/cache/index0/shared_cpu_list", "0,64\n"},
        {"cpu/cpu0/cache/index10/level", "3\n"},
        {"cpu/cpu0/cache/index10/type", "Unified\n"},
        {"cpu/cpu0/cache/index10/size", "2M\n"},
        {"cpu/cpu0/cache/index10/shared_cpu_list", "0-7,64-71\n"},
        {"cpu/cpu0/cache/index2/level", "2\n"},
        {"cpu/cpu0/cache/index2/type", "Unified\n"},
        {"cpu/cpu0/cache/index2/size", "1310720\n"}},
       "L1 data 49152 64 2; L2 unified 1310720 null null; L3 unified 2097152 null 16; ",
       "null"},
      {"a cache of an unknown type and one without a level are passed over",
       {{"cpu/cpu0/cache/index0/level", "1\n"},
        {"cpu/cpu0/cache/index0/type", "Trace\n"},
        {"cpu/cpu0/cache/index1/type", "Data\n"}},
       "null",
       "null"},
      {"spoilt figures are null, not zero",
       {{"cpu/cpu0/cache/index0/level", "1\n"},
        {"cpu/cpu0/cache/index0/type", "Data\n"},
        {"cpu/cpu0/cache/index0/size", "32Q\n"},
        {"cpu/cpu0/cache/index0/coherency_line_size", "-64\n"},
        {"cpu/cpu0/cache/index0/shared_cpu_list", "3-1\n"}},
       "L1 data null null null; ",
       "null"},
      {"two nodes, one of memory alone, one without meminfo",
       {{"node/node1/cpulist", "\n"},
        {"node/node1/meminfo", "Node 1 MemTotal:       1024 kB\nNode 1 MemFree: 2 kB\n"},
        {"node/node0/cpulist", "0-7\n"},
        {"node/possible", "0-1\n"}},
       "null",
       "node0 null 8; node1 1048576 0; "},
  };
  for (const SysfsCase& test : cases) {
    SCOPED_TRACE(test.name);
    // A new folder for each case, so that no file of an earlier case can fill in what this one
    // leaves out.
    test_files::TempFolder root;
    for (const auto& [path, text] : test.files) {
      const fs::path file = root.path() / "sys/devices/system" / path;
      // The cases name files several folders deep, and the folders have to exist before a file can
      // be written. Files that share a folder are no trouble: create_directories accepts one that
      // is already there.
      fs::create_directories(file.parent_path());
      test_files::Put(file, text);
    }
    // Both readers run on each tree, so a case with cache files alone also checks that the nodes
    // are null, and the other way round.
    EXPECT_EQ(Show(report::ReadSysfsCaches(root.path())), test.caches);
    EXPECT_EQ(Show(report::ReadSysfsNodes(root.path())), test.nodes);
  }
}

TEST(Sysfs, CpuLists) {
  // Ranges include both ends: "0-14" is 15, and "0,2,4-6" is 1 + 1 + 3 = 5. An empty list is 0, as
  // a node of memory alone has it, but one malformed part makes the whole count null instead of a
  // partial sum.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"0", "1"},      {"0-14", "15"}, {"0,2,4-6", "5"}, {"", "0"},      {"0-", "null"},
      {"3-1", "null"}, {"a", "null"},  {"0,,1", "null"}, {"1,", "null"}, {"-1", "null"},
  };
  for (const auto& [list, count] : cases)
    EXPECT_EQ(Show(report::CountCpuList(list)), count) << '"' << list << '"';
}

// Leaf 0 of a processor of this vendor, its last basic leaf and its last extended leaf.
std::vector<CpuidLeaf> Vendor(const char* name, std::uint32_t basic, std::uint32_t extended) {
  std::uint32_t words[3];
  // Copies exactly twelve bytes, so the name must have at least that many characters, as each
  // vendor name below does.
  std::memcpy(words, name, 12);
  // CPUID gives the vendor's name in the order ebx, edx, ecx, while a leaf here lists eax, ebx,
  // ecx, edx; hence the swapped words. "GenuineIntel" puts "Genu" in ebx, "ineI" in edx and "ntel"
  // in ecx.
  return {{0, 0, basic, words[0], words[2], words[1]}, {0x80000000u, 0, extended, 0, 0, 0}};
}

// Takes its first list by value and returns the extended copy, so calls can be nested and a shared
// list such as leaf18 stays unchanged for other cases.
std::vector<CpuidLeaf> With(std::vector<CpuidLeaf> leaves, std::vector<CpuidLeaf> more) {
  leaves.insert(leaves.end(), more.begin(), more.end());
  return leaves;
}

TEST(Cpuid, DataTlbFor4KiBPages) {
  // The 0x800 in amdL2 is the 2048 entries expected below, and its top digit 6 the associativity.
  // The case without a second level uses 0x08004200: the same 2048 entries with that digit 0,
  // which must not be reported.
  const std::uint32_t amdL1 = 0xff40ff40, amdL2 = 0x68004200;
  // Leaf 0x18 made by hand: subleaf 0 says the last is 5. The first level: a load-only TLB (16
  // ways of 4 sets), a store-only one (16 ways, one set), an instruction TLB; the second: a
  // unified TLB of 8 ways and 128 sets, and one of 2 MiB pages alone.
  const std::vector<CpuidLeaf> leaf18 = {
      {0x18, 0, 5, 0x00100001, 4, 0x24},   {0x18, 1, 0, 0x00100001, 1, 0x125},
      {0x18, 2, 0, 0x00080001, 16, 0x22},  {0x18, 3, 0, 0x00080003, 128, 0x43},
      {0x18, 4, 0, 0x00040002, 256, 0x43}, {0x18, 5, 0, 0, 0, 0},
  };
  struct Case {
    const char* name;
    std::vector<CpuidLeaf> leaves;
    const char* tlbs;
    // The last level's entries times 4096 bytes, for example 2048 x 4096 = 8388608. With a first
    // level of 64 entries alone it is 64 x 4096 = 262144.
    const char* reach;
  };
  // In the leaf 0x18 case the entries are ways times sets: the second level has 8 x 128 = 1024,
  // and of the first level's two data TLBs the expected list holds only the store-only one, 16 x 1
  // = 16. Leaf 2 is given there too and must not be used; it counts only when leaf 0x18 has
  // nothing for 4 KiB pages. Leaves may stand in the list and still be out of bounds: with a last
  // extended leaf of 0x80000004, the two after it are ignored.
  const std::vector<Case> cases = {
      {"recorded on AMD", ReadLeaves(kFixtures / "amd-epyc-15/cpuid.txt"),
       "L1 data 64; L2 data 2048; ", "8388608"},
      {"Intel's leaf 2, from documented descriptors",
       ReadLeaves(kFixtures / "intel-documented/cpuid.txt"), "L1 data 64; L2 unified 1536; ",
       "6291456"},
      {"Intel's leaf 0x18 before leaf 2",
       With(With(Vendor("GenuineIntel", 0x20, 0x80000008u), leaf18), {{2, 0, 0x00000301, 0, 0, 0}}),
       "L1 store 16; L2 unified 1024; ", "4194304"},
      {"leaf 0x18 without a TLB of 4 KiB pages leaves leaf 2",
       With(Vendor("GenuineIntel", 0x20, 0x80000008u),
            {{0x18, 0, 0, 0x00040002, 256, 0x43}, {2, 0, 0x00b4b301, 0, 0, 0x80ca0000}}),
       "L1 data 128; L2 data 256; ", "1048576"},
      {"a register of leaf 2 with bit 31 set holds no descriptors",
       With(Vendor("GenuineIntel", 0x16, 0x80000008u), {{2, 0, 0x80000301, 0, 0, 0x00ca0000}}),
       "L2 unified 512; ", "2097152"},
      {"leaf 2 without TLB descriptors",
       With(Vendor("GenuineIntel", 0x16, 0x80000008u), {{2, 0, 0x00feff01, 0, 0, 0}}), "null",
       "null"},
      {"AMD without a second-level TLB (associativity 0)",
       With(Vendor("AuthenticAMD", 0x10, 0x80000006u),
            {{0x80000005u, 0, 0, amdL1, 0, 0}, {0x80000006u, 0, 0, 0x08004200, 0, 0}}),
       "L1 data 64; ", "262144"},
      {"AMD's leaves past its last extended leaf are not read",
       With(Vendor("AuthenticAMD", 0x10, 0x80000004u),
            {{0x80000005u, 0, 0, amdL1, 0, 0}, {0x80000006u, 0, 0, amdL2, 0, 0}}),
       "null", "null"},
      {"Hygon reads as AMD",
       With(Vendor("HygonGenuine", 0x10, 0x80000006u), {{0x80000006u, 0, 0, amdL2, 0, 0}}),
       "L2 data 2048; ", "8388608"},
      {"another vendor's leaves are not guessed at",
       With(Vendor("CentaurHauls", 0x10, 0x80000006u),
            {{0x80000005u, 0, 0, amdL1, 0, 0}, {2, 0, 0x00000301, 0, 0, 0}}),
       "null", "null"},
      {"no leaves", {}, "null", "null"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // TlbReachBytes takes a whole hierarchy; with nothing but the TLB list set, the reach can come
    // from nowhere else.
    MemoryHierarchy hierarchy;
    hierarchy.DataTlb4K = report::DataTlb4K(test.leaves);
    EXPECT_EQ(Show(hierarchy.DataTlb4K), test.tlbs);
    EXPECT_EQ(Show(report::TlbReachBytes(hierarchy)), test.reach);
  }
}

// A cache record of GetLogicalProcessorInformationEx: level, line, size, type, group masks.
std::string CacheRecord(int level, int line, std::uint32_t size, int type,
                        std::vector<std::pair<std::uint64_t, int>> masks, bool oldLayout = false) {
  // A fixed part of 40 bytes, then 16 for each group mask: 56 bytes with one mask, 72 with two.
  // The zero fill stands for the reserved bytes, which are not written again.
  std::string record(40 + 16 * masks.size(), '\0');
  // Writes the low byte first, as Windows lays the record out, so the buffers can be built and
  // decoded on any system without its headers. The caller must keep at + bytes within the record;
  // nothing checks it here.
  auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) record[at + i] = static_cast<char>(value >> (8 * i));
  };
  // 2 is the relationship of a cache record; NodeRecord below writes 1, that of a NUMA node.
  put(0, 2, 4);
  // The record's own length, by which a decoder finds the next record; it has to match the bytes
  // really present for the well-formed cases.
  put(4, record.size(), 4);
  put(8, level, 1);
  put(9, 8, 1);
  put(10, line, 2);
  put(12, size, 4);
  put(16, type, 4);
  // An older system leaves the group count 0 although one mask follows, so a count of 0 has to be
  // read as a single mask.
  put(38, oldLayout ? 0 : masks.size(), 2);
  for (std::size_t i = 0; i < masks.size(); ++i) {
    put(40 + 16 * i, masks[i].first, 8);
    put(48 + 16 * i, masks[i].second, 2);
  }
  return record;
}

std::string NodeRecord(int node, std::uint64_t mask) {
  // 48 bytes: the node's number at 8, a group count of 1 at 30 and the mask at 32. The number is
  // written as one byte, enough for the small ones used here. The group stays 0.
  std::string record(48, '\0');
  record[0] = 1;
  record[4] = 48;
  record[8] = static_cast<char>(node);
  record[30] = 1;
  for (int i = 0; i < 8; ++i) record[32 + i] = static_cast<char>(mask >> (8 * i));
  return record;
}

TEST(ProcessorInformation, RecordedBufferAgreesWithSysfs) {
  MemoryHierarchy hierarchy;
  report::DecodeProcessorInformation(ReadHexBytes(kFixtures / "amd-epyc-15/glpiex.hex"), hierarchy);
  EXPECT_EQ(Show(hierarchy.Caches), kRecordedCaches);
  // Two independent sources of the same machine must tell the same caches, whatever the text above
  // says.
  EXPECT_EQ(Show(hierarchy.Caches), Show(report::ReadSysfsCaches(kFixtures / "amd-epyc-15")));
  // The memory is null because a node record has no field for it; sysfs gives the same node with
  // its bytes.
  EXPECT_EQ(Show(hierarchy.NumaNodes), "node0 null 15; ");
  EXPECT_EQ(Show(report::LastLevelCacheBytes(hierarchy)), "33554432");
}

TEST(ProcessorInformation, BadAndOtherBuffers) {
  // The mask 0x1 in group 0 is the first processor, whose caches are the ones reported. l3 has 16
  // bits set in each of two groups, so it is shared by 32.
  const std::string l1 = CacheRecord(1, 64, 32768, 2, {{0x1, 0}});
  const std::string l3 = CacheRecord(3, 64, 1 << 25, 0, {{0xffff, 0}, {0xffff, 1}});
  struct Case {
    const char* name;
    std::string buffer;
    const char* caches;
    const char* nodes;
  };
  // The passed-over caches belong to processor 1 of group 0 and processor 0 of group 1, and have
  // 49152 bytes so that a mix-up with l1 would show. The nodes are given as 1, 0 and must come out
  // in order. A record of size 0 would never move a decoder forward, so it has to stop there, and
  // the l3 behind it stays unread. That header is built with its length, 8, because its zero bytes
  // would otherwise end the text.
  const std::vector<Case> cases = {
      {"nothing", "", "null", "null"},
      {"two groups share the last level", l1 + l3 + NodeRecord(1, 0xff) + NodeRecord(0, 0xff00),
       "L1 data 32768 64 1; L3 unified 33554432 64 32; ", "node0 null 8; node1 null 8; "},
      {"an older system's single mask", CacheRecord(2, 64, 1 << 20, 0, {{0x3, 0}}, true),
       "L2 unified 1048576 64 2; ", "null"},
      {"the caches of other processors are passed over",
       CacheRecord(1, 64, 49152, 2, {{0x2, 0}}) + CacheRecord(1, 64, 49152, 2, {{0x1, 1}}) + l1,
       "L1 data 32768 64 1; ", "null"},
      {"a trace cache is passed over", CacheRecord(1, 64, 12288, 3, {{0x1, 0}}) + l1,
       "L1 data 32768 64 1; ", "null"},
      {"a truncated record ends the buffer", l1 + l3.substr(0, l3.size() - 1),
       "L1 data 32768 64 1; ", "null"},
      {"a record of size 0 ends the buffer", l1 + std::string("\x02\0\0\0\0\0\0\0", 8) + l3,
       "L1 data 32768 64 1; ", "null"},
      {"a cache record whose masks do not fit is passed over",
       [&] {
         std::string record = CacheRecord(3, 64, 1 << 25, 0, {{0x1, 0}});
         // The record now claims two masks, which need 72 bytes, while its size still says 56.
         // Reading the second would run past the end of the buffer.
         record[38] = 2;
         return l1 + record;
       }(),
       "L1 data 32768 64 1; ", "null"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryHierarchy hierarchy;
    report::DecodeProcessorInformation(test.buffer, hierarchy);
    EXPECT_EQ(Show(hierarchy.Caches), test.caches);
    EXPECT_EQ(Show(hierarchy.NumaNodes), test.nodes);
  }
}

// Every prefix of the recorded buffer, and the buffer with any one byte spoilt, decodes within
// its bounds (the sanitizer lane checks the reads) and tells no more caches than the whole.
TEST(ProcessorInformation, PrefixesAndSpoiltBytes) {
  const std::string whole = ReadHexBytes(kFixtures / "amd-epyc-15/glpiex.hex");
  // With an empty or missing recording both loops would run zero times and the test would pass
  // without checking anything.
  ASSERT_GT(whole.size(), 100u);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    MemoryHierarchy hierarchy;
    // substr makes a string of just these bytes, so a read past the prefix does not land on the
    // rest of the recording, where it would go unnoticed.
    report::DecodeProcessorInformation(whole.substr(0, size), hierarchy);
    ASSERT_LE(hierarchy.Caches ? hierarchy.Caches->size() : 0, 4u) << size;
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::string spoilt = whole;
    // Flipping all eight bits changes the byte whatever it was, so each position is really spoilt:
    // sizes, counts, types and masks alike.
    spoilt[at] = static_cast<char>(spoilt[at] ^ 0xff);
    MemoryHierarchy hierarchy;
    report::DecodeProcessorInformation(spoilt, hierarchy);
    // A spoilt record may cost the whole list, which is allowed; only what is still told gets
    // checked.
    if (!hierarchy.Caches) continue;
    for (const CacheLevel& cache : *hierarchy.Caches) {
      // 64 is as many processors as one group's 64-bit mask can name. SharedBy is read without a
      // check, so this also relies on the decoder giving a count with each cache.
      ASSERT_LE(*cache.SharedBy, 64) << at;
    }
  }
}

#ifdef _WIN32
// The live call. Under Wine, which builds its answer from the Linux system's sysfs, it must
// agree with sysfs read through Wine's drive Z:.
TEST(ProcessorInformation, LiveCall) {
  const std::string buffer = report::ReadProcessorInformation();
  ASSERT_FALSE(buffer.empty());
  MemoryHierarchy hierarchy;
  report::DecodeProcessorInformation(buffer, hierarchy);
  ASSERT_TRUE(hierarchy.Caches.has_value());
  EXPECT_EQ(hierarchy.Caches->front().Level, 1);
  ASSERT_TRUE(hierarchy.NumaNodes.has_value());
  // The description of this machine must come to the same caches as decoding the raw buffer by
  // hand.
  const MemoryHierarchy described = report::ReadThisMachinesHierarchy();
  EXPECT_EQ(Show(described.Caches), Show(hierarchy.Caches));
  std::error_code error;
  // The form with an error code returns false where there is no drive Z:, instead of throwing. The
  // skip comes last, so the checks above have already run on a real Windows system.
  if (!fs::exists("Z:/sys/devices/system/cpu/cpu0/cache", error))
    GTEST_SKIP() << "not under Wine: no Linux sysfs to compare with";
  EXPECT_EQ(Show(hierarchy.Caches), Show(report::ReadSysfsCaches("Z:/")));
}
#endif

TEST(Hierarchy, LastLevelsAndSizes) {
  MemoryHierarchy none;
  EXPECT_EQ(Show(report::LastLevelCacheBytes(none)), "null");
  EXPECT_EQ(Show(report::TlbReachBytes(none)), "null");
  MemoryHierarchy hierarchy;
  // The level 3 entry is an instruction cache and does not count, however large. The last level
  // for data is then the unified level 2, whose size is missing.
  hierarchy.Caches = std::vector<CacheLevel>{{1, "data", 32768, 64, 1},
                                             {3, "instruction", 1 << 30, 64, 1},
                                             {2, "unified", std::nullopt, 64, 2}};
  EXPECT_EQ(Show(report::LastLevelCacheBytes(hierarchy)), "null")
      << "the last level's size is not told: no other level stands for it";
  // Level 2 has a data TLB and a store-only one; the answer is the 1536 entries of the first,
  // neither the 16 of the other nor their sum.
  hierarchy.DataTlb4K = std::vector<TlbLevel>{{1, "data", 64}, {2, "data", 1536}, {2, "store", 16}};
  EXPECT_EQ(Show(report::LastLevelTlbEntries(hierarchy)), "1536");
  // One decimal at most, and none when it would be zero: 1572864 is 1.5 x 1048576, while 33554432
  // is plainly 32 MiB.
  const std::vector<std::pair<std::int64_t, const char*>> sizes = {
      {512, "512 bytes"},   {32768, "32 KiB"},         {33554432, "32 MiB"},
      {1572864, "1.5 MiB"}, {25273040896, "23.5 GiB"}, {report::WorkingSetBytes, "15.3 MiB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(report::PrintBytes(bytes), text);
}

}  // namespace

TEST(Hierarchy, WhatTheRunMeasures) {
  using Fit = report::WorkingSetFit;
  // A fit is the cache's bytes, the TLB's entries and the processors sharing the cache. The cache
  // alone decides between "the cache" and "the memory"; the TLB only adds its remark. A cache of
  // exactly the working set still holds it and one byte less does not, though both print as 15.3
  // MiB. Likewise 3909 pages reach over it and 3908 do not. Sharing is mentioned only for more
  // than one processor.
  const std::vector<std::pair<Fit, const char*>> cases = {
      {Fit{32 << 20, 2048, 15},
       "the cache: working set 15.3 MiB within the last-level cache "
       "(32 MiB, shared by 15 processors), beyond the TLB's reach "
       "(2048 x 4 KiB = 8 MiB)"},
      {Fit{8 << 20, 1536, 1},
       "the memory: working set 15.3 MiB beyond the last-level cache "
       "(8 MiB), beyond the TLB's reach (1536 x 4 KiB = 6 MiB)"},
      {Fit{report::WorkingSetBytes, 3909, std::nullopt},
       "the cache: working set 15.3 MiB within the last-level cache (15.3 MiB), within the "
       "TLB's reach (3909 x 4 KiB = 15.3 MiB)"},
      {Fit{report::WorkingSetBytes - 1, 3908, std::nullopt},
       "the memory: working set 15.3 MiB beyond the last-level cache (15.3 MiB), beyond the "
       "TLB's reach (3908 x 4 KiB = 15.3 MiB)"},
      {Fit{64 << 20, std::nullopt, 8},
       "the cache: working set 15.3 MiB within the last-level cache (64 MiB, shared by 8 "
       "processors), the TLB's reach not told"},
      {Fit{std::nullopt, 2048, std::nullopt},
       "not told: the machine's description has no last-level cache (working set 15.3 MiB)"},
  };
  for (const auto& [fit, line] : cases) EXPECT_EQ(report::FitLine(fit), line);
  EXPECT_EQ(report::FitDifference(Fit{16 << 20, 2048, 8}, Fit{32 << 20, 2048, 15}),
            "last-level cache 16 MiB against 32 MiB");
  EXPECT_EQ(report::FitDifference(Fit{32 << 20, 2048, 8}, Fit{32 << 20, 2048, 15}), "")
      << "the processors sharing a cache do not make another machine";
  // A cache known on one side only is not counted as a difference, so just the TLBs remain: 1536 x
  // 4 KiB = 6 MiB against 2048 x 4 KiB = 8 MiB.
  EXPECT_EQ(report::FitDifference(Fit{32 << 20, 1536, 8}, Fit{std::nullopt, 2048, 15}),
            "TLB reach 6 MiB against 8 MiB");
}

// A flat description (texts, integers, true, false, null) reads as the same text with a nested
// value in it does; and what is no description is refused.
TEST(MachineFile, FlatReadsAsWithANestedValue) {
  // The test does not say what the odd numbers should become, such as 18446744073709551615, which
  // is too large for a signed 64-bit integer, or 1.5 and 1e3; it demands only that both readings
  // agree on them.
  const std::vector<std::string> flat = {
      R"({"host": "n1", "processor": "Xeon @ 2.00GHz", "logical_processors": 16,
          "memory_bytes": 25272791040, "os": "Debian", "kernel": "Linux 6.1",
          "page_size": 4096, "transparent_hugepage": "madvise", "governor": null})",
      "{}",
      " \t\r\n{ \"host\" : \"a\" , \"host\":\"b\" }\n ",  // the last of equal keys counts
      R"({"logical_processors": -0, "memory_bytes": -5, "page_size": 123456789012345678})",
      R"({"logical_processors": 1234567890123456789, "page_size": 18446744073709551615})",
      R"({"logical_processors": 1.5, "memory_bytes": 1e3, "page_size": 0})",
      R"({"host": true, "processor": false, "os": 7, "kernel": "", "governor": "x"})",
      R"({"host": "a\u00e9\"b", "processor": "caf\u00e9", "os": "\\"})",
      "{\"host\": \"" + std::string(100, 'h') + "\", \"os\": \"" + std::string(200, 'o') + "\"}",
      "{\"host\": \"v\x7fm\", \"os\": \"caf\xc3\xa9\"}",
  };
  for (const std::string& text : flat) {
    SCOPED_TRACE(text);
    const std::size_t open = text.find('{') + 1;
    // True when the first character after the brace that is no space is the closing brace. The pad
    // then goes in without a comma, since a trailing comma is not valid JSON and would be refused.
    const bool empty = text.find_first_not_of(" \t\r\n", open) == text.find('}', open);
    std::string nested = text;
    // The pad goes in front, so the order of the other keys, and with it which of two equal keys
    // comes last, stays as it was.
    nested.insert(open, empty ? R"("pad": [0])" : R"("pad": [0], )");
    report::MachineFile fast, library;
    ASSERT_EQ(report::ReadMachineFile(text, fast), "");
    ASSERT_EQ(report::ReadMachineFile(nested, library), "");
    EXPECT_TRUE(fast.Present);
    EXPECT_EQ(report::MachineKey(fast), report::MachineKey(library));
  }
  // Each text has one slip, such as a comma or a word after the end, a leading zero, a lone minus
  // or a raw line break in a string. 1e400 is well-formed but too large for a double.
  const std::vector<std::string> refused = {
      R"({"host": "vm",})", R"({"host": "vm"} x)", R"({"host": 01})",  R"({"host": -})",
      R"({"host": "vm")",   "",                    "[]",                R"({"host": "a)" "\n" R"("})",
      R"({"host": 1e400})", R"({host: 1})",        R"({"host" 1})",     "{\"host\": nul}",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    report::MachineFile machine;
    // Several refused texts hold a good "host" before their slip. A reader that stored values as
    // it went would leave "vm" here instead of "before".
    machine.Host = "before";
    EXPECT_NE(report::ReadMachineFile(text, machine), "");
    EXPECT_EQ(machine.Host, "before") << "a refused description leaves the machine as it was";
  }
}

// The machine's own figures are its object's: the same keys nested deeper (each NUMA node's
// memory, an object of their own) are not the machine's, before or after its own.
TEST(MachineFile, NestedNumbersAreNotTheMachines) {
  const std::string nodes =
      R"("numa_nodes": [{"node": 0, "memory_bytes": 8589934592, "processors": 8},
                        {"node": 1, "memory_bytes": 8589934592, "processors": 8}])";
  const std::string own =
      R"("host": "vm", "memory_bytes": 17179869184, "logical_processors": 16, "page_size": 4096)";
  // Each value differs from the machine's own, so any figure taken from the wrong depth shows up
  // in the checks below.
  const std::string inner =
      R"({"host": "inner", "memory_bytes": 5, "logical_processors": 2, "page_size": 1})";
  // The nested objects stand after the machine's own keys, before them, and on both sides of the
  // nodes, so neither taking the first key met nor taking the last one would pass all four.
  const std::vector<std::string> texts = {
      "{" + own + ", " + nodes + "}",
      "{" + nodes + ", " + own + "}",
      "{" + own + ", \"inner\": " + inner + ", " + nodes + "}",
      "{\"inner\": [" + inner + "], " + nodes + ", " + own + "}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    report::MachineFile machine;
    ASSERT_EQ(report::ReadMachineFile(text, machine), "");
    EXPECT_EQ(machine.Host, "vm");
    // The shift is done in 64 bits, since 1 << 34 does not fit an int.
    EXPECT_EQ(machine.MemoryBytes, std::int64_t{1} << 34);
    EXPECT_EQ(machine.LogicalProcessors, 16);
    EXPECT_EQ(machine.PageSize, 4096);
    EXPECT_EQ(Show(machine.Hierarchy.NumaNodes), "node0 8589934592 8; node1 8589934592 8; ");
  }
  // Without a figure of its own the machine's memory is not told, whatever its nodes hold.
  report::MachineFile untold;
  ASSERT_EQ(report::ReadMachineFile("{\"host\": \"vm\", " + nodes + "}", untold), "");
  // The machine's own memory uses 0 for "not told", unlike the optional figures of the hierarchy.
  // The nodes' sum, 17179869184, must not be put in its place.
  EXPECT_EQ(untold.MemoryBytes, 0);
}

// MACHINE.json carries the hierarchy; a file older than its keys, or with spoilt ones, still reads.
TEST(MachineFile, Hierarchy) {
  report::MachineFile machine;
  machine.Host = "node7";
  machine.Hierarchy.Caches = report::ReadSysfsCaches(kFixtures / "amd-epyc-15");
  machine.Hierarchy.DataTlb4K = report::DataTlb4K(ReadLeaves(kFixtures / "amd-epyc-15/cpuid.txt"));
  // One node without memory and one with 1 << 30 = 1073741824 bytes, so that the round trip covers
  // a null inside an element as well as a figure.
  machine.Hierarchy.NumaNodes = std::vector<NumaNode>{{0, std::nullopt, 8}, {1, 1 << 30, 8}};
  report::MachineFile read;
  ASSERT_EQ(report::ReadMachineFile(report::WriteMachineFile(machine), read), "");
  EXPECT_EQ(Show(read.Hierarchy.Caches), kRecordedCaches);
  EXPECT_EQ(Show(read.Hierarchy.DataTlb4K), "L1 data 64; L2 data 2048; ");
  EXPECT_EQ(Show(read.Hierarchy.NumaNodes), "node0 null 8; node1 1073741824 8; ");

  report::MachineFile none;
  // What is not known is written as an explicit null, not left out.
  const std::string written = report::WriteMachineFile(none);
  EXPECT_NE(written.find("\"caches\": null"), std::string::npos) << written;
  EXPECT_NE(written.find("\"data_tlb_4k\": null"), std::string::npos) << written;
  EXPECT_NE(written.find("\"numa_nodes\": null"), std::string::npos) << written;

  // All these files must be read without an error and give null for each of the three keys. A
  // cache needs a level that is not negative and a type, a TLB also a number of entries above 0,
  // and a node a whole number. Where no element qualifies, the list is null, not empty.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"recorded before the keys",
       test_files::Slurp(fs::path(REPORT_FIXTURES) / "dense/MACHINE.json")},
      {"keys of other types", R"({"caches": {}, "data_tlb_4k": 3, "numa_nodes": "0"})"},
      {"elements without what they need",
       R"({"caches": [1, {"level": 1}, {"type": "data"}, {"level": -1, "type": "data"}],
           "data_tlb_4k": [{"level": 1, "type": "data"},
                           {"level": 1, "type": "data", "entries": 0}],
           "numa_nodes": [{"memory_bytes": 5}, {"node": 1.5}]})"},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    report::MachineFile old;
    ASSERT_EQ(report::ReadMachineFile(text, old), "");
    EXPECT_EQ(Show(old.Hierarchy.Caches), "null");
    EXPECT_EQ(Show(old.Hierarchy.DataTlb4K), "null");
    EXPECT_EQ(Show(old.Hierarchy.NumaNodes), "null");
  }
  // A level and a type are enough to keep a cache: the size given as text and the negative sharing
  // turn to null by themselves and do not cost the whole element.
  report::MachineFile partial;
  ASSERT_EQ(
      report::ReadMachineFile(
          R"({"caches": [{"level": 3, "type": "unified", "size_bytes": "big", "shared_by": -2}]})",
          partial),
      "");
  EXPECT_EQ(Show(partial.Hierarchy.Caches), "L3 unified null null null; ");
}
