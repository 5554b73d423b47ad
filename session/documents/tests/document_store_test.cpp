// The document store's requests, replies, listings and the folder-changed fan-out, on a
// connection whose server end is a socket pair.
#include <gtest/gtest.h>

#include "session/documents/document_store_body.h"
#include "session/documents/tests/document_test_support.h"

namespace {

using doctest::Body;
using doctest::Bytes;
using doctest::DocumentFixture;
using netsession::ClinkPtr;
using namespace std::chrono_literals;

constexpr std::uint16_t kRequestFlags = 0x0030;  // header and body scrambled

class DocumentStoreTest : public DocumentFixture {};

// Each request's frame: message 4022, its channel, scrambled, and the body written by hand.
TEST_F(DocumentStoreTest, RequestBodiesAreExactlyAsWritten) {
    struct Case {
        int op;
        std::vector<const char*> strings;
        std::uint16_t channel;
        Bytes body;
    };
    const Case cases[] = {
        {6,
         {"ConnectionPoint"},
         6,
         Body().Raw({6, 0, 0, 0, 0, 0, 1, 0}).Text("ConnectionPoint").bytes},
        {5,
         {"ConnectionPoint\\Public\\New"},
         6,
         Body().Raw({5, 0, 0, 0, 0, 0, 1, 0}).Text("ConnectionPoint\\Public\\New").bytes},
        {4,
         {"ConnectionPoint\\a", "ConnectionPoint\\b"},
         6,
         Body()
             .Raw({4, 0, 0, 0, 0, 0, 2, 0})
             .Text("ConnectionPoint\\a")
             .Text("ConnectionPoint\\b")
             .bytes},
        {3,
         {"ConnectionPoint\\x", nullptr, "ConnectionPoint\\y"},
         6,
         Body()
             .Raw({3, 0, 0, 0, 0, 0, 3, 0})
             .Text("ConnectionPoint\\x")
             .Text("")
             .Text("ConnectionPoint\\y")
             .bytes},
        {2, {}, 6, Body().Raw({2, 0, 0, 0, 0, 0, 0, 0}).bytes},
        {8,
         {"ConnectionPoint/Public"},
         16,
         Body().Raw({8, 0, 0, 0, 0, 0, 1, 0}).Text("ConnectionPoint/Public").bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        if (c.strings.empty()) {
            ASSERT_EQ(::Send(handle, c.op, 24, nullptr, 0), 0);
        } else {
            ASSERT_EQ(Request(c.op, c.strings), 0);
        }
        auto frame = Next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->id(), 4022);
        EXPECT_EQ(frame->channel(), c.channel);
        EXPECT_EQ(frame->flags() & kRequestFlags, kRequestFlags);
        EXPECT_EQ(frame->body(), c.body);
    }
    EXPECT_TRUE(Drain().empty());
}

TEST_F(DocumentStoreTest, BadRequestsAreRefusedAndNothingIsSent) {
    EXPECT_EQ(::Send(handle, 9, 24, nullptr, 0), 87);
    EXPECT_EQ(::Send(handle, -1, 24, nullptr, 0), 87);
    EXPECT_EQ(::Send(handle, 3, 24, nullptr, 2), 87);
    // A copy between two local paths is the caller's own work.
    EXPECT_EQ(Copy("/tmp/a", "/tmp/b"), 87);
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(sink.got.empty());
}

// Replies reach the hook as 1200 + operation; the reply's strings only with an error.
TEST_F(DocumentStoreTest, RepliesBecomeNoticesWithTheirErrorAndPath) {
    Reply(Body().U16(5).U32(0).U16(0).bytes);
    Reply(Body().U16(4).U32(183).U16(1).Text("ConnectionPoint\\b").bytes);
    Reply(Body().U16(2).U32(0).U16(0).bytes, 4018);             // 4018 is handled alike
    Reply(Body().U16(3).bytes);                                 // too short: dropped
    Reply(Body().U16(40).U32(0).U16(0).bytes);                  // no such operation: dropped
    Reply(Body().U16(3).U32(5).U16(2).Text("only one").bytes);  // strings past the body
    ASSERT_TRUE(sink.WaitFor(4));
    EXPECT_FALSE(sink.WaitFor(5, 200ms));
    ASSERT_EQ(sink.Ids(), (std::vector<std::uint32_t>{1205, 1204, 1202, 1203}));
    EXPECT_EQ(sink.got[0].status, 0u);
    EXPECT_TRUE(sink.got[0].strings.empty());
    EXPECT_EQ(sink.got[1].status, 183u);
    EXPECT_EQ(sink.got[1].String(0), "ConnectionPoint\\b");
    EXPECT_EQ(sink.got[3].status, 5u);
    EXPECT_TRUE(sink.got[3].strings.empty());
}

// The folders a change touched are announced (op 8 on channel 16) after the reply: after
// success, and after a failed delete of several paths.
TEST_F(DocumentStoreTest, ChangedFoldersAreAnnouncedToTheOthers) {
    struct Case {
        const char* name;
        int op;
        std::vector<const char*> strings;
        const char* quiet;
        std::uint32_t status;
        std::vector<std::string> announced;
    };
    const Case cases[] = {
        {"rename",
         4,
         {"ConnectionPoint\\Public\\a.txt", "ConnectionPoint\\Public\\b.txt"},
         nullptr,
         0,
         {"ConnectionPoint\\Public"}},
        {"failed rename",
         4,
         {"ConnectionPoint\\Public\\a.txt", "ConnectionPoint\\Public\\b.txt"},
         nullptr,
         5,
         {}},
        {"delete of several that fails",
         3,
         {"ConnectionPoint\\Private\\x", "ConnectionPoint\\Public\\y"},
         nullptr,
         5,
         {"ConnectionPoint\\Private"}},
        {"failed delete of one", 3, {"ConnectionPoint\\Private\\x"}, nullptr, 5, {}},
        {"new folder, forward slashes",
         5,
         {"ConnectionPoint/Public/New"},
         nullptr,
         0,
         {"ConnectionPoint/Public"}},
        {"no folder part", 5, {"ConnectionPoint"}, nullptr, 0, {}},
        {"copy within one folder",
         7,
         {"ConnectionPoint\\Public\\a", "ConnectionPoint\\Public\\b"},
         nullptr,
         0,
         {"ConnectionPoint\\Public"}},
        {"copy across folders",
         7,
         {"ConnectionPoint\\Public\\a", "ConnectionPoint\\Private\\a"},
         nullptr,
         0,
         {"ConnectionPoint\\Public", "ConnectionPoint\\Private"}},
        {"quiet copy",
         7,
         {"ConnectionPoint\\Public\\a", "ConnectionPoint\\Private\\a"},
         "1",
         0,
         {}},
    };
    std::size_t notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.op == 7) {
            ASSERT_EQ(Copy(c.strings[0], c.strings[1], c.quiet), 0);
        } else {
            ASSERT_EQ(Request(c.op, c.strings), 0);
        }
        auto request = Next();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->op(), c.op);
        Reply(Body().U16(static_cast<std::uint16_t>(c.op)).U32(c.status).U16(0).bytes);
        ASSERT_TRUE(sink.WaitFor(++notices));
        EXPECT_EQ(sink.got.back().id, 1200u + c.op);
        std::vector<std::string> announced;
        for (const auto& frame : Drain()) {
            EXPECT_EQ(frame.channel(), 16);
            EXPECT_EQ(frame.op(), 8);
            const Bytes body = frame.body();
            announced.emplace_back(reinterpret_cast<const char*>(body.data() + 8));
        }
        EXPECT_EQ(announced, c.announced);
    }
}

