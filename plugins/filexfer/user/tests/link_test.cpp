// ftxuser's control object and link layer against a scripted host: begin blocks, the answers
// to SFT_BEGIN, the end of sessions, refused and ignored messages, the destination prompt's
// decisions on make-folder requests and file information, and the held packet's order.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/rfo_record.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/user/tests/user_rig.h"

namespace ftxuser {
namespace {

using namespace ftxuser::testing;
using ftx::GetU32;
using ftx::PutU32;

Message WithHeader(Message m, std::uint32_t code, std::uint32_t kind, std::uint32_t id) {
    PutU32(m, 0, code);
    PutU32(m, 4, kind);
    PutU32(m, 8, id);
    return m;
}

Message RfoBegin(std::uint32_t id) {
    ftx::EngineLinkValues v;
    v.maxFrame = 16368;
    v.window = 8;
    return ftx::FormatRfoBegin(v, id);
}

Message SftBegin(std::uint32_t id, bool userSends) {
    ftx::EngineLinkValues v;
    v.maxFrame = 16368;
    v.peerSends = userSends ? 1 : 0;
    return ftx::FormatSftBegin(v, id);
}

Message MakeFolder(std::uint32_t id, const std::string& path, bool confirm, std::uint8_t sequence) {
    ftx::RfoRecord r;
    r.SetU32(ftx::kRfoTypeOffset, ftx::CREATE_DIR);
    r.SetText(ftx::rfo::kMkdirPath, ftx::kPathField, path);
    r.SetU32(ftx::rfo::kMkdirConfirm, confirm ? 1 : 0);
    return WithHeader(ftx::BuildRfoFrame({r.bytes.data(), ftx::rfo::kMkdirLength}, sequence), 3,
                      ftx::RFO_DATA, id);
}

// A file information of an empty file, host to user, with the confirm word.
Message EmptyFileInfo(std::uint32_t id, const std::string& source, const std::string& dest,
                      std::uint8_t sequence, bool confirm = true) {
    ftx::SftFileRequest rq;
    rq.sourcePath = source;
    rq.sourceHere = true;
    rq.destPath = dest;
    rq.destHere = false;
    Message info = ftx::BuildSftFileInfo(rq);
    PutU32(info, ftx::sfi::kConfirm, confirm ? 1 : 0);
    return WithHeader(ftx::BuildSftPacket({0, 0, ftx::kSftFileInfo, 0}, info, sequence), 3,
                      ftx::SFT_DATA, id);
}

// The user's replies of a kind, in order.
std::vector<Message> OfKind(const std::vector<Message>& got, std::uint32_t kind) {
    std::vector<Message> out;
    for (const auto& m : got)
        if (GetU32(m, 4) == kind) out.push_back(m);
    return out;
}

// Waits until the inbound worker has handled everything sent before: an RFO_BEGIN with a
// fresh id, whose session appears only after the packets in front of it.
void Barrier(UserRig& rig, std::uint32_t id) {
    rig.user->OnPeerMessage("", RfoBegin(id));
    ASSERT_TRUE(WaitFor([&] { return rig.user->GetRfo(id) != nullptr; }));
    rig.user->OnPeerMessage("", Words(0, ftx::RFO_END, id));
    ASSERT_TRUE(WaitFor([&] { return rig.user->GetRfo(id) == nullptr; }));
}

TEST(FtxUserStart, HelloFirstAndNothingAfterCleanup) {
    UserRig rig;
    Message early = Words(1, 2, 3);
    EXPECT_EQ(rig.user->PostOutbound(early), plugin::kErrorNotStarted);
    EXPECT_EQ(early, Words(1, 2, 3)) << "the message stays with the caller";
    rig.Start();
    ASSERT_TRUE(rig.puller->WaitCount(1));
    EXPECT_EQ(rig.puller->Got()[0], Words(1, 60, 1));
    rig.user->Cleanup();
    EXPECT_EQ(rig.user->State(), 3);
    rig.user->OnPeerMessage("", RfoBegin(5));  // dropped
    EXPECT_EQ(rig.user->RfoCount(), 0u);
}

TEST(FtxUserBegin, BeginBlocksTable) {
    UserRig rig;
    rig.Start();
    struct Case {
        const char* name;
        std::function<Message()> make;
        bool starts;
    };
    const Case cases[] = {
        {"version 2", [] { return RfoBegin(10); }, true},
        {"another version starts with the defaults",
         [] {
             Message m = RfoBegin(11);
             m[21] = 1;
             return m;
         },
         true},
        {"sequence byte set",
         [] {
             Message m = RfoBegin(12);
             m[20] = 1;
             return m;
         },
         false},
        {"bad CRC",
         [] {
             Message m = RfoBegin(13);
             m[30] ^= 0x40;
             return m;
         },
         false},
        {"short block",
         [] {
             Message m = RfoBegin(14);
             m.resize(40);
             return m;
         },
         false},
    };
    std::uint32_t barrier = 100;
    for (const auto& c : cases) {
        const Message m = c.make();
        const std::uint32_t id = GetU32(m, 8);
        rig.user->OnPeerMessage("", m);
        Barrier(rig, barrier++);
        EXPECT_EQ(rig.user->GetRfo(id) != nullptr, c.starts) << c.name;
    }
    // SFT: the same checks, and the answers.
    Message badSft = SftBegin(20, false);
    badSft[40] ^= 1;
    rig.user->OnPeerMessage("", badSft);
    Message seqSft = SftBegin(21, false);
    seqSft[20] = 3;
    rig.user->OnPeerMessage("", seqSft);
    rig.user->OnPeerMessage("", SftBegin(22, false));
    rig.user->OnPeerMessage("", SftBegin(23, true));
    ASSERT_TRUE(WaitFor([&] { return rig.user->SftCount() == 2; }));
    EXPECT_EQ(rig.user->GetSft(20), nullptr);
    EXPECT_EQ(rig.user->GetSft(21), nullptr);
    ASSERT_TRUE(rig.puller->WaitCount(4));
    EXPECT_EQ(rig.puller->Heads(), (std::vector<Message>{Words(1, 60, 1), Words(11, 60, 1),
                                                         Words(9, 0, 0), Words(0, 64, 1)}));
}

TEST(FtxUserEnd, SftEndAndCleanupSendStoppedOnlyForSourceNodeSessions) {
    UserRig rig;
    rig.Start();
    rig.user->OnPeerMessage("", SftBegin(30, false));
    rig.user->OnPeerMessage("", SftBegin(31, true));
    rig.user->OnPeerMessage("", SftBegin(32, true));
    rig.user->OnPeerMessage("", RfoBegin(33));
    ASSERT_TRUE(WaitFor([&] { return rig.user->SftCount() == 3 && rig.user->RfoCount() == 1; }));
    ASSERT_TRUE(rig.puller->WaitCount(6));
    rig.user->OnPeerMessage("", Words(0, ftx::SFT_END, 30));  // the host sent: nothing
    rig.user->OnPeerMessage("", Words(0, ftx::SFT_END, 31));
    ASSERT_TRUE(WaitFor([&] { return rig.user->SftCount() == 1; }));
    ASSERT_TRUE(rig.puller->WaitCount(7));
    EXPECT_EQ(rig.puller->Heads().back(), Words(5, 66, 1));
    rig.user->Cleanup();  // session 32 is still open, and the RFO session
    EXPECT_EQ(rig.user->SftCount(), 0u);
    EXPECT_EQ(rig.user->RfoCount(), 0u);
    ASSERT_TRUE(rig.puller->WaitCount(8));
    EXPECT_EQ(rig.puller->Heads().back(), Words(5, 66, 1));
    EXPECT_EQ(rig.puller->Got().size(), 8u);
}

TEST(FtxUserRefused, UnknownKindsLiveIdsTheCapAndTheSelection) {
    UserRig rig;
    rig.Start();
    rig.user->OnPeerMessage("", Words(0, 99, 0));
    rig.user->OnPeerMessage("", Words(7, 0, 0));
    rig.user->OnPeerMessage("", Message{1, 2, 3});  // shorter than a header
    rig.user->OnPeerMessage("", RfoBegin(40));
    ASSERT_TRUE(WaitFor([&] { return rig.user->GetRfo(40) != nullptr; }));
    const auto first = rig.user->GetRfo(40);
    rig.user->OnPeerMessage("", RfoBegin(40));  // a begin for a live id
    Barrier(rig, 200);
    EXPECT_EQ(rig.user->GetRfo(40), first) << "the live session is kept, not replaced";
    for (std::uint32_t id = 41; id < 41 + 40; ++id) rig.user->OnPeerMessage("", RfoBegin(id));
    ASSERT_TRUE(WaitFor([&] { return rig.user->RfoCount() == kMaxSessions; }));
    rig.user->OnPeerMessage("", Words(0, ftx::RFO_END, 40));
    Barrier(rig, 201);  // one place was free for it again
    EXPECT_EQ(rig.user->RfoCount(), kMaxSessions - 1);
    for (std::uint32_t id = 41; id < 41 + 40; ++id) rig.user->OnPeerMessage("", Words(0, ftx::RFO_END, id));
    ASSERT_TRUE(WaitFor([&] { return rig.user->RfoCount() == 0; }));

    // The attendee selection is no packet: a record {8, 64, ...} does not reset the
    // destination, and {8, 66, ...} ends no session.
    rig.prompts->AddDestination(true, (rig.Root() / "in").string());
    std::filesystem::create_directories(rig.Root() / "in");
    rig.user->OnPeerMessage("", SftBegin(50, false));
    rig.user->OnPeerMessage("", EmptyFileInfo(50, "C:\\src\\a.txt", "\\a.txt", 0));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(rig.Root() / "in" / "a.txt"); }));
    for (std::uint32_t count : {61u, 64u, 65u, 66u}) {
        Message selection = Words(8, count, 50);
        for (std::uint32_t i = 0; i < count; ++i) selection.insert(selection.end(), {'u', 0});
        rig.user->OnPeerMessage("", selection);
    }
    rig.user->OnPeerMessage("", Words(10, 0, 0));
    rig.user->OnPeerMessage("", EmptyFileInfo(50, "C:\\src\\b.txt", "\\b.txt", 0));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(rig.Root() / "in" / "b.txt"); }));
    EXPECT_EQ(rig.prompts->Proposals().size(), 1u) << "no second prompt";
    EXPECT_NE(rig.user->GetSft(50), nullptr);
}

