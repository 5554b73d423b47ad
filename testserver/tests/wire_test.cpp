/*
 * Checks the message coding in both directions without a server. Frames are built by hand, or by
 * EncodeMessage, and then decoded, so both the resulting fields and the refusals can be compared
 * with known bytes. String lists are packed and unpacked on their own at the end.
 */
#include "testserver/wire.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "testserver/tests/hand_client.h"

namespace testserver {
namespace {

using test::Frame;

// Splits a whole frame into its 16 header bytes and the payload, so the frame must hold at least a
// header.
std::optional<PlainMessage> Decode(const Bytes& frame, const netsession::CCast128* cipher = nullptr,
                                   std::size_t maxPlain = 1 << 20) {
    return DecodeMessage(std::span<const std::uint8_t, 16>(frame.data(), 16),
                         std::span(frame).subspan(16), cipher, maxPlain);
}

// Payload with a sender block: 1, L = name + 5, the name, the inner header, the body.
Bytes SenderBlock(const std::string& name, const Bytes& body) {
    // The offset counts the two words (4 bytes), the name and its NUL. For TU:3:x it is 6 + 5 =
    // 11, where the inner header starts.
    Bytes payload = test::U16s({1, static_cast<std::uint16_t>(name.size() + 5)});
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    const Bytes inner = Frame(2, 0, body);
    payload.insert(payload.end(), inner.begin(), inner.begin() + 16);
    payload.insert(payload.end(), body.begin(), body.end());
    return payload;
}

TEST(Wire, ScrambledSenderBlocksAndCompressedBodiesAreUndone) {
    Bytes frame = Frame(2, 0, SenderBlock("TU:3:x", {4, 5, 6}), 3, 0,
                        test::kSenderBlockFlag | test::kBodyScrambled);
    // Here the flag is set in the header first and the payload scrambled afterwards, sender block
    // included, because decoding unscrambles before it looks for the block.
    test::ScramblePayloadInPlace(std::span(frame).subspan(16));
    auto plain = Decode(frame);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->hasSenderBlock);
    EXPECT_EQ(plain->sender, "TU:3:x");
    EXPECT_EQ(plain->body, (Bytes{4, 5, 6}));
    EXPECT_EQ(plain->clearPayload, SenderBlock("TU:3:x", {4, 5, 6}));

    const std::string text(1000, 'z');
    Bytes packed(compressBound(text.size()));
    // On input size is the room in packed, and compress sets it to the bytes written.
    uLongf size = packed.size();
    ASSERT_EQ(
        compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()),
        Z_OK);
    packed.resize(size);
    // The fifth argument is aux, which announces the inflated size of a compressed body.
    plain = Decode(Frame(3, 0, packed, 0, 1000, 0x0002));
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->body.begin(), plain->body.end()), text);
    EXPECT_EQ(plain->clearPayload, packed);  // recordings keep the compressed form
    EXPECT_FALSE(Decode(Frame(3, 0, packed, 0, 999, 0x0002)));  // announced size wrong
    EXPECT_FALSE(Decode(Frame(3, 0, packed, 0, 1000, 0x0002), nullptr, 999));  // over the limit
    EXPECT_FALSE(Decode(Frame(3, 0, Bytes{1, 2, 3}, 0, 10, 0x0002)));          // no zlib data
}

TEST(Wire, BrokenSenderBlocksAreRefused) {
    // This block has 24 bytes: the words at 0 to 3, ab at 4, its NUL at 6, the inner header at 7
    // to 22 and one body byte. The cases below each spoil one part of it.
    Bytes good = SenderBlock("ab", {1});
    const std::pair<const char*, Bytes> cases[] = {
        {"too short", Bytes{1, 0, 7}},
        {"first word not 1",
         [&] {
             Bytes b = good;
             b[0] = 2;
             return b;
         }()},
        {"offset below 5",
         [&] {
             Bytes b = good;
             // With an offset of 4 there would be no byte left for the NUL between the words and
             // the inner header.
             b[2] = 4;
             return b;
         }()},
        {"inner header past the end",
         [&] {
             Bytes b = good;
             // That leaves 17 bytes, while the inner header would need to reach byte 23.
             b.resize(4 + 3 + 10);
             return b;
         }()},
        {"name without its NUL",
         [&] {
             Bytes b = good;
             b[6] = 'c';
             return b;
         }()},
    };
    for (const auto& [name, payload] : cases)
        EXPECT_FALSE(Decode(Frame(2, 0, payload, 0, 0, test::kSenderBlockFlag))) << name;
}

TEST(Wire, EncipheredMessagesRoundTripAndANeedForAKeyIsRefused) {
    netsession::CCast128 cipher("sessionkey12345", 15);
    OutgoingMessage message;
    message.channel = 0;
    message.messageId = 3000;
    message.body = PackStrings({"a", "bc"});  // 7 bytes: one padded block and a pad byte
    const Bytes frame = EncodeMessage(message, Coding{true, true, &cipher});
    const auto header = ReadPlainHeader(std::span<const std::uint8_t, 16>(frame.data(), 16));
    // Scrambling was asked for too, but the cipher takes its place: only the enciphered and padded
    // flags are set.
    EXPECT_EQ(header.flags, 0x3000);
    EXPECT_EQ(frame.size(), 16u + 9u);
    EXPECT_EQ(header.length, 9u + 11u);
    EXPECT_EQ(frame.back(), 2);  // 9 - 7
    const auto plain = Decode(frame, &cipher);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, message.body);
    // An enciphered message must be refused without a key, not handed on as if its bytes were
    // plain.
    EXPECT_FALSE(Decode(frame));  // no key

    // Without a cipher: header bytes 11-15 and the payload are scrambled as flagged.
    const Bytes scrambled = EncodeMessage(message, Coding{true, true, nullptr});
    Bytes copy = scrambled;
    auto frames = test::SplitFrames(copy);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].flags, 0x0030);
    EXPECT_EQ(frames[0].id, 3000);
    EXPECT_EQ(frames[0].payload, message.body);
    // SplitFrames has undone the scrambling in its result, so the raw bytes are compared as well
    // to show that there was any.
    EXPECT_NE(Bytes(scrambled.begin() + 16, scrambled.end()), message.body);
}

TEST(Wire, StringListsMustEndInsideTheBody) {
    EXPECT_EQ(UnpackStrings(PackStrings({"x", "", "yz"}), 0),
              (std::vector<std::string>{"x", "", "yz"}));
    // Six bytes come before the count word, so the list has to be read at offset 6.
    const Bytes prefixed = PackStrings({"p"}, Bytes{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(UnpackStrings(prefixed, 6), std::vector<std::string>{"p"});
    // Refused in turn are a second string without its NUL, a count word cut in half, and an offset
    // behind the end of the body.
    EXPECT_FALSE(UnpackStrings(Bytes{2, 0, 'a', 0, 'b'}, 0));
    EXPECT_FALSE(UnpackStrings(Bytes{1}, 0));
    EXPECT_FALSE(UnpackStrings(Bytes{1, 0, 'a', 0}, 5));
    EXPECT_EQ(UnpackStrings(Bytes{1, 0, 'a', 0, 0xEE, 0xFF}, 0),
              std::vector<std::string>{"a"});  // a tail
}

}  // namespace
}  // namespace testserver