// Another participant's change: the folder is listed again and the notice never reaches the
// hook.
TEST_F(DocumentStoreTest, AFolderChangedByAPeerIsListedAgain) {
    Reply(Body().U16(8).U32(0).U16(1).Text("ConnectionPoint\\Public").bytes);
    auto list = Next();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->channel(), 6);
    EXPECT_EQ(list->body(),
              Body().Raw({6, 0, 0, 0, 0, 0, 1, 0}).Text("ConnectionPoint\\Public").bytes);
    Reply(Body().U16(5).U32(0).U16(0).bytes);
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(sink.Ids(), (std::vector<std::uint32_t>{1205}));
}

// A listing record: four strings and 24 bytes.
Body& Record(Body& b, const std::string& name, char kind, std::uint64_t size, std::uint64_t ms) {
    b.Text(name).Text("desc " + name).Text("owner").Text("fourth");
    b.Raw({static_cast<std::uint8_t>(kind), 'R', 'W', 'U', 0, 0, 0, 0}).U64(size).U64(ms);
    return b;
}

Bytes ThreeRecordListing() {
    Body b;
    b.U16(6).U32(3);
    Record(b, "ConnectionPoint/Public", 'D', 2, 1'000'000);
    Record(b, "Folder", 'D', 0, 86'400'000);
    Record(b, "a.txt", 'F', 12345, 999);
    return b.bytes;
}