TEST(FtxUserPrompt, MakeFolderRequests) {
    UserRig rig;
    rig.Start();
    std::filesystem::create_directories(rig.Root() / "chosen");
    rig.user->OnPeerMessage("", RfoBegin(60));
    // Without the confirm word before any prompt: unchanged, and "host accepted".
    rig.user->OnPeerMessage("", MakeFolder(60, "C:\\plain", false, 0));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::is_directory(rig.Root() / "plain"); }));
    // With it: the prompt proposes the home folder; OK makes the folder under the choice.
    rig.prompts->AddDestination(true, (rig.Root() / "chosen").string());
    rig.user->OnPeerMessage("", MakeFolder(60, "\\made", true, 1));
    rig.user->OnPeerMessage("", MakeFolder(60, "\\made\\deeper", true, 2));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::is_directory(rig.Root() / "chosen" / "made" / "deeper"); }));
    EXPECT_EQ(rig.prompts->Proposals(), (std::vector<std::string>{(rig.Root() / "home").string()}));
    ASSERT_TRUE(WaitFor([&] { return OfKind(rig.puller->Got(), ftx::RFO_DATA).size() == 3; }));
    for (const auto& reply : OfKind(rig.puller->Got(), ftx::RFO_DATA)) {
        EXPECT_EQ(GetU32(reply, 29), ftx::CREATE_DIR_RESP);
        EXPECT_EQ(GetU32(reply, 0), 11u) << "a CREATE_DIR_RESP goes out with code 11";
    }
    const auto heads = rig.puller->Heads();
    EXPECT_EQ(std::count(heads.begin(), heads.end(), Words(7, 0, 0)), 3);

    // A new SFT_BEGIN asks again; Cancel refuses this request and the later ones.
    rig.user->OnPeerMessage("", SftBegin(61, false));
    rig.prompts->AddDestination(false);
    rig.user->OnPeerMessage("", MakeFolder(60, "\\refused", true, 3));
    rig.user->OnPeerMessage("", MakeFolder(60, "\\refused2", true, 4));
    ASSERT_TRUE(WaitFor([&] { return OfKind(rig.puller->Got(), ftx::RFO_DATA).size() == 5; }));
    const auto replies = OfKind(rig.puller->Got(), ftx::RFO_DATA);
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(GetU32(replies[i], 0), 6u);
        EXPECT_EQ(GetU32(replies[i], 25), 35u);
        EXPECT_EQ(GetU32(replies[i], 37), 35u);
    }
    EXPECT_FALSE(std::filesystem::exists(rig.Root() / "refused"));
    EXPECT_FALSE(std::filesystem::exists(rig.Root() / "chosen" / "refused"));
    EXPECT_EQ(rig.prompts->Proposals().size(), 2u);
}

