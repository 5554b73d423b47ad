// Reading a whole file into memory with an upper bound on its size.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// Reads the file into `out`. Returns 0, 2 when it does not exist, kErrorBadFormat (11) when
// it is larger than maxBytes, or the Win32 code of the failure; `out` is empty on failure.
int ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& out);

}  // namespace platform
