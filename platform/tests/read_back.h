// Test helper: a file's whole contents, read back after the code under test wrote it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/read_file.h"

namespace platform::testing {

inline std::string Slurp(const std::filesystem::path& file) {
    std::string text;
    EXPECT_EQ(ReadWholeFile(file, 1 << 20, text), kErrorSuccess) << file;
    return text;
}

}  // namespace platform::testing