TEST(FtxUserPrompt, PathsThatWouldLeaveTheFolderAreRefused) {
    UserRig rig;
    rig.Start();
    const auto chosen = rig.Root() / "box" / "chosen";
    std::filesystem::create_directories(chosen);
    std::filesystem::create_directories(rig.Root() / "outside");
    std::filesystem::create_directory_symlink(rig.Root() / "outside", chosen / "link");
    rig.prompts->AddDestination(true, chosen.string());
    rig.user->OnPeerMessage("", RfoBegin(70));
    rig.user->OnPeerMessage("", MakeFolder(70, "\\ok", true, 0));
    const std::string tooLong(250, 'x');
    const char* bad[] = {"\\..\\escaped", "\\a\\..\\..\\escaped", "\\D:\\x", "\\c:x",
                         "\\link\\escaped", "\\.\\x"};
    std::uint8_t sequence = 1;
    for (const char* path : bad) rig.user->OnPeerMessage("", MakeFolder(70, path, true, sequence++));
    rig.user->OnPeerMessage("", MakeFolder(70, "\\" + tooLong, true, sequence++));
    const std::size_t expected = 2 + std::size(bad);
    ASSERT_TRUE(WaitFor([&] { return OfKind(rig.puller->Got(), ftx::RFO_DATA).size() == expected; }));
    const auto replies = OfKind(rig.puller->Got(), ftx::RFO_DATA);
    EXPECT_EQ(GetU32(replies[0], 0), 11u);
    for (std::size_t i = 1; i < replies.size(); ++i) {
        EXPECT_EQ(GetU32(replies[i], 0), 6u) << i;
        EXPECT_EQ(GetU32(replies[i], 37), 35u) << i;
    }
    // Nothing was written beside or above the chosen folder, nor through the link.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rig.Root() / "box")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"chosen"});
    EXPECT_TRUE(std::filesystem::is_empty(rig.Root() / "outside"));
    EXPECT_TRUE(std::filesystem::is_directory(chosen / "ok"));
    EXPECT_FALSE(std::filesystem::exists(rig.Root() / "escaped"));
}

