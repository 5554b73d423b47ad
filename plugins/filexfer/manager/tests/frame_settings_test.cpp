// Apply Settings: what the frame keeps of the control object's transfer settings.
#include "plugins/filexfer/manager/frame_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/tests/temp_dir.h"
#include "plugins/common/debug_trace.h"

namespace ftx {
namespace {

TEST(FrameSettings, NumbersAreClampedToTheirLimits) {
    struct Case {
        const char* what;
        void (*set)(TransferSettings&);
        std::uint32_t (*get)(const FrameSettings&);
        std::uint32_t expected;
    } cases[] = {
        {"progress interval 0", [](TransferSettings& t) { t.values[1] = 0; }, [](const FrameSettings& f) { return f.values[1]; }, 1},
        {"progress interval 61", [](TransferSettings& t) { t.values[1] = 61; }, [](const FrameSettings& f) { return f.values[1]; }, 60},
        {"compression level 0", [](TransferSettings& t) { t.compressionLevel = 0; }, [](const FrameSettings& f) { return f.compressionLevel; }, 1},
        {"compression level 10", [](TransferSettings& t) { t.compressionLevel = 10; }, [](const FrameSettings& f) { return f.compressionLevel; }, 9},
        {"memory level 0", [](TransferSettings& t) { t.memoryLevel = 0; }, [](const FrameSettings& f) { return f.memoryLevel; }, 1},
        {"memory level 10", [](TransferSettings& t) { t.memoryLevel = 10; }, [](const FrameSettings& f) { return f.memoryLevel; }, 9},
        {"window 1", [](TransferSettings& t) { t.rfoWindow = 1; }, [](const FrameSettings& f) { return f.rfoWindow; }, 2},
        {"window 65", [](TransferSettings& t) { t.rfoWindow = 65; }, [](const FrameSettings& f) { return f.rfoWindow; }, 64},
        {"window bits 20", [](TransferSettings& t) { t.windowBits = 20; }, [](const FrameSettings& f) { return f.windowBits; }, 15},
        {"window bits 7", [](TransferSettings& t) { t.windowBits = 7; }, [](const FrameSettings& f) { return f.windowBits; }, 8},
        {"within limits", [](TransferSettings& t) { t.compressionLevel = 7; }, [](const FrameSettings& f) { return f.compressionLevel; }, 7},
    };
    for (const auto& c : cases) {
        TransferSettings t;
        c.set(t);
        EXPECT_EQ(c.get(ClampSettings(t)), c.expected) << c.what;
    }
}

TEST(FrameSettings, TextsAreUpperCasedAndTheFilterFlagsRead) {
    TransferSettings t;
    t.flagString = "tmp ro? hd?";
    t.startFolders[0] = "c:\\users\\ann";
    t.startFolders[1] = std::string(300, 'x');
    t.driveLetters = "ab";
    t.showAll = 0;
    const FrameSettings f = ClampSettings(t);
    EXPECT_EQ(f.flagString, "TMP RO? HD?");
    EXPECT_TRUE(f.hideReadOnly);
    EXPECT_TRUE(f.hideHidden);
    EXPECT_FALSE(f.showAll);
    EXPECT_EQ(f.startFolders[0], "C:\\USERS\\ANN");
    EXPECT_EQ(f.startFolders[1].size(), 259u);
    EXPECT_EQ(f.driveLetters, "AB");
    t.flagString = "TMP";
    EXPECT_FALSE(ClampSettings(t).hideReadOnly);
}

TEST(FrameSettings, AnInvalidModeIsRefusedWithItsTraceLine) {
    platform::testing::TempDir dir;
    const auto log = dir.Path() / "trace.log";
    plugin::DebugInit("FTClientCtrl", log.c_str(), plugin::kTraceTidyUp);
    EXPECT_TRUE(ValidViewMode(kViewList));
    EXPECT_TRUE(ValidViewMode(kViewDetails));
    EXPECT_FALSE(ValidViewMode(4));
    EXPECT_TRUE(ValidTransferMode(kModeClone));
    EXPECT_FALSE(ValidTransferMode(3));
    plugin::DebugInit("FTClientCtrl", nullptr, plugin::kTraceTidyUp);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("OleControlFrame::ApplyViewMode(), Invalid View Mode (Mode=4)!"), std::string::npos);
    EXPECT_NE(text.str().find("OleControlFrame::ApplyTransferMode(), Invalid Transfer Mode (Mode=3)!"),
              std::string::npos);
}

}  // namespace
}  // namespace ftx
