// The drag payload against hand-written bytes, and the payloads the reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/filexfer/manager/model/drag_payload.h"

namespace ftx {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(DragPayload, IsWrittenAndReadBackByteExactAgainstAFixture) {
    SDragPayload p;
    p.dragComputer = "PC1";
    p.dragWindow = 0x04030201;
    p.dragFolder = "C:\\d";
    p.sourceWord = 0xA0B0C0D0;
    p.selection = {"C:\\d\\a", "C:\\d\\b.txt"};
    const std::vector<std::uint8_t> fixture = Bytes(std::string("PC1\0", 4) + "\x01\x02\x03\x04" +
                                                    std::string("C:\\d\0", 5) + "\xD0\xC0\xB0\xA0" +
                                                    std::string("C:\\d\\a\0", 7) +
                                                    std::string("C:\\d\\b.txt\0", 11) + std::string("\0", 1));
    const auto built = BuildDragPayload(p);
    ASSERT_TRUE(built);
    EXPECT_EQ(*built, fixture);
    const auto read = ReadDragPayload(fixture);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, p);
}

TEST(DragPayload, CarriesOneCharacterNamesWholeFoldersAndSelectionsBeyond32K) {
    SDragPayload one{"PC", 7, "C:\\", 0, {"x"}};
    auto read = ReadDragPayload(*BuildDragPayload(one));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->selection, std::vector<std::string>{"x"});  // only the empty text ends it

    SDragPayload whole{"PC", 7, "C:\\docs", 0, {}};
    const auto wholeBytes = *BuildDragPayload(whole);
    read = ReadDragPayload(wholeBytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->selection.empty());

    SDragPayload big{"PC", 7, "C:\\big", 0, {}};
    for (int i = 0; i < 400; ++i) big.selection.push_back("C:\\big\\" + std::string(150, 'a' + i % 26) + std::to_string(i));
    const auto bigBytes = BuildDragPayload(big);
    ASSERT_TRUE(bigBytes);
    EXPECT_GT(bigBytes->size(), 32768u);  // sized to the payload, nothing dropped
    read = ReadDragPayload(*bigBytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->selection, big.selection);
}

TEST(DragPayload, RefusesWhatDoesNotHoldEveryField) {
    const auto good = *BuildDragPayload({"PC", 1, "C:\\d", 2, {"C:\\d\\a"}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"computer without its NUL", Bytes("PC")},
        {"window cut short", Bytes(std::string("PC\0\1\2", 5))},
        {"folder without its NUL", Bytes(std::string("PC\0\1\2\3\4C:\\d", 11))},
        {"source word cut short", Bytes(std::string("PC\0\1\2\3\4C:\\d\0\1", 13))},
        {"no end text", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"selection text unterminated", std::vector<std::uint8_t>(good.begin(), good.end() - 2)},
    };
    for (const auto& c : cases) EXPECT_FALSE(ReadDragPayload(c.bytes)) << c.what;
    EXPECT_FALSE(BuildDragPayload({"PC", 1, "C:\\d", 2, {""}})) << "an empty path would end the list";
    EXPECT_FALSE(BuildDragPayload({std::string("P\0C", 3), 1, "C:\\d", 2, {}}));
}

}  // namespace
}  // namespace ftx
