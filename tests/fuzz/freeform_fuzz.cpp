// Fuzz target for free-form input: arbitrary bytes as the content of INPUT.DAT, read twice
// through unit 3, and read twice again over the same records held in memory, each record an
// allocation of its own exact size so that any read past a record's end is caught. Every read
// must end in a defined outcome, and the two ways of reading must agree up to the first failure.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "recio/freeform.hpp"
#include "recio/units.hpp"

namespace {

using recio::ReadOutcome;

struct MemoryRecords {
  std::vector<std::unique_ptr<char[]>> records;
  std::vector<std::size_t> sizes;
  std::size_t next = 0;
};

// Split as a record file is: at LF, a CR right before it dropped, the bytes after the last LF
// a record of their own as if an LF followed them, a record of the single byte 0x1A the end of
// the file.
void SplitRecords(const std::uint8_t* data, std::size_t size, MemoryRecords& split) {
  std::size_t begin = 0;
  while (begin < size) {
    const void* lf = std::memchr(data + begin, '\n', size - begin);
    const std::size_t stop = lf ? static_cast<const std::uint8_t*>(lf) - data : size;
    std::size_t end = stop;
    if (end > begin && data[end - 1] == '\r') --end;
    if (end - begin == 1 && data[begin] == 0x1a) break;
    auto record = std::make_unique<char[]>(end - begin);
    if (end > begin) std::memcpy(record.get(), data + begin, end - begin);
    split.records.push_back(std::move(record));
    split.sizes.push_back(end - begin);
    begin = lf ? stop + 1 : size;
  }
}

runtime::ErrorNumber NextMemoryRecord(void* context, const char*& begin, const char*& end) {
  auto& split = *static_cast<MemoryRecords*>(context);
  if (split.next == split.records.size()) return 24;
  begin = split.records[split.next].get();
  end = begin + split.sizes[split.next];
  ++split.next;
  return 0;
}

bool Defined(const ReadOutcome& outcome) {
  switch (outcome.kind) {
    case ReadOutcome::Kind::Assigned:
    case ReadOutcome::Kind::Kept:
      return outcome.error == 0;
    case ReadOutcome::Kind::Failed:
      return outcome.error == 24 || outcome.error == 39 || outcome.error == 59 ||
             outcome.error == 64;
  }
  return false;
}

bool Same(const ReadOutcome& a, const ReadOutcome& b) {
  return a.kind == b.kind && a.error == b.error &&
         (a.kind != ReadOutcome::Kind::Assigned || a.value == b.value);
}

[[noreturn]] void Finding(const char* what, int read, const ReadOutcome& outcome) {
  std::fprintf(stderr, "freeform_fuzz: read %d: %s (kind %d, value %lld, error %d)\n", read, what,
               static_cast<int>(outcome.kind), static_cast<long long>(outcome.value),
               outcome.error);
  std::abort();
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open("INPUT.DAT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every execution rewrites INPUT.DAT in a folder of the target's own, made in the current one.
  char folder[] = "freeform_fuzz_XXXXXX";
  if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryRecords split;
  SplitRecords(data, size, split);
  ReadOutcome memory[2];
  for (ReadOutcome& outcome : memory) outcome = recio::ScanFreeInteger({NextMemoryRecord, &split});

  WriteInput(data, size);
  recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
  recio::Unit* unit = recio::FindUnit(3);
  if (unit == nullptr) std::abort();
  recio::LockUnit(unit->Lock);
  ReadOutcome file[2];
  for (ReadOutcome& outcome : file) outcome = recio::TryReadFreeInteger(*unit);
  recio::UnlockUnit(unit->Lock);
  recio::CloseUnit(3);

  for (int read = 0; read < 2; ++read) {
    if (!Defined(file[read])) Finding("undefined outcome through unit 3", read + 1, file[read]);
    if (!Defined(memory[read])) Finding("undefined outcome in memory", read + 1, memory[read]);
    // After a failure the process ends, so what a further read finds is the units' own
    // affair (they go on after a 0x1A record, the memory records stop there).
    const bool afterFailure = read == 1 && file[0].kind == ReadOutcome::Kind::Failed;
    if (!afterFailure && !Same(file[read], memory[read])) {
      Finding("unit 3 and memory disagree; unit 3 gave", read + 1, file[read]);
    }
  }
  return 0;
}
