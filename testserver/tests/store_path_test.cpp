/*
 * Checks how store paths below the ConnectionPoint root are split into parts and joined again, and
 * which paths and recording names are refused. A path must begin with the exact root name, and its
 * parts may be neither dots, empty, overlong nor hold control characters.
 */
#include "testserver/store_path.h"

#include <gtest/gtest.h>

namespace testserver {
namespace {

using Parts = std::vector<std::string>;

TEST(StorePath, PathsBelowTheRootAreSplitWithEitherSeparator) {
    // One separator at the end is allowed, and dots within a longer name such as x..y are ordinary
    // characters.
    const std::pair<std::string, Parts> cases[] = {
        {"ConnectionPoint", {}},
        {"ConnectionPoint\\", {}},
        {"ConnectionPoint\\Public\\a b.doc", {"Public", "a b.doc"}},
        {"ConnectionPoint/Public/Docs/", {"Public", "Docs"}},
        {"ConnectionPoint\\Private/x..y", {"Private", "x..y"}},
    };
    for (const auto& [path, parts] : cases) {
        const auto split = SplitStorePath(path);
        ASSERT_TRUE(split) << path;
        EXPECT_EQ(*split, parts) << path;
    }
    EXPECT_EQ(StorePathText({"Public", "Docs"}), "ConnectionPoint/Public/Docs");
    EXPECT_EQ(LocalStorePath("/srv/store", {"Public", "a"}),
              std::filesystem::path("/srv/store/Public/a"));
}

TEST(StorePath, PathsThatCouldLeaveTheStoreAreRefused) {
    // The string with a NUL inside is built with an explicit length, since a plain literal would
    // end at the NUL.
    const std::string refused[] = {
        "",
        "connectionpoint\\Public",
        "ConnectionPoints\\Public",
        "\\ConnectionPoint\\Public",
        "/etc/passwd",
        "C:\\Windows",
        "ConnectionPoint\\..",
        "ConnectionPoint\\Public\\..\\..\\x",
        "ConnectionPoint/./Public",
        "ConnectionPoint\\\\Public",
        "ConnectionPoint\\Public\\\\",
        std::string("ConnectionPoint\\Pub\0lic", 24),
        "ConnectionPoint\\Pub\x1Flic",
        "ConnectionPoint\\" + std::string(256, 'a'),
    };
    for (const std::string& path : refused) EXPECT_FALSE(SplitStorePath(path)) << path;
    // Each part is fine by itself, so it is their number, 65, that is refused.
    std::string deep = "ConnectionPoint";
    for (int i = 0; i < 65; ++i) deep += "\\d";
    EXPECT_FALSE(SplitStorePath(deep));
}

TEST(StorePath, RecordingNamesArePlainFileNames) {
    // The suffix is added only where it is not there already.
    EXPECT_EQ(RecordingFileName("Weekly Call"), "Weekly Call.qrec");
    EXPECT_EQ(RecordingFileName("x.qrec"), "x.qrec");
    for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "\x01"})
        EXPECT_FALSE(RecordingFileName(name)) << name;
}

}  // namespace
}  // namespace testserver
