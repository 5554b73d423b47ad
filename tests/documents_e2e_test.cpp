// The document store and polls end to end: a conference host and an attendee joined to one
// session on the loopback server over real sockets, with the store kept in real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "session/documents/tests/document_test_support.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/polls/polls_codec.h"
#include "session/wire/message_ids.h"
#include "testserver/document_store.h"
#include "testserver/wire.h"

namespace {

using doctest::Bytes;
using doctest::DocSink;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSession = "S-90";

class DocumentsEndToEnd : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        local = registry / "local";
        fs::create_directories(local);
        for (auto* who : {&host, &user}) {
            who->hooks[16] = (who == &host ? hostDocs : userDocs).Entry();
            who->hooks[14] = (who == &host ? hostPolls : userPolls).Entry();
        }
        ASSERT_EQ(host.Join(port, kSession, "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(user.Join(port, kSession, "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && !s.strings.empty() &&
                   s.strings[0] == host.UserId();
        }));
        ASSERT_TRUE(host.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && !s.strings.empty() &&
                   s.strings[0] == user.UserId();
        }));
    }
    void TearDown() override {
        host.Leave();
        user.Leave();
        SessionTest::TearDown();
    }

    static int Request(jointest::Participant& who, int op, std::vector<const char*> strings) {
        if (strings.size() == 1)
            return ::Send(who.handle, op, 24, const_cast<char*>(strings[0]), 1);
        return ::Send(who.handle, op, 24, strings.data(), static_cast<int>(strings.size()));
    }
    static int Copy(jointest::Participant& who, const std::string& from, const std::string& to) {
        const char* entries[3] = {from.c_str(), to.c_str(), nullptr};
        return ::Send(who.handle, 7, 24, entries, 2);
    }
    // The index of the first notice from `after` on with the id, waiting for it.
    static std::optional<std::size_t> WaitNotice(
        DocSink& sink, std::uint32_t id, std::size_t after,
        const std::function<bool(const doctest::Notice&)>& test = {}) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            {
                std::lock_guard lock(sink.mutex);
                for (std::size_t i = after; i < sink.got.size(); ++i) {
                    if (sink.got[i].id == id && (!test || test(sink.got[i]))) return i;
                }
            }
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
    }
    static std::vector<std::string> EntryNames(const _CLINK* listing) {
        std::vector<std::string> names;
        for (int n = 0;; ++n) {
            netsession::ClinkPtr entry(::GetChild(const_cast<_CLINK*>(listing), n));
            if (!entry) break;
            names.emplace_back(GetString(entry.get(), 0));
        }
        return names;
    }
    static void WriteFile(const fs::path& p, const Bytes& data) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    static Bytes ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    jointest::Participant host;
    jointest::Participant user;
    DocSink hostDocs, userDocs, hostPolls, userPolls;
    fs::path local;
};

TEST_F(DocumentsEndToEnd, StoreOperationsAndTheFolderFanOut) {
    ASSERT_EQ(Request(host, 6, {"ConnectionPoint"}), 0);
    auto at = WaitNotice(hostDocs, 1206, 0);
    ASSERT_TRUE(at);
    EXPECT_EQ(hostDocs.got[*at].status, 0u);
    EXPECT_EQ(hostDocs.got[*at].String(0), "ConnectionPoint");
    EXPECT_EQ(EntryNames(hostDocs.got[*at].kept.get()),
              (std::vector<std::string>{"Private", "Public"}));

    // A new folder: the host gets 1205, the attendee lists the changed folder again.
    ASSERT_EQ(Request(host, 5, {"ConnectionPoint\\Public\\Docs"}), 0);
    at = WaitNotice(hostDocs, 1205, 0);
    ASSERT_TRUE(at);
    EXPECT_EQ(hostDocs.got[*at].status, 0u);
    auto listed = WaitNotice(userDocs, 1206, 0);
    ASSERT_TRUE(listed);
    EXPECT_EQ(EntryNames(userDocs.got[*listed].kept.get()), std::vector<std::string>{"Docs"});

    // A rename, then a delete of two paths of which one does not exist.
    ASSERT_EQ(
        Request(host, 4, {"ConnectionPoint\\Public\\Docs", "ConnectionPoint\\Public\\Papers"}), 0);
    ASSERT_TRUE(WaitNotice(hostDocs, 1204, 0));
    listed = WaitNotice(userDocs, 1206, *listed + 1);
    ASSERT_TRUE(listed);
    EXPECT_EQ(EntryNames(userDocs.got[*listed].kept.get()), std::vector<std::string>{"Papers"});

    ASSERT_EQ(
        Request(host, 3, {"ConnectionPoint\\Public\\Nothing", "ConnectionPoint\\Public\\Papers"}),
        0);
    at = WaitNotice(hostDocs, 1203, 0);
    ASSERT_TRUE(at);
    EXPECT_NE(hostDocs.got[*at].status, 0u);
    EXPECT_EQ(hostDocs.got[*at].String(0), "ConnectionPoint\\Public\\Nothing");
    EXPECT_TRUE(WaitNotice(userDocs, 1206, *listed + 1));

    // A folder that does not exist, and a copy between two local paths.
    ASSERT_EQ(Request(user, 6, {"ConnectionPoint\\Nowhere"}), 0);
    EXPECT_TRUE(
        WaitNotice(userDocs, 1206, 0, [](const doctest::Notice& n) { return n.status == 3; }));
    EXPECT_EQ(Copy(user, (local / "a").string(), (local / "b").string()), 87);
}

