// Decoding received messages: the parse table, sender blocks, compression, the cipher,
// batches, and the refusal of malformed input.
#include "session/wire/link_decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "session/link/inbound.h"
#include "session/wire/link_build.h"
#include "session/wire/tests/link_test_support.h"
#include "session/wire/wire_header.h"

namespace {

using linktest::Bytes;
using linktest::Frame;
using linktest::Join;
using linktest::List;
using netsession::ClinkPtr;

// What the receive path makes of a frame whose header is already unscrambled.
int Receive(netsession::LinkContext& context, const Bytes& frame, ClinkPtr& out) {
    const std::size_t payload = frame.size() - 16;
    out.reset(netsession::NewClink(&context, payload, frame[5] | (frame[6] << 8),
                                   frame[11] | (frame[12] << 8), 0, frame.data()));
    if (payload != 0) std::memcpy(out->body, frame.data() + 16, payload);
    return netsession::DecodeReceivedMessage(context, out);
}

// The header with bytes 11-15 XORed with table entries 0-4 and flag 0x0010 set, by hand.
Bytes ScrambleHeaderByHand(Bytes frame) {
    for (int i = 0; i < 5; ++i) frame[11 + i] ^= netsession::kScrambleTable[i];
    frame[7] |= 0x10;
    return frame;
}

Bytes Deflate(const Bytes& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

struct ParseCase {
    const char* name;
    std::uint16_t channel;
    std::uint16_t id;
    Bytes body;
    std::uint32_t wantChannel;
    std::uint32_t wantId;
    std::uint32_t wantKind;
    std::uint32_t wantCount;
    const char* wantSender;
    const char* wantFirst;  // string 0, or the text of a kind-2 message
};

TEST(LinkDecode, ParseTable) {
    const Bytes pollPrefix = {0x90, 0x01, 0x00, 0x00, 0xFF, 0xFF};
    const ParseCase cases[] = {
        {"attendee joined", 0, 3000, List({"u:5:x", "S1"}), 0, 3000, 1, 2, nullptr, "u:5:x"},
        {"answer names its sender", 0, 3007, List({"bob:9:y", "Yes"}), 0, 3007, 1, 2, "bob:9:y",
         "bob:9:y"},
        {"flushed-data notice", 0, 4010, List({"c:1:z", "0", "7", "12"}), 0, 4010, 1, 4, "c:1:z",
         "c:1:z"},
        {"alert text is terminated in place", 0, 3008, linktest::Text("Going down"), 0, 3008, 2, 0,
         nullptr, "Going down"},
        {"server recording reply after 6 bytes", 0, 4017, Join({{1, 2, 3, 4, 5, 6}, List({"r1"})}),
         0, 4017, 1, 1, nullptr, "r1"},
        {"other control ids stay raw", 0, 3010, {4, 0, 1, 0}, 0, 3010, 0, 0, nullptr, nullptr},
        {"chat id 0 reads as 3", 1, 0, List({"t", "Ann", "ann:3:a", "hi"}), 1, 3, 1, 4, "ann:3:a",
         "t"},
        {"chat id 3", 1, 3, List({"t", "Ann", "ann:3:a", "hi"}), 1, 3, 1, 4, "ann:3:a", "t"},
        {"chat activity becomes 1008 on channel 0", 1, 2, List({"", "Ann", "ann:3:a", "Enable"}), 0,
         1008, 1, 4, "ann:3:a", nullptr},
        {"server list on channel 8 reads as 0", 8, 3001, List({"u:5:x"}), 0, 3001, 1, 1, nullptr,
         "u:5:x"},
        {"recording head on channel 8", 8, 5000, List({"2", "0"}), 0, 5000, 1, 2, nullptr, "2"},
        {"other channel-8 ids are raw on 0",
         8,
         3009,
         {3, 0, 1, 0},
         0,
         3009,
         0,
         0,
         nullptr,
         nullptr},
        {"poll after its 6-byte prefix", 14, 3, Join({pollPrefix, List({"Alice", "1"})}), 14, 3, 1,
         2, "Alice", "Alice"},
        {"other channels stay raw", 7, 0, {1, 2, 3}, 7, 0, 0, 0, nullptr, nullptr},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::RecordingContext context;
        ClinkPtr m;
        ASSERT_EQ(Receive(context, Frame(c.channel, c.id, c.body, 0, 0x0102), m), 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->channel, c.wantChannel);
        EXPECT_EQ(m->messageId, c.wantId);
        EXPECT_EQ(m->kind, c.wantKind);
        EXPECT_EQ(m->count, c.wantCount);
        EXPECT_EQ(m->senderConnection, 0x0102u);
        if (c.wantSender == nullptr) {
            EXPECT_EQ(m->sender, nullptr);
        } else {
            EXPECT_STREQ(m->sender, c.wantSender);
        }
        const char* first = c.wantKind == 2 ? GetString(m.get()) : GetString(m.get(), 0);
        if (c.wantFirst == nullptr) {
            EXPECT_EQ(first, nullptr);
        } else {
            EXPECT_STREQ(first, c.wantFirst);
        }
        EXPECT_EQ((m->flags & netsession::kClinkOwnsStrings) != 0, c.wantKind == 1);
        EXPECT_EQ(context.pollCalls, c.channel == 14 ? 1 : 0);
        EXPECT_EQ(context.recordedIds.size(), 1u);
    }
}

TEST(LinkDecode, ChatHistoryGathersTheChatEntries) {
    const Bytes time = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes first = List({"t1", "Ann", "ann:3:a", "one"});
    const Bytes second = List({"t2", "Bob", "bob:4:b", "two"});
    const Bytes history = Join({time, linktest::Header(1, 3, first.size(), 0x0020),
                                linktest::ScrambledPayload(first),  // recorded scrambled
                                time, Frame(5, 0, {9, 9, 9}),       // another slot: skipped
                                time, Frame(1, 3, second)});
    linktest::RecordingContext context;
    ClinkPtr m;
    ASSERT_EQ(Receive(context, Frame(1, 1, history), m), 0);
    EXPECT_EQ(m->messageId, 3u);
    EXPECT_EQ(m->kind, 1u);
    EXPECT_EQ(m->flags & 0x41u, 0x41u);
    const char* want[] = {"t1", "Ann", "ann:3:a", "one", "t2", "Bob", "bob:4:b", "two"};
    ASSERT_EQ(m->count, 8u);
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(GetString(m.get(), i), want[i]);
}

TEST(LinkDecode, ReplayedSenderGetsExactlyOneStarOnACopy) {
    struct Case {
        const char* name;
        std::uint16_t flags;
        std::string sender;
        const char* want;
    };
    const Case cases[] = {
        {"replayed", 0x0480, "bob:4:b", "bob:4:b*"},
        {"replayed, already marked", 0x0480, "bob:4:b*", "bob:4:b*"},
        {"live", 0x0400, "bob:4:b", "bob:4:b"},
        {"replayed and payload scrambled", 0x04A0, "ann", "ann*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes body = {0xAB, 0xCD};
        const Bytes inner = linktest::Header(7, 0, body.size(), 0x0080);
        Bytes payload = Join({linktest::SenderBlock(c.sender, inner), body});
        if ((c.flags & 0x0020) != 0) payload = linktest::ScrambledPayload(payload);
        linktest::RecordingContext context;
        ClinkPtr m;
        ASSERT_EQ(Receive(context, Frame(7, 0, payload, c.flags), m), 0);
        EXPECT_STREQ(m->sender, c.want);
        EXPECT_EQ(Bytes(m->body, m->body + m->length), body);
        EXPECT_EQ((m->flags & 0x80) != 0, (c.flags & 0x80) != 0);
        EXPECT_NE(m->flags & netsession::kClinkSenderBlock, 0u);
        // The full payload is kept, its inner header untouched behind the name's terminator.
        ASSERT_EQ(m->count, payload.size());
        const std::uint8_t* full = m->strings.fullBody;
        EXPECT_EQ(full[4 + c.sender.size()], 0);
        EXPECT_EQ(Bytes(full + 5 + c.sender.size(), full + 21 + c.sender.size()), inner);
    }
}

TEST(LinkDecode, CompressedBodyInflatesToExactlyAux) {
    Bytes plain(3000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i % 13);
    const Bytes packed = Deflate(plain);
    linktest::RecordingContext context;
    ClinkPtr m;
    ASSERT_EQ(Receive(context, Frame(3, 0, packed, 0x0002, 0, 3000), m), 0);
    EXPECT_EQ(Bytes(m->body, m->body + m->length), plain);
    EXPECT_EQ(m->aux, 3000u);

    // Through the builder and back, with scrambling asked.
    Bytes wire;
    const std::string longText(500, 'y');
    ASSERT_EQ(netsession::BuildLinkMessage(context, 0, 3000, List({"x", longText}), nullptr, 0x0032,
                                           true, false, wire),
              0);
    ASSERT_EQ(wire[7] & 0x02, 0x02);  // it was compressed
    for (int i = 0; i < 5; ++i) wire[11 + i] ^= netsession::kScrambleTable[i];
    wire[7] &= ~0x10;
    ASSERT_EQ(Receive(context, wire, m), 0);
    EXPECT_EQ(GetString(m.get(), 1), longText);
}

TEST(LinkDecode, EncipheredBodyRoundTrips) {
    linktest::RecordingContext context;
    const std::string key = "k3y-text";
    context.SetCipher(std::make_shared<netsession::CCast128>(key.data(), 8));
    context.SetCipherOn(true);
    for (const std::size_t size : {1u, 7u, 8u, 9u, 100u}) {
        SCOPED_TRACE(size);
        Bytes body(size);
        for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i + 1);
        Bytes wire;
        ASSERT_EQ(
            netsession::BuildLinkMessage(context, 7, 0, body, "s:1:u", 0x0020, true, false, wire),
            0);
        ClinkPtr m;
        ASSERT_EQ(Receive(context, wire, m), 0);
        EXPECT_EQ(Bytes(m->body, m->body + m->length), body);
        EXPECT_STREQ(m->sender, "s:1:u");
        EXPECT_EQ(netsession::LinkHeaderFlags(m->header) & 0x3030, 0);  // coding flags cleared
    }
}

TEST(LinkDecode, MalformedBodiesAreRefusedWithInvalidData) {
    linktest::RecordingContext context;
    const std::string key = "k3y-text";
    context.SetCipher(std::make_shared<netsession::CCast128>(key.data(), 8));
    context.SetCipherOn(true);
    Bytes padded;
    ASSERT_EQ(netsession::BuildLinkMessage(context, 7, 0, Bytes{1, 2, 3}, nullptr, 0, true, false,
                                           padded),
              0);
    ASSERT_EQ(padded.size(), 16u + 9u);
    Bytes padTooLarge = padded;
    padTooLarge.back() = 9;
    Bytes padTooSmall = padded;
    padTooSmall.back() = 1;

    Bytes plain(600, 'z');
    const Bytes packed = Deflate(plain);
    const Bytes time(8, 0);
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"sender block longer than the payload",
         Frame(7, 0, {1, 0, 0x40, 0, 'a', 0, 1, 2, 3}, 0x0400)},
        {"sender block without room for the inner header",
         Frame(7, 0, Join({{1, 0, 6, 0, 'a', 0}, Bytes(15, 0)}), 0x0400)},
        {"sender name without terminator in its block",
         Frame(7, 0, Join({{1, 0, 6, 0, 'a', 'b'}, Bytes(20, 0)}), 0x0400)},
        {"sender block shorter than its two words", Frame(7, 0, {1, 0, 3}, 0x0400)},
        {"string count past the body", Frame(0, 3000, {5, 0, 'a', 0})},
        {"poll strings past the body", Frame(14, 3, {0x90, 1, 0, 0, 0, 0, 2, 0, 'a', 0})},
        {"pad byte above 8", padTooLarge},
        {"pad byte below 2", padTooSmall},
        {"enciphered length not whole blocks", Frame(7, 0, Bytes(12, 1), 0x1000)},
        {"inflated body longer than aux", Frame(3, 0, packed, 0x0002, 0, 599)},
        {"inflated body shorter than aux", Frame(3, 0, packed, 0x0002, 0, 601)},
        {"compressed body that is not zlib", Frame(3, 0, Bytes(40, 0x55), 0x0002, 0, 100)},
        {"chat history entry past the end",
         Frame(1, 1, Join({time, linktest::Header(1, 3, 50), List({"a"})}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClinkPtr m;
        EXPECT_EQ(Receive(context, c.frame, m), platform::kErrorInvalidData);
        EXPECT_EQ(m, nullptr);
    }

    linktest::RecordingContext keyless;
    ClinkPtr m;
    EXPECT_EQ(Receive(keyless, padded, m), platform::kErrorInvalidData);
}

TEST(LinkDecode, BatchIsSplitAndEachEntryRouted) {
    const Bytes entries = Join({ScrambleHeaderByHand(Frame(0, 3000, List({"u:1:a"}))),  // control
                                Frame(7, 0, {1, 2, 3}, 0, 0x0005),                      // slot 7
                                Frame(8, 3005, {})});  // empty, 8 reads as 0
    linktest::RecordingContext context;
    ClinkPtr batch;
    ASSERT_EQ(Receive(context, Frame(68, 777, entries, 0, 0, 3), batch), 0);
    ASSERT_EQ(netsession::DispatchInbound(context, std::move(batch)), 0);

    ASSERT_EQ(context.routed.size(), 3u);
    EXPECT_EQ(context.routed[0].to, "control");
    EXPECT_STREQ(GetString(context.routed[0].message.get(), 0), "u:1:a");
    EXPECT_EQ(context.routed[1].to, "slot");
    EXPECT_EQ(context.routed[1].slot, 7);
    EXPECT_EQ(context.routed[1].message->senderConnection, 5u);
    EXPECT_EQ(context.routed[2].to, "control");
    EXPECT_EQ(context.routed[2].message->messageId, 3005u);
    EXPECT_EQ(std::count(context.recordedIds.begin(), context.recordedIds.end(), 777u), 0);

    // With a slot given, every entry goes there.
    ASSERT_EQ(Receive(context, Frame(68, 777, entries, 0, 0, 3), batch), 0);
    context.routed.clear();
    ASSERT_EQ(netsession::DispatchInbound(context, std::move(batch), 13), 0);
    ASSERT_EQ(context.routed.size(), 3u);
    for (const auto& r : context.routed) EXPECT_EQ(r.slot, 13);
}

TEST(LinkDecode, BatchEntryPastTheEndIsRefusedAfterTheEntriesBeforeIt) {
    const struct {
        const char* name;
        Bytes entries;
        std::uint32_t aux;
    } cases[] = {
        {"payload past the end", Join({Frame(7, 0, {1}), linktest::Header(7, 0, 100), {1, 2, 3}}),
         2},
        {"header cut short", Join({Frame(7, 0, {1}), {0x10, 0x04, 0x0B}}), 2},
        {"more entries announced than present", Frame(7, 0, {1}), 5},
        {"entry without magic", Join({Frame(7, 0, {1}), Bytes(16, 0)}), 2},
        {"entry length field below 11",
         Join({Frame(7, 0, {1}), {0x10, 0x04, 0x05, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::RecordingContext context;
        ClinkPtr batch;
        ASSERT_EQ(Receive(context, Frame(68, 0, c.entries, 0, 0, c.aux), batch), 0);
        EXPECT_EQ(netsession::DispatchInbound(context, std::move(batch)),
                  platform::kErrorInvalidData);
        ASSERT_EQ(context.routed.size(), 1u);
        EXPECT_EQ(context.routed[0].slot, 7);
    }
}

TEST(LinkDecode, EmptyBodyOnChannel8IsRelabelled) {
    linktest::RecordingContext context;
    ClinkPtr m;
    ASSERT_EQ(Receive(context, Frame(8, 2003, {}), m), 0);
    EXPECT_EQ(m->channel, 0u);
    EXPECT_EQ(m->length, 0);
}

}  // namespace
