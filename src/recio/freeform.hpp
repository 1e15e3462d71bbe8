// Free-form input of one signed 64-bit integer from the records of a unit.
#pragma once

#include <cstdint>

#include "runtime/messages.hpp"

namespace recio {

struct Unit;

// What a parameter holds before its read, and keeps when the read supplies no value (a null
// value or a slash): a value the run driver refuses, so such a file never starts a run.
inline constexpr std::int64_t UnsetParameter = 0;

// What one read came to: a value assigned, the target kept (a null value or a slash), or the
// number of the message that reports the failure.
struct ReadOutcome {
  enum class Kind { Assigned, Kept, Failed } kind;
  std::int64_t value = 0;
  runtime::ErrorNumber error = 0;
};

// The records that a read scans, one at a time: next() makes the following record current and
// returns NoError, or the message number of the failure (EndOfFileDuringRead at the end of the
// file, ReadFailure).
struct RecordSource {
  runtime::ErrorNumber (*next)(void* context, const char*& begin, const char*& end);
  void* context;
};

// One read over the source's records: the first record it asks for is the read's own, so the
// source must not hand out what an earlier read left of its record.
ReadOutcome ScanFreeInteger(RecordSource source);

// The same read over the unit's records (TryReadRecord), without reporting. The caller holds
// the unit's lock.
ReadOutcome TryReadFreeInteger(Unit& unit);

// Reads one value from the unit into target; a failure is reported and ends the process.
void ReadFreeInteger(std::int32_t unit, std::int64_t& target);

}  // namespace recio
