// The link message record, its exported readers, reference counting and string lists.
#include "session/wire/link_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "session/wire/string_list.h"
#include "session/wire/tests/link_test_support.h"

namespace {

using linktest::Bytes;
using netsession::ClinkPtr;
using netsession::NewClink;

// A parsed-like string list over a copy of body.
ClinkPtr ListMessage(const Bytes& body, std::size_t offset = 0) {
    // Unpacks from m->body and not from the argument: without copying, the string pointers refer
    // into the buffer they were read from, and that must live as long as the message.
    ClinkPtr m(NewClink(nullptr, body.size(), 0, 3000, 0, nullptr));
    std::memcpy(m->body, body.data(), body.size());
    netsession::StringArray strings;
    std::uint32_t count = 0;
    EXPECT_EQ(netsession::UnpackStringList(m->body, body.size(), offset, false, strings, count), 0);
    m->kind = netsession::kClinkStringList;
    m->count = count;
    // The array passes from the smart pointer to the message. The flag set next tells the final
    // release to free it; without the flag the array would leak.
    m->strings.list = strings.release();
    m->flags |= netsession::kClinkOwnsStrings;
    return m;
}

TEST(LinkMessage, NewClinkLaysOutHeadHeaderBodyAndSpareByte) {
    const Bytes header = linktest::Header(7, 0, 3);
    ClinkPtr m(NewClink(nullptr, 3, 7, 42, 0x40, header.data()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->tag, kClinkTag);
    EXPECT_EQ(m->references.load(), 1);
    EXPECT_EQ(m->channel, 7u);
    EXPECT_EQ(m->messageId, 42u);
    EXPECT_EQ(m->flags, 0x40u);
    EXPECT_EQ(m->length, 3);
    EXPECT_EQ(Bytes(m->header, m->header + 16), header);
    EXPECT_EQ(m->body, m->header + 16);
    // A body that fills its full length with text still ends in a zero, so it can be read as a C
    // string.
    EXPECT_EQ(m->body[3], 0);  // the spare byte
    EXPECT_EQ(m->user1, 0u);
    EXPECT_EQ(m->sender, nullptr);

    // With no header bytes given, no room is set aside for them and both pointers name the same
    // place.
    ClinkPtr local(NewClink(nullptr, 0, 0, 2003, 0, nullptr));
    EXPECT_EQ(local->header, local->body);
    EXPECT_EQ(NewClink(nullptr, netsession::kMaxClinkLength + 1, 0, 0, 0, nullptr), nullptr);
}

TEST(LinkMessage, GetStringAnswersNullForEmptyStringsWrongKindsAndBadIndices) {
    const ClinkPtr m = ListMessage(linktest::List({"alice", "", "x"}));
    EXPECT_STREQ(GetString(m.get(), 0), "alice");
    EXPECT_EQ(GetString(m.get(), 1), nullptr);  // empty answers null, not ""
    EXPECT_STREQ(GetString(m.get(), 2), "x");
    EXPECT_EQ(GetString(m.get(), 3), nullptr);
    EXPECT_EQ(GetString(m.get(), -1), nullptr);
    EXPECT_EQ(GetString(m.get()), nullptr);  // not a text message
    EXPECT_EQ(GetString(nullptr, 0), nullptr);

    // Value-initialised, so its tag is zero while kind and count look valid. The tag has to be
    // checked first, or the null string list would be read. The object is on the stack, so xFree
    // must not release it either.
    _CLINK forged{};
    forged.kind = netsession::kClinkStringList;
    forged.count = 5;
    EXPECT_EQ(GetString(&forged, 0), nullptr);  // no tag
    xFree(&forged);                             // ignored

    ClinkPtr text(NewClink(nullptr, 2, 0, 3008, 0, nullptr));
    text->body[0] = 'h';
    text->body[1] = 'i';
    text->kind = netsession::kClinkText;
    // The text points into the body and needs no ownership flag. The spare byte after "hi" ends
    // the string.
    text->strings.text = reinterpret_cast<char*>(text->body);
    EXPECT_STREQ(GetString(text.get()), "hi");
    EXPECT_EQ(GetString(text.get(), 0), nullptr);
}

TEST(LinkMessage, GetInt64ReadsOnlyInsideTheBody) {
    // A string list with one string: a non-zero offset reads the bytes there.
    const Bytes body = {0x01, 0x00, 'a', 0x00, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    const ClinkPtr list = ListMessage(body);
    EXPECT_EQ(GetInt64(list.get(), 0, 0), 0);  // offset 0 on a non-array kind
    // The body is 12 bytes and 4 + 8 = 12, so this read just fits, while offset 5 would need 13.
    // The lowest byte comes first: 88 at offset 4 is the last byte of the value.
    EXPECT_EQ(GetInt64(list.get(), 0, 4), 0x1122334455667788);
    EXPECT_EQ(GetInt64(list.get(), 0, 5), 0);  // would run past the body
    EXPECT_EQ(GetInt64(list.get(), 1, 4), 0);  // index not below the count

    ClinkPtr values(NewClink(nullptr, 16, 16, 997, 0, nullptr));
    values->kind = netsession::kClinkInt64Array;
    values->count = 2;
    // Index 1 covers bytes 8 to 15. FF in the first gives the low byte and 80 in the last the sign
    // bit; the rest are expected to be zero from NewClink.
    values->body[8] = 0xFF;
    values->body[15] = 0x80;
    EXPECT_EQ(GetInt64(values.get(), 1, 0), static_cast<std::int64_t>(0x80000000000000FFull));
    EXPECT_EQ(GetInt64(values.get(), 2, 0), 0);
    EXPECT_EQ(GetInt64(nullptr, 0, 0), 0);
}

TEST(LinkMessage, BytesToIntIsUnsignedLittleEndian) {
    const std::uint8_t bytes[] = {0xAA, 0x01, 0x02, 0x03, 0xFF};
    EXPECT_EQ(bytesToInt(bytes, 1, 1), 0x01);
    EXPECT_EQ(bytesToInt(bytes, 1, 3), 0x030201);
    EXPECT_EQ(bytesToInt(bytes, 4, 1), 0xFF);  // unsigned, not -1
    // Four bytes fill the whole int, so a high last byte gives a negative result, unlike the
    // shorter reads.
    EXPECT_EQ(bytesToInt(bytes, 1, 4), static_cast<int>(0xFF030201u));
    EXPECT_EQ(bytesToInt(bytes, 0, 0), 0);
    // Lengths outside 1 to 4 answer 0. Five bytes do exist in the array; they are refused because
    // an int cannot hold them.
    EXPECT_EQ(bytesToInt(bytes, 0, 5), 0);
    EXPECT_EQ(bytesToInt(nullptr, 0, 2), 0);
}

TEST(LinkMessage, GetLinkFindsTheAttendeeOfTheSenderConnection) {
    linktest::RecordingContext context;
    context.attendees = {{5, "alice:5:x"}, {9, "bob:9:y"}};
    ClinkPtr m(NewClink(&context, 0, 1, 3, 0, nullptr));
    // The lookup goes by the sender's connection id through the message's context. Ids 6 and 0
    // below match no attendee and give null.
    m->senderConnection = 9;
    EXPECT_STREQ(GetLink(m.get(), 0), "bob:9:y");
    EXPECT_EQ(GetLink(m.get(), 1), nullptr);  // a non-zero flag
    m->senderConnection = 6;
    EXPECT_EQ(GetLink(m.get(), 0), nullptr);
    m->senderConnection = 0;
    EXPECT_EQ(GetLink(m.get(), 0), nullptr);
    EXPECT_EQ(GetLink(nullptr, 0), nullptr);
}

TEST(LinkMessage, CMessageOwnsOneReference) {
    _CLINK* m = NewClink(nullptr, 4, 0, 1, 0, nullptr);
    // The count is now 2: one reference for the wrapper to give up and one for this test, which
    // keeps m readable after the wrapper is gone.
    netsession::AddLinkReference(m);
    {
        CMessage wrapper(m);
        EXPECT_EQ(wrapper.tag, CMessage::kTag);
        EXPECT_EQ(wrapper.link, m);
        wrapper.dump();
    }
    EXPECT_EQ(m->references.load(), 1);  // the wrapper dropped its reference
    xFree(m);
}

TEST(LinkMessage, ReferencesFromManyThreadsFreeTheMessageExactlyOnce) {
    // A string list, so that the last release must free the array too (LeakSanitizer and
    // AddressSanitizer report a leak, a double free or a use after free).
    for (int round = 0; round < 20; ++round) {
        ClinkPtr owner = ListMessage(linktest::List({"a", "b"}));
        _CLINK* m = owner.release();
        constexpr int kThreads = 8;
        constexpr int kChurn = 2000;
        // Taken before any thread starts, so the count is 9 and no thread can find the message
        // freed. If each thread took its own hold, an early finisher could race with a late
        // starter.
        netsession::AddLinkReference(m, kThreads);  // one hold per thread
        // Holds the threads back until all have been created, so that their loops overlap.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < kChurn; ++i) {
                    netsession::AddLinkReference(m);
                    ASSERT_STREQ(GetString(m, 1), "b");
                    xFree(m);
                }
                xFree(m);  // this thread's hold
            });
        }
        go.store(true);
        for (auto& t : threads) t.join();
        // Reading the count after the joins is valid because the owner's reference is still held.
        // Any other value means an update was lost.
        ASSERT_EQ(m->references.load(), 1);
        xFree(m);  // the last reference frees block and array
    }
}