TEST_F(DocumentStoreTest, AListingAndItsEntries) {
    Reply(ThreeRecordListing());
    ASSERT_TRUE(sink.WaitFor(1));
    const doctest::Notice& list = sink.got[0];
    EXPECT_EQ(list.id, 1206u);
    EXPECT_EQ(list.status, 0u);
    EXPECT_EQ(list.String(0), "ConnectionPoint/Public");
    EXPECT_EQ(list.String(1), "desc ConnectionPoint/Public");
    EXPECT_EQ(list.String(2), "owner");
    EXPECT_EQ(list.String(3), "fourth");
    EXPECT_EQ(list.String(4), "Thu Jan  1 00:16:40 1970");
    EXPECT_EQ(list.value, 2);
    EXPECT_EQ(list.kept->body[0], 'D');

    ClinkPtr folder(::GetChild(list.kept.get(), 0));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->channel, 16u);
    EXPECT_EQ(folder->messageId, 4022u);
    EXPECT_STREQ(GetString(folder.get(), 0), "Folder");
    EXPECT_STREQ(GetString(folder.get(), 1), "desc Folder");
    EXPECT_STREQ(GetString(folder.get(), 4), "Fri Jan  2 00:00:00 1970");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(folder->body), 4), "DRWU");

    ClinkPtr file(::GetChild(list.kept.get(), 1));
    ASSERT_TRUE(file);
    EXPECT_STREQ(GetString(file.get(), 0), "a.txt");
    EXPECT_EQ(GetInt64(file.get(), 0, 8), 12345);
    EXPECT_EQ(GetString(file.get(), 4), nullptr);  // below one second: no time text
    EXPECT_EQ(file->body[0], 'F');

    EXPECT_EQ(::GetChild(list.kept.get(), 2), nullptr);
    EXPECT_EQ(::GetChild(list.kept.get(), -1), nullptr);
    EXPECT_EQ(::GetChild(nullptr, 0), nullptr);
    EXPECT_EQ(::GetChild(file.get(), 0), nullptr);  // no listing
}

TEST_F(DocumentStoreTest, EmptyAndMissingFolders) {
    Body empty;
    empty.U16(6).U32(1);
    Record(empty, "ConnectionPoint/Private", 'D', 0, 5000);
    Reply(empty.bytes);
    Reply(Body().U16(6).U32(0).bytes);
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ(sink.got[0].id, 1206u);
    EXPECT_EQ(sink.got[0].status, 0u);
    EXPECT_EQ(::GetChild(sink.got[0].kept.get(), 0), nullptr);
    EXPECT_EQ(sink.got[1].id, 1206u);
    EXPECT_EQ(sink.got[1].status, 3u);
    EXPECT_EQ(::GetChild(sink.got[1].kept.get(), 0), nullptr);
}

// Every cut of a listing, and a record count larger than the records, is refused as a whole.
TEST_F(DocumentStoreTest, ATruncatedListingIsRefused) {
    const Bytes full = ThreeRecordListing();
    std::size_t expected = 0;
    for (std::size_t cut = 6; cut < full.size(); cut += 7) {
        Reply(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
        ++expected;
    }
    Bytes overcounted = full;
    overcounted[2] = 4;
    Reply(overcounted);
    ++expected;
    ASSERT_TRUE(sink.WaitFor(expected));
    for (const doctest::Notice& n : sink.got) {
        EXPECT_EQ(n.id, 1206u);
        EXPECT_EQ(n.status, 13u);
        EXPECT_TRUE(n.strings.empty());
        EXPECT_EQ(::GetChild(n.kept.get(), 0), nullptr);
    }
}

TEST(DocumentPaths, StorePathsFoldersAndLocalNames) {
    using netsession::FolderPart;
    EXPECT_TRUE(netsession::IsStorePath("ConnectionPoint\\Public"));
    EXPECT_TRUE(netsession::IsStorePath("ConnectionPoint"));
    EXPECT_FALSE(netsession::IsStorePath("/home/u/ConnectionPoint"));
    EXPECT_FALSE(netsession::IsStorePath("Connection"));
    EXPECT_EQ(FolderPart("ConnectionPoint\\a/b\\c"), "ConnectionPoint\\a/b");
    EXPECT_EQ(FolderPart("ConnectionPoint/a/b"), "ConnectionPoint/a");
    EXPECT_EQ(FolderPart("ConnectionPoint"), std::nullopt);

    for (const char* bad : {"", "a/b", "a\\b", "..", "x..y", "tab\there", "del\x7f"}) {
        EXPECT_FALSE(netsession::IsSafeStoreName(bad)) << bad;
    }
    EXPECT_TRUE(netsession::IsSafeStoreName("report 1.txt"));
    for (const char* bad :
         {"", "/tmp/x/../y", "/tmp/..", "/tmp/a\\b", "/tmp/new\nline", "/tmp/dir/"}) {
        EXPECT_EQ(netsession::CheckDownloadDestination(bad), netsession::kErrorInvalidName) << bad;
    }
    EXPECT_EQ(netsession::CheckDownloadDestination("/tmp/dir/report.txt"), 0);
}

}  // namespace
