// The co-browse message: the byte layout of every builder, and the reader's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "plugins/webshare/browse_msg.h"

namespace {

using namespace webshare;

// Assembles four bytes from the highest down, so the lowest is first in the message: 20 03 00 00
// in hex reads as 800. `at` throws on a position past the end, so a message that is too short
// fails the test instead of being read beyond its end.
std::int32_t I32(const Bytes& m, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | m.at(at + i);
    return static_cast<std::int32_t>(v);
}

// Overwrites four bytes in place and never grows the message. A negative value keeps its two's
// complement form: -1 becomes four FF bytes, which I32 reads back as -1.
void PutI32(Bytes& m, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) m.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Takes a position in the whole message, not an offset from the text area, and reads up to the
// first zero. A zero must therefore follow `at` within the message.
std::string CString(const Bytes& m, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(m.data() + at));
}

// Positions and lengths are written out as numbers, so a field moved in builder and reader alike
// still fails here, which a round trip would not notice.
TEST(BrowseMsgLayout, EveryBuilderPlacesItsFieldsAsThePeerReadsThem) {
    // Both addresses are ten characters long, so each takes 11 bytes with its zero; the sums below
    // rely on that.
    const DocumentRef named{"http://a/x", "left", 1, 2};
    const DocumentRef unnamed{"http://a/y", "", 0, 1};
    struct Case {
        const char* name;
        Bytes message;
        std::size_t length;
        std::function<void(const Bytes&)> check;
    };
    const Case cases[] = {
        {"bare ready", BuildBareMsg(BM_READY), 47,
         [](const Bytes& m) {
             EXPECT_EQ(m[0], 0);
             EXPECT_EQ(m[1], 1);
             // Starts at 10 because bytes 2 to 9 hold the type and the length.
             for (std::size_t i = 10; i < 47; ++i) EXPECT_EQ(m[i], 0) << i;
         }},
        {"frames clear carries 33", BuildBareMsg(BM_FRAMES_CLEAR, kFramesClearSubValue), 47,
         [](const Bytes& m) { EXPECT_EQ(I32(m, 30), 33); }},
        {"url is 48 + length", BuildUrlMsg("http://h/p"), 58,
         [](const Bytes& m) { EXPECT_EQ(CString(m, 46), "http://h/p"); }},
        {"size", BuildSizeMsg(800, 600), 47,
         [](const Bytes& m) {
             EXPECT_EQ(I32(m, 18), 800);
             EXPECT_EQ(I32(m, 22), 600);
         }},
        {"scroll with a window name", BuildScrollMsg(named, 120, 7), 46 + 11 + 5 + 1,
         [](const Bytes& m) {
             EXPECT_EQ(I32(m, 10), 0);
             // Offsets count from byte 46, where the text area starts: 11 here means position 57.
             EXPECT_EQ(I32(m, 14), 11);
             EXPECT_EQ(CString(m, 46), "http://a/x");
             EXPECT_EQ(CString(m, 57), "left");
             EXPECT_EQ(I32(m, 18), 120);
             EXPECT_EQ(I32(m, 22), 7);
             EXPECT_EQ(I32(m, 34), 1);
             EXPECT_EQ(I32(m, 38), 2);
         }},
        {"click without a window name has only A", BuildClickMsg(unnamed, 42), 46 + 11 + 1,
         [](const Bytes& m) {
             // With no window name, offset B stays 0.
             EXPECT_EQ(I32(m, 14), 0);
             EXPECT_EQ(I32(m, 42), 42);
             EXPECT_EQ(m.back(), 0);
         }},
        {"text puts A at 2n + 1 and counts the gap", BuildTextMsg(BM_TEXT, "abc", named, 5),
         46 + 7 + 11 + 5 + 1,
         [](const Bytes& m) {
             EXPECT_EQ(CString(m, 46), "abc");
             // The text is 3 long, so A starts at 2 * 3 + 1 = 7, position 53. Its own zero and the
             // unused gap fill 49 to 52.
             for (std::size_t i = 49; i < 53; ++i) EXPECT_EQ(m[i], 0) << i;
             EXPECT_EQ(I32(m, 10), 7);
             EXPECT_EQ(CString(m, 53), "http://a/x");
             // B follows A and its zero: 7 + 11 = 18, position 64.
             EXPECT_EQ(I32(m, 14), 18);
             EXPECT_EQ(CString(m, 64), "left");
         }},
        {"textarea of one character", BuildTextMsg(BM_TEXTAREA, "z", unnamed, 3),
         46 + 3 + 11 + 1,
         [](const Bytes& m) {
             EXPECT_EQ(I32(m, 2), 25);
             EXPECT_EQ(I32(m, 10), 3);
         }},
        {"select with nothing selected", BuildSelectMsg("", named, 9), 48,
         [](const Bytes& m) {
             EXPECT_EQ(m[46], 0);
             EXPECT_EQ(I32(m, 42), 9);
         }},
        {"select list", BuildSelectMsg("0,2,5", named, 9), 53,
         [](const Bytes& m) { EXPECT_EQ(CString(m, 46), "0,2,5"); }},
        {"frame entry", BuildFrameEntryMsg(named), 46 + 11 + 5 + 1,
         [](const Bytes& m) {
             EXPECT_EQ(I32(m, 26), 1);
             EXPECT_EQ(I32(m, 30), 30);
         }},
        {"frame end", BuildFrameEndMsg(0, 2), 47,
         [](const Bytes& m) {
             EXPECT_EQ(I32(m, 26), 0);
             EXPECT_EQ(I32(m, 30), 30);
             EXPECT_EQ(I32(m, 38), 2);
         }},
        {"favourite of one character each", BuildFavoriteMsg("f", "t", "u"), 53,
         [](const Bytes& m) {
             // A favourite keeps its three text offsets in the fields at 18, 22 and 26. One
             // character and its zero take two bytes, hence 0, 2 and 4.
             EXPECT_EQ(I32(m, 18), 0);
             EXPECT_EQ(I32(m, 22), 2);
             EXPECT_EQ(I32(m, 26), 4);
             EXPECT_EQ(CString(m, 50), "u");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must stop the test on a wrong length, because the checks below index fixed positions
        // without a bounds test.
        ASSERT_EQ(c.message.size(), c.length);
        EXPECT_EQ(c.message[1], 1);
        // The length field counts the whole message, the 46 bytes before the text included.
        EXPECT_EQ(I32(c.message, 6), static_cast<std::int32_t>(c.length));
        c.check(c.message);
        EXPECT_TRUE(ReadBrowseMsg(c.message).has_value());
    }
}

TEST(BrowseMsgRead, WhatTheBuildersWriteReadsBack) {
    const DocumentRef doc{"http://a/x", "f1", 1, 3};
    auto text = ReadBrowseMsg(BuildTextMsg(BM_TEXT, "hello", doc, 17));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value, "hello");
    EXPECT_EQ(text->stringA, "http://a/x");
    EXPECT_EQ(text->stringB, std::optional<std::string>("f1"));
    EXPECT_EQ(text->docIndex, 1);
    EXPECT_EQ(text->docCount, 3);
    EXPECT_EQ(text->element, 17);

    auto scroll = ReadBrowseMsg(BuildScrollMsg({"http://b/", "", 0, 1}, 10, 20));
    ASSERT_TRUE(scroll);
    // An empty window name comes back as no value, not as an empty string.
    EXPECT_FALSE(scroll->stringB.has_value());
    EXPECT_EQ(scroll->value1, 10);
    EXPECT_EQ(scroll->value2, 20);

    auto favorite = ReadBrowseMsg(BuildFavoriteMsg("Mervik Support", "Home", "http://h/"));
    ASSERT_TRUE(favorite);
    EXPECT_EQ(favorite->folder, "Mervik Support");
    EXPECT_EQ(favorite->title, "Home");
    EXPECT_EQ(favorite->address, "http://h/");

    auto select = ReadBrowseMsg(BuildSelectMsg("1,3", doc, 4));
    ASSERT_TRUE(select);
    EXPECT_EQ(select->value, "1,3");
}

TEST(BrowseMsgRead, RefusesWhatTheSendersNeverMake) {
    const DocumentRef doc{"http://a/x", "f1", 1, 3};
    // A valid message of 61 bytes: 46, then 11 for the address, 3 for the name and 1 closing zero.
    const Bytes click = BuildClickMsg(doc, 5);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    };
    // The length must match exactly: for 61 bytes, both 62 and 60 are refused. The unterminated
    // case overwrites the closing zero too, so no zero is left after byte 46.
    const Case cases[] = {
        {"byte 1 not 1", [](Bytes& m) { m[1] = 2; }},
        {"length field above the size", [](Bytes& m) { PutI32(m, 6, I32(m, 6) + 1); }},
        {"length field below the size", [](Bytes& m) { PutI32(m, 6, I32(m, 6) - 1); }},
        {"unknown type", [](Bytes& m) { PutI32(m, 2, 19); }},
        {"offset A outside", [](Bytes& m) { PutI32(m, 10, 1000); }},
        {"offset A negative", [](Bytes& m) { PutI32(m, 10, -1); }},
        {"offset B outside", [](Bytes& m) { PutI32(m, 14, static_cast<std::int32_t>(m.size())); }},
        {"string not terminated", [](Bytes& m) { std::memset(m.data() + 46, 'x', m.size() - 46); }},
        {"negative document index", [](Bytes& m) { PutI32(m, 34, -1); }},
        {"negative count", [](Bytes& m) { PutI32(m, 38, -3); }},
        {"negative element", [](Bytes& m) { PutI32(m, 42, -7); }},
        {"short", [](Bytes& m) { m.resize(46); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so one edit cannot cause the refusal of the next.
        Bytes m = click;
        c.spoil(m);
        EXPECT_FALSE(ReadBrowseMsg(m).has_value());
    }
    // The click does not use the favourite's offset fields, so the address offset is spoilt
    // separately: 100, where only 7 bytes of text exist.
    Bytes favorite = BuildFavoriteMsg("a", "b", "c");
    PutI32(favorite, 26, 100);
    EXPECT_FALSE(ReadBrowseMsg(favorite).has_value());
}

}  // namespace