TEST(FtxUserPrompt, HeldPacketsWaitInOrderAndApplyAfterTheAnswer) {
    UserRig rig;
    rig.Start();
    std::filesystem::create_directories(rig.Root() / "later");
    rig.prompts->AddDestination(true, (rig.Root() / "later").string(), 1500);
    rig.user->OnPeerMessage("", RfoBegin(80));
    for (std::uint8_t i = 0; i < 3; ++i)
        rig.user->OnPeerMessage("", MakeFolder(80, "\\f" + std::to_string(i), true, i));
    // The prompt is open for 1.5 s; the two requests behind it are not refused.
    ASSERT_TRUE(WaitFor([&] { return OfKind(rig.puller->Got(), ftx::RFO_DATA).size() == 3; }));
    for (const auto& reply : OfKind(rig.puller->Got(), ftx::RFO_DATA)) EXPECT_EQ(GetU32(reply, 0), 11u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::filesystem::is_directory(rig.Root() / "later" / ("f" + std::to_string(i))));
    EXPECT_EQ(rig.prompts->Proposals().size(), 1u);
}

TEST(FtxUserPrompt, WithoutAGuiTheQuestionIsAnsweredCancel) {
    platform::testing::TempDir dir;
    platform::testing::ScopedEnv test("TANDELO_TEST", "1");
    platform::testing::ScopedEnv root("TANDELO_FILEXFER_ROOT", dir.Path().string());
    auto user = std::make_shared<CFTServerCtrl>(std::make_shared<HeadlessPrompts>(), nullptr,
                                                dir.Path().string());
    Puller puller(*user);
    user->Startup();
    user->OnPeerMessage("", RfoBegin(90));
    user->OnPeerMessage("", MakeFolder(90, "\\x", true, 0));
    ASSERT_TRUE(WaitFor([&] { return OfKind(puller.Got(), ftx::RFO_DATA).size() == 1; }));
    EXPECT_EQ(GetU32(OfKind(puller.Got(), ftx::RFO_DATA)[0], 0), 6u);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x"));
    user->Cleanup();
}

