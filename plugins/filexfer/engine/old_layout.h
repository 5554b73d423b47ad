// Records of the previous release, whose paths are 260 characters: received records of an
// old length are widened to today's layout, and in old mode records are narrowed before they
// are sent. A path that does not fit 260 characters is never cut: the record is refused.
#pragma once

#include "plugins/filexfer/engine/rfo_record.h"

namespace ftx {

// True when the record had an old length (it has been widened, and switches the instance).
bool WidenRfoRecord(RfoRecord& record);
// False when a path does not fit the old layout.
bool NarrowRfoRecord(RfoRecord& record);

}  // namespace ftx