TEST_F(DocumentsEndToEnd, UploadAndDownloadThroughTheStore) {
    std::mt19937 random(3);
    Bytes data(120'000);
    for (auto& b : data) b = static_cast<std::uint8_t>(random() % 7);  // compressible
    const fs::path source = local / "up.bin";
    WriteFile(source, data);
    ASSERT_EQ(Copy(host, source.string(), "ConnectionPoint\\Public\\up.bin"), 0);
    auto end = WaitNotice(hostDocs, 1207, 0);
    ASSERT_TRUE(end);
    EXPECT_EQ(hostDocs.got[*end].status, 0u);
    EXPECT_EQ(hostDocs.Count(1200), 3u);
    const auto chunks =
        server->WaitForMessage(testserver::MessageFilter().From(host.Id()).OnChannel(6).Id(0), 5s);
    ASSERT_TRUE(chunks);
    EXPECT_NE(chunks->flags & 0x0002, 0);  // compressed on the wire
    // The server has the file once the "Abort" that ends the upload was answered.
    ASSERT_TRUE(WaitNotice(hostDocs, 1202, 0));
    EXPECT_EQ(ReadFile(server->StoreFolder(kSession) / "Public" / "up.bin"), data);
    // The attendee was told of the new file.
    EXPECT_TRUE(WaitNotice(userDocs, 1206, 0, [&](const doctest::Notice& n) {
        const auto names = EntryNames(n.kept.get());
        return std::find(names.begin(), names.end(), "up.bin") != names.end();
    }));

    // The attendee downloads it over an older file.
    const fs::path target = local / "down.bin";
    WriteFile(target, Bytes{1, 2, 3});
    ASSERT_EQ(Copy(user, "ConnectionPoint\\Public\\up.bin", target.string()), 0);
    end = WaitNotice(userDocs, 1207, 0);
    ASSERT_TRUE(end);
    EXPECT_EQ(userDocs.got[*end].status, 0u);
    EXPECT_EQ(userDocs.Count(1201), 3u);
    EXPECT_EQ(ReadFile(target), data);

    // A download of a file that is not there leaves the local file as it was.
    ASSERT_EQ(Copy(user, "ConnectionPoint\\Public\\missing.bin", target.string()), 0);
    end = WaitNotice(userDocs, 1207, *end + 1);
    ASSERT_TRUE(end);
    EXPECT_NE(userDocs.got[*end].status, 0u);
    EXPECT_EQ(ReadFile(target), data);

    // An empty upload.
    const fs::path empty = local / "empty.txt";
    WriteFile(empty, {});
    const std::size_t before = hostDocs.got.size();
    ASSERT_EQ(Copy(host, empty.string(), "ConnectionPoint\\Private\\empty.txt"), 0);
    end = WaitNotice(hostDocs, 1207, before);
    ASSERT_TRUE(end);
    EXPECT_EQ(hostDocs.got[*end].status, 0u);
    ASSERT_TRUE(WaitNotice(hostDocs, 1202, before));
    EXPECT_TRUE(fs::exists(server->StoreFolder(kSession) / "Private" / "empty.txt"));
}

TEST_F(DocumentsEndToEnd, OnlyTheServerFeedsADownload) {
    ASSERT_EQ(Request(host, 6, {"ConnectionPoint"}), 0);  // the store is made
    ASSERT_TRUE(WaitNotice(hostDocs, 1206, 0));
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    WriteFile(server->StoreFolder(kSession) / "Public" / "real.bin", data);

    // While the attendee's side of the link is held, the host sends store data of its own and a
    // "Read" reply that claims the download is complete; they reach the attendee first.
    ASSERT_TRUE(server->SetStalled(user.Id(), true));
    char forged[] = "FORGED";
    ASSERT_EQ(::Send(host.handle, 16, 0, forged, 6), 0);
    testserver::OutgoingMessage reply;
    reply.channel = 16;
    reply.messageId = 4022;
    reply.body = testserver::BuildDocumentMessage({testserver::kDocRead, 0, {}});
    Bytes frame = testserver::EncodeMessage(reply, testserver::Coding{false, false, nullptr});
    ASSERT_EQ(::Send(host.handle, 16, 12, frame.data(), static_cast<int>(frame.size())), 0);
    ASSERT_TRUE(server->WaitForMessage(
        testserver::MessageFilter().From(host.Id()).OnChannel(16).Id(4022), 5s));

    const fs::path target = local / "real.bin";
    ASSERT_EQ(Copy(user, "ConnectionPoint\\Public\\real.bin", target.string()), 0);
    ASSERT_TRUE(server->WaitForMessage(testserver::MessageFilter().From(user.Id()).Id(4022), 5s));
    ASSERT_TRUE(server->SetStalled(user.Id(), false));

    const auto end = WaitNotice(userDocs, 1207, 0);
    ASSERT_TRUE(end);
    EXPECT_EQ(userDocs.got[*end].status, 0u);
    EXPECT_EQ(ReadFile(target), data);
    // Another attendee's notice of a changed folder still makes the attendee list it again.
    const std::size_t before = userDocs.got.size();
    ASSERT_EQ(Request(host, 5, {"ConnectionPoint\\Public\\New"}), 0);
    EXPECT_TRUE(WaitNotice(userDocs, 1206, before));
}

TEST_F(DocumentsEndToEnd, APollFromQuestionToAnswersAndItsEnd) {
    char question[] = "Lunch\r\nwhere?";
    char a[] = "Here", b[] = "There";
    char* choices[] = {a, b};
    _POLLING poll{};
    poll.type = 3;
    poll.question = question;
    poll.choiceCount = 2;
    poll.choices = choices;
    poll.answer = 0xFFFF;
    ASSERT_EQ(::Polling(host.handle, &poll, 0), 0);
    auto asked = WaitNotice(userPolls, 3, 0);
    ASSERT_TRUE(asked);
    const doctest::Notice& q = userPolls.got[*asked];
    EXPECT_EQ(q.String(0), "Lunch\nwhere?");
    EXPECT_EQ(q.String(1), "Here");
    EXPECT_EQ(q.String(2), "There");

    int marks[] = {1, 1};
    void* answer[] = {q.kept.get(), marks};
    ASSERT_EQ(::Send(user.handle, 14, 25, answer, 2), 0);
    ASSERT_EQ(::Send(user.handle, 14, 25, answer, 2), 0);  // a second answer is not counted
    auto answered = WaitNotice(hostPolls, 2, 0);
    ASSERT_TRUE(answered);
    EXPECT_EQ(hostPolls.got[*answered].strings.size(), 3u);
    EXPECT_EQ(hostPolls.got[*answered].String(1), "1");
    EXPECT_EQ(hostPolls.got[*answered].String(2), "1");
    ASSERT_TRUE(server->WaitUntil(
        [&] {
            return server->Messages(testserver::MessageFilter().From(user.Id()).OnChannel(14))
                       .size() == 2;
        },
        5s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(hostPolls.Count(2), 1u);

    ASSERT_EQ(::Send(host.handle, 14, 36, nullptr, 0), 0);
    EXPECT_TRUE(WaitNotice(userPolls, 3, *asked + 1, [](const doctest::Notice& n) {
        return n.strings.empty() && bytesToInt(n.kept->body, 2, 2) == 69;
    }));
}

}  // namespace