TEST(FtxUserSender, TheHostLeavingEndsEverySession) {
    UserRig rig;
    rig.Start();
    auto list = [](std::vector<std::tuple<bool, std::string, std::string>> people) {
        Message block(4, 0);
        PutU32(block, 0, static_cast<std::uint32_t>(people.size()));
        for (auto& [host, name, id] : people) {
            block.push_back(host ? 1 : 0);
            block.insert(block.end(), name.begin(), name.end());
            block.push_back(0);
            block.insert(block.end(), id.begin(), id.end());
            block.push_back(0);
        }
        return block;
    };
    rig.user->OnDispatch(0, list({{true, "Hal", "h1"}, {false, "Ann", "u1"}}));
    rig.user->OnDispatch(0, list({{false, "Bob", "u2"}}));
    EXPECT_EQ(rig.user->Attendees().size(), 3u);
    rig.user->OnPeerMessage("", RfoBegin(95));
    rig.user->OnPeerMessage("", SftBegin(96, true));
    ASSERT_TRUE(WaitFor([&] { return rig.user->RfoCount() == 1 && rig.user->SftCount() == 1; }));
    const Message gone = {'u', '2', 0};
    rig.user->OnDispatch(1, gone);  // a user leaves: nothing ends
    EXPECT_EQ(rig.user->RfoCount(), 1u);
    rig.user->OnDispatch(1, Message{'h', '1', 0});
    EXPECT_EQ(rig.user->RfoCount(), 0u);
    EXPECT_EQ(rig.user->SftCount(), 0u);
    EXPECT_EQ(rig.user->Attendees().size(), 1u);
    // A truncated list changes nothing.
    Message truncated = list({{true, "X", "x1"}});
    truncated.pop_back();
    rig.user->OnDispatch(0, truncated);
    EXPECT_EQ(rig.user->Attendees().size(), 1u);
}

}  // namespace
}  // namespace ftxuser
