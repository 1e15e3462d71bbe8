// The schedule's progress for a person watching: on standard error, and only when that is a
// terminal, so that no file, pipe or test ever receives it.
#pragma once

#include "format/schedule.hpp"

namespace bench {

// Before the fills of the run at a 0-based place of the schedule in force: which run of how
// many, its pass, the time since the first run began, and what is left by the fills to come.
void ShowProgress(const format::Schedule& schedule, int place);
// After the fills, before the run's records: the line is blanked, the cursor back at its start.
void HideProgress();

}  // namespace bench
