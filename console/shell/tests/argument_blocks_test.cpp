#include "console/shell/argument_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace console {
namespace {

TEST(ArgumentBlocks, TheVideoTypeWord) {
    const struct {
        std::uint32_t type, frameRate, size, quality, word;
    } cases[] = {
        {32791, 4, 1, 1, 0x9217},  // a conference host with every default
        {32784, 4, 1, 1, 0x9210},  // a conference user
        {32790, 4, 1, 1, 0x9216},  // a support user
        {32791, 4, 0, 1, 0x9207},  // size 0 clears bit 0x10
        {32784, 4, 0, 0, 0x9100},  // quality 0 gives code 1
        {32784, 4, 1, 2, 0x9310},  // quality 2 gives code 3
        {32784, 4, 1, 7, 0x9210},  // any other quality gives 2
        {32784, 30, 1, 1, 0x8010 + 30 * 1024 + 0x200},
        {0, 0, 0, 0, 0x100},
        {0xFFFFFFFF, 4, 1, 1, 0x0FFF | 0x200},  // 32-bit arithmetic: the sum wraps
    };
    for (const auto& c : cases) {
        VideoValues video;
        video.type = c.type;
        video.frameRate = c.frameRate;
        video.size = c.size;
        video.quality = c.quality;
        EXPECT_EQ(VideoTypeWord(video), c.word)
            << c.type << " " << c.frameRate << " " << c.size << " " << c.quality;
    }
}

TEST(ArgumentBlocks, TheScanRateIndexAndTheScanBlock) {
    EXPECT_EQ(ScanRateIndex(500, 600, 400, 200), 1u);
    EXPECT_EQ(ScanRateIndex(600, 600, 400, 200), 0u);
    EXPECT_EQ(ScanRateIndex(200, 600, 400, 200), 2u);
    EXPECT_EQ(ScanRateIndex(400, 600, 400, 200), 1u);
    EXPECT_EQ(ScanRateIndex(300, 300, 300, 300), 0u);  // low wins over the others

    ScreenSharingValues screen;
    screen.scanRateIndex = 2;
    screen.bitsPerPixel = 24;
    screen.mouse = 3;
    screen.layeredWindows = 1;
    const plugin::HostSettings::Bytes bytes = ScanBlock(screen).Encode();
    const std::uint8_t expected[32] = {200, 0, 0, 0, 0x58, 2, 0, 0, 0x90, 1, 0, 0, 200, 0, 0, 0,
                                       24,  0, 0, 0, 0,    0, 0, 0, 3,    0, 0, 0, 1,   0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);

    screen.service = 1;
    screen.left = 10;
    screen.top = 20;
    screen.broadcast = 0;
    screen.videoAcceleration = 2;
    screen.keyboard = 1;
    const auto params = plugin::HostStartParams::Decode(HostParameters(screen).Encode());
    ASSERT_TRUE(params);
    EXPECT_EQ(params->service, 1);
    EXPECT_EQ(params->left, 10);
    EXPECT_EQ(params->top, 20);
    EXPECT_EQ(params->broadcast, 0);
    EXPECT_EQ(params->videoAcceleration, 2);
    EXPECT_EQ(params->keyboard, 1);
    EXPECT_EQ(params->hidePicker, 1);  // always 1
}

TEST(ArgumentBlocks, RecordsDecodeOnlyWholeWordsWithinTheirSize) {
    const std::uint8_t eight[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    const auto partial = plugin::HostSettings::Decode(eight);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->scanPeriod, 1);
    EXPECT_EQ(partial->scanLow, 2);
    EXPECT_EQ(partial->scanMedium, 400);  // kept from the base
    const std::uint8_t longer[36] = {};
    EXPECT_FALSE(plugin::HostSettings::Decode(longer));
    EXPECT_FALSE(plugin::HostSettings::Decode(std::span(eight, 7)));
    EXPECT_FALSE(plugin::HostStartParams::Decode(std::span(longer, 24)));
}

TEST(ArgumentBlocks, TheViewerRecordPointsToItsOwnCaptionInEveryCopy) {
    ViewerValues viewer;
    viewer.remoteControl = true;
    viewer.close = true;
    const plugin::ViewerStartParams record = ViewerRecord(viewer, false);
    EXPECT_EQ(record.captionField, record.caption);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    EXPECT_EQ(bytes[8], 1);   // remote control
    EXPECT_EQ(bytes[9], 0);   // whiteboard
    EXPECT_EQ(bytes[10], 1);  // close
    EXPECT_EQ(bytes[11], 0);  // docked
    EXPECT_EQ(sizeof record, 48u);
    EXPECT_EQ(record.caption[0], '\0');

    BlockStore store;
    const plugin::ViewerStartParams* kept = store.Keep(record);
    EXPECT_EQ(kept->captionField, kept->caption);
    EXPECT_EQ(kept->remoteControl, 1);
}

TEST(ArgumentBlocks, TheStoreKeepsEveryBlockAtItsAddress) {
    BlockStore store;
    const char* text = store.KeepText("http://web/dovx$/applets/");
    std::vector<const plugin::InitBlock*> blocks;
    for (int i = 0; i < 100; ++i) blocks.push_back(store.Keep(MakeInitBlock(i, 0, 0, text)));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(blocks[static_cast<std::size_t>(i)]->values[0], i);
        EXPECT_EQ(reinterpret_cast<const char*>(blocks[static_cast<std::size_t>(i)]->values[3]),
                  text);
    }
    EXPECT_STREQ(text, "http://web/dovx$/applets/");
    EXPECT_EQ(CoBrowsingBase(true, "web:8080"), "https://web:8080/dovx$/applets/");
    EXPECT_EQ(CoBrowsingBase(false, "web"), "http://web/dovx$/applets/");
}

}  // namespace
}  // namespace console
