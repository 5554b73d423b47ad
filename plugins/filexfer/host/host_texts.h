// ftxhost's texts built from numbers: sizes for the views and the computer descriptions from
// a system-information reply.
#pragma once

#include <string>

#include "plugins/filexfer/engine/rfo_record.h"
#include "plugins/filexfer/host/front_end.h"

namespace ftx {

// "<n> Bytes" below 1024 (unless forced), else K, MB or GB with the given decimals; a value
// above 0 but below 0.1 K shows as 0.1. The number is written as the C locale writes it.
std::string FormatSize(double bytes, bool force, int decimals);

// The texts of a GET_SYS_INFO_RESP record.
ComputerTexts SystemInfoTexts(const RfoRecord& reply);

}  // namespace ftx
