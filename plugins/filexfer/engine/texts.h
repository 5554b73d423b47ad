// The file-transfer texts that the engines' codes are shown with, kept by their ids.
#pragma once

#include <cstdint>
#include <string_view>

namespace ftx {

// The reply status texts of remote file operations (15 to 35); empty for other codes.
std::string_view RfoStatusText(std::uint32_t status);
// The smart transfer's result texts; "Unknown error." for codes outside the table.
std::string_view SftResultText(std::uint32_t code);

enum class CommError { BadSequence, BadLength, BadCrc, General };
std::string_view CommErrorText(CommError error);
// The text an engine result is shown with (12/23, 13/24, 14/25, other nonzero).
CommError CommErrorOf(int result, bool smartTransfer);

}  // namespace ftx