TEST(StringList, UnpackChecksEveryStringAgainstTheBody) {
    struct Case {
        const char* name;
        Bytes body;
        std::size_t offset;
        int result;
        std::uint32_t count;
    };
    // Failing cases expect count 0 and no array. An offset beyond the end needs its own check,
    // since size minus offset, 2 - 3, would wrap to a huge unsigned number.
    const Case cases[] = {
        {"two strings", {2, 0, 'a', 0, 'b', 'c', 0}, 0, 0, 2},
        {"after a prefix, tail ignored", {9, 9, 1, 0, 'z', 0, 0xEE}, 2, 0, 1},
        {"no strings", {0, 0}, 0, 0, 0},
        {"count past the body", {3, 0, 'a', 0, 'b', 0}, 0, 13, 0},
        {"last string unterminated", {2, 0, 'a', 0, 'b'}, 0, 13, 0},
        {"no room for the count", {1}, 0, 13, 0},
        {"offset past the body", {1, 0}, 3, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = c.body;
        netsession::StringArray strings;
        // Starts at a value no case expects, so a call that leaves count unset is noticed on
        // failure as well.
        std::uint32_t count = 99;
        EXPECT_EQ(
            netsession::UnpackStringList(body.data(), body.size(), c.offset, false, strings, count),
            c.result);
        EXPECT_EQ(count, c.count);
        // A list of zero strings is a success and still yields an array, so null means failure and
        // not emptiness.
        EXPECT_EQ(strings != nullptr, c.result == 0);
    }
}

TEST(StringList, CopiedListOutlivesItsBody) {
    netsession::StringArray strings;
    std::uint32_t count = 0;
    {
        Bytes body = linktest::List({"session", "", "Enable"});
        ASSERT_EQ(netsession::UnpackStringList(body.data(), body.size(), 0, true, strings, count),
                  0);
        // Overwrites the body and then lets it go out of scope. Strings that still pointed into it
        // would read as X or as freed memory.
        std::fill(body.begin(), body.end(), 'X');
    }
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(strings[0], "session");
    EXPECT_STREQ(strings[1], "");
    EXPECT_STREQ(strings[2], "Enable");
}

}  // namespace
