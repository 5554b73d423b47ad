/*
 * Drives a real control object from both ends and checks the messages it sends, byte for byte
 * where that matters. A scripted peer drains the outbox on its own thread, while the tests feed
 * incoming messages through OnPeerMessage and read texts and computer descriptions from a
 * recording front end. Messages are identified by their position in the peer's list, so a test
 * first waits for the expected count and then compares. Position 0 is the hello that Startup
 * sends, which is why later counts begin at 2.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <thread>

#include "plugins/filexfer/engine/checksum.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/texts.h"
#include "plugins/filexfer/engine/tests/engine_link.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"

namespace ftx {
namespace {

using Message = std::vector<std::uint8_t>;
using testing::WaitFor;

// Stands in for the windows and keeps what the control object shows. Calls may come from session
// threads, so the recorded fields are read and written under the mutex; sessionUsers is atomic
// because a test changes it while the control object runs.
class RecordingFrontEnd : public FrontEnd {
  public:
    // Sets both events before returning, so that a wait for the main window to open or to finish
    // ends at once.
    bool StartMain(platform::Event& ready, std::shared_ptr<platform::Event> done) override {
        ready.Set();
        done->Set();
        return true;
    }
    void ShowStatusText(const std::string& text) override {
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    void ComputerReady(int index, const ComputerTexts& t) override {
        std::lock_guard lock(mutex);
        // The mask keeps the index inside the two-element arrays: 0 is the other PC, 1 this PC.
        computers[index & 1] = t;
        ready[index & 1] = true;
    }
    bool SessionUsersMode() const override { return sessionUsers; }

    std::mutex mutex;
    std::vector<std::string> texts;
    ComputerTexts computers[2];
    bool ready[2] = {false, false};
    std::atomic<bool> sessionUsers{true};
};

// The user's side as far as these tests need it: pulls every message with SendMsg's call.
class ScriptedPeer {
  public:
    explicit ScriptedPeer(CFTClientCtrl& ctrl) : ctrl_(ctrl) {
        thread_ = std::thread([this] {
            std::vector<char> buffer(70000);
            for (;;) {
                std::int32_t flag = 0;
                const std::int32_t n = ctrl_.Pull(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag);
                // A result of 0 or less ends the thread; the destructor's join relies on Pull
                // returning so once the outbox is stopped.
                if (n <= 0) return;
                Message m(buffer.begin(), buffer.begin() + n);
                // Runs before the message is recorded and outside the lock, so when Got shows a
                // message its handler has already finished. The member is read without a lock and
                // must be set before messages start to flow.
                if (onMessage) onMessage(m);
                std::lock_guard lock(mutex_);
                got_.push_back(std::move(m));
            }
        });
    }
    ~ScriptedPeer() {
        // Must come before the join, which would otherwise wait for a thread still blocked in
        // Pull.
        ctrl_.Outbox().Stop();
        thread_.join();
    }
    // Returns a copy, so a test can index it while the thread goes on appending.
    std::vector<Message> Got() {
        std::lock_guard lock(mutex_);
        return got_;
    }
    // Satisfied by n or more messages; a test that allows no extra ones compares the size as well.
    bool WaitCount(std::size_t n) {
        return WaitFor([&] { return Got().size() >= n; });
    }
    std::function<void(const Message&)> onMessage;

  private:
    CFTClientCtrl& ctrl_;
    std::mutex mutex_;
    std::vector<Message> got_;
    std::thread thread_;
};

// Builds the bare 12-byte module header: code at 0, kind at 4, session id or value at 8. Words(0,
// 63, id), for example, is the whole message that ends a remote-file session.
Message Words(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Message m(12, 0);
    PutU32(m, 0, a);
    PutU32(m, 4, b);
    PutU32(m, 8, c);
    return m;
}

// The bound keeps a message shorter than a header from being read past its end.
Message Head(const Message& m) { return Message(m.begin(), m.begin() + std::min<std::size_t>(12, m.size())); }

struct Rig {
    explicit Rig(int mode = 0) : front(std::make_shared<RecordingFrontEnd>()),
                                  ctrl(std::make_shared<CFTClientCtrl>(mode, front)) {}
    ~Rig() {
        // The peer's thread uses the control object by reference, so it is joined first. Some
        // tests have already called Cleanup themselves, so the call below can be the second one.
        peer.reset();
        ctrl->Cleanup();
    }
    void Start() {
        // The peer is already pulling when Startup queues the hello.
        peer = std::make_unique<ScriptedPeer>(*ctrl);
        ctrl->Startup();
    }
    std::shared_ptr<RecordingFrontEnd> front;
    std::shared_ptr<CFTClientCtrl> ctrl;
    std::unique_ptr<ScriptedPeer> peer;
};

TEST(ControlObject, StartupSaysHelloFirstAndLearnsThisPc) {
    Rig rig;
    Message kept = Words(1, 2, 3);
    // Before Startup the state rule refuses the message, and the caller's vector must come back
    // unchanged.
    EXPECT_EQ(rig.ctrl->PostOutbound(kept), kErrorNotStarted);
    EXPECT_EQ(kept, Words(1, 2, 3)) << "the message stays with the caller";
    rig.Start();
    ASSERT_TRUE(rig.peer->WaitCount(1));
    EXPECT_EQ(rig.peer->Got()[0], Words(1, 60, 1));
    // This PC's description arrives asynchronously from a local session that Startup sets going,
    // hence the wait.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(rig.front->mutex);
        return rig.front->ready[1];
    }));
    const ComputerTexts thisPc = rig.ctrl->Computer(1);
    EXPECT_EQ(thisPc.system.rfind("Linux ", 0), 0u) << thisPc.system;
    EXPECT_NE(thisPc.processor.find("Unknown"), std::string::npos);
    EXPECT_EQ(rig.peer->Got().size(), 1u) << "this PC's session sends nothing";
}

TEST(ControlObject, RfoSessions) {
    Rig rig;
    rig.Start();
    ASSERT_TRUE(rig.peer->WaitCount(1));
    auto remote = rig.ctrl->StartRfo(0);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(rig.peer->WaitCount(2));
    EngineLinkValues v;
    // The begin message must carry the default settings: 16368 is moduleMessageSize 16380 less the
    // 12 header bytes, 8 is rfoWindow, and the last three bytes of params are compression level 7,
    // window bits 15 and memory level 9.
    v.maxFrame = 16368;
    v.window = 8;
    v.compressionMode = 2;
    const std::uint8_t params[4] = {4, 7, 15, 9};
    std::copy(std::begin(params), std::end(params), v.compression);
    EXPECT_EQ(rig.peer->Got()[1], FormatRfoBegin(v, remote->id));
    EXPECT_GE(remote->id, 2u);
    auto local = rig.ctrl->StartRfo(1);
    ASSERT_NE(local, nullptr);
    EXPECT_NE(local->id, remote->id);
    // Saved first because StopRfo takes the pointer itself by reference.
    const std::uint32_t id = remote->id;
    rig.ctrl->StopRfo(remote);
    ASSERT_TRUE(rig.peer->WaitCount(3));
    EXPECT_EQ(rig.peer->Got()[2], Words(0, 63, id));
    rig.ctrl->StopRfo(local);
    // Absence cannot be waited for, so a short pause gives a wrongly sent end message of the local
    // session time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.peer->Got().size(), 3u);
}

// All 20 sessions stay alive together, so an id handed out twice would shrink the set below 20.
TEST(ControlObject, SessionIdsAreSmallAndUnique) {
    Rig rig;
    rig.Start();
    std::vector<std::shared_ptr<SRfo>> live;
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 20; ++i) {
        live.push_back(rig.ctrl->StartRfo(1));
        ASSERT_NE(live.back(), nullptr);
        EXPECT_GE(live.back()->id, 2u);
        EXPECT_LT(live.back()->id, 100u);
        ids.insert(live.back()->id);
    }
    EXPECT_EQ(ids.size(), 20u);
    for (auto& s : live) rig.ctrl->StopRfo(s);
}

TEST(ControlObject, SftSessionsInAConference) {
    Rig rig(0);
    rig.ctrl->AddUser({{"u1", "Ann"}, {"u2", "Bob"}});
    rig.ctrl->SelectAttendee("u2", false);
    rig.Start();
    ASSERT_TRUE(rig.peer->WaitCount(1));
    auto sft = rig.ctrl->StartSft(true);
    ASSERT_NE(sft, nullptr);
    // The hello plus four messages from StartSft, whose order is checked below: code 10, the
    // selection, code 9, then the begin message.
    ASSERT_TRUE(rig.peer->WaitCount(5));
    auto got = rig.peer->Got();
    EXPECT_EQ(got[1], Words(10, 0, 0));
    // Code 8, the word 1, then a NUL-terminated user id. It names u2, the attendee that was
    // unticked, and not u1.
    Message selection = {8, 0, 0, 0, 1, 0, 0, 0, 'u', '2', 0};
    EXPECT_EQ(got[2], selection);
    EXPECT_EQ(got[3], Words(9, 0, 0));
    // The begin message ends with the direction word at offset 64, so its length is 64 + 4 = 68.
    ASSERT_EQ(got[4].size(), 68u);
    EXPECT_EQ(Head(got[4]), Words(4, 64, sft->id));
    EXPECT_EQ(GetU32(got[4], 64), 0u) << "the host sends";
    const std::uint32_t id = sft->id;
    // Two data packets of the user: one "HOST Accepted file".
    for (int i = 0; i < 2; ++i) {
        // The last argument is the sequence number, 0 and then 1, so that the engine accepts both
        // packets.
        Message m = BuildSftPacket({0, 0, kSftData, 0}, {}, static_cast<std::uint8_t>(i));
        PutU32(m, 4, SFT_DATA);
        PutU32(m, 8, id);
        rig.ctrl->OnPeerMessage("user", m);
    }
    ASSERT_TRUE(rig.peer->WaitCount(6));
    rig.ctrl->StopSft(sft);
    ASSERT_TRUE(rig.peer->WaitCount(7));
    got = rig.peer->Got();
    // Exactly one code 7 for two packets: a second one would take position 6, where the end
    // message is expected.
    EXPECT_EQ(got[5], Words(7, 0, 0));
    EXPECT_EQ(got[6], Words(5, 66, id));
}

TEST(ControlObject, SftSessionWhereTheHostReceives) {
    Rig rig(2);
    rig.ctrl->AddUser({{"u1", "Ann", false, false}});
    rig.Start();
    ASSERT_TRUE(rig.peer->WaitCount(1));
    auto sft = rig.ctrl->StartSft(false);
    ASSERT_NE(sft, nullptr);
    ASSERT_TRUE(rig.peer->WaitCount(2));
    auto got = rig.peer->Got();
    EXPECT_EQ(Head(got[1]), Words(4, 64, sft->id)) << "mode 2: no selection, no source node";
    EXPECT_EQ(GetU32(got[1], 64), 1u) << "the peer sends";
    // A kind 64 message from the user while the host receives must bring out {11, 60, 1}.
    rig.ctrl->OnPeerMessage("user", Words(0, 64, 1));
    ASSERT_TRUE(rig.peer->WaitCount(3));
    EXPECT_EQ(rig.peer->Got()[2], Words(11, 60, 1));
    const std::uint32_t id = sft->id;
    rig.ctrl->StopSft(sft);
    ASSERT_TRUE(rig.peer->WaitCount(4));
    // The end message has code 0 here, against 5 in the test above where the host sends.
    EXPECT_EQ(rig.peer->Got()[3], Words(0, 66, id));
}

// Each case is handed over with code 2, and the table holds the code it must leave with. Folder
// requests, empty files and packets with the flag byte set become 3; other file data stays 2. The
// confirm word inside the payload is rewritten to match SessionUsersMode, 1 or 0.
TEST(ControlObject, SendPacketRules) {
    Rig rig;
    rig.Start();
    ASSERT_TRUE(rig.peer->WaitCount(1));
    struct Case {
        const char* name;
        bool sessionUsers;
        std::function<Message()> make;
        std::uint32_t kind;
        std::uint32_t code;
        std::size_t confirmAt;  // 0: none
        std::uint32_t confirm;
    };
    auto createDir = [] {
        RfoRecord r;
        r.SetU32(kRfoTypeOffset, CREATE_DIR);
        r.SetText(rfo::kMkdirPath, 520, "C:\\x");
        return BuildRfoFrame({r.bytes.data(), rfo::kMkdirLength}, 0);
    };
    // Takes the size as two words, so that emptiness can be told from a zero low word: high 1, low
    // 0 is 4294967296 bytes.
    auto fileInfo = [](std::uint32_t high, std::uint32_t low) {
        SftFileRequest rq;
        rq.sourcePath = "C:\\a";
        rq.destPath = "C:\\b";
        PutU32(rq.sourceInfo, finfo::kSizeHigh, high);
        PutU32(rq.sourceInfo, finfo::kSizeLow, low);
        return BuildSftPacket({0, 0, kSftFileInfo, 0}, BuildSftFileInfo(rq), 0);
    };
    // Offsets into the whole message: where the payload starts plus the field's place in it.
    const std::size_t mkdirConfirm = kRfoPayloadOffset + rfo::kMkdirConfirm;
    const std::size_t fileConfirm = kSftPayloadOffset + sfi::kConfirm;
    const Case cases[] = {
        {"create folder, session users", true, createDir, RFO_DATA, 3, mkdirConfirm, 1},
        {"create folder, single user", false, createDir, RFO_DATA, 3, mkdirConfirm, 0},
        {"file information", true, [&] { return fileInfo(0, 5); }, SFT_DATA, 2, fileConfirm, 1},
        {"file information, single user", false, [&] { return fileInfo(0, 5); }, SFT_DATA, 2, fileConfirm, 0},
        {"empty file", true, [&] { return fileInfo(0, 0); }, SFT_DATA, 3, fileConfirm, 1},
        {"4 GiB file: low word 0, not empty", true, [&] { return fileInfo(1, 0); }, SFT_DATA, 2, fileConfirm, 1},
        {"flag byte set", true, [] { return BuildSftPacket({0, 0, kSftData, 1}, {}, 0); }, SFT_DATA, 3, 0, 0},
        {"plain data", true, [] { return BuildSftPacket({0, 0, kSftData, 0}, {}, 0); }, SFT_DATA, 2, 0, 0},
    };
    // Starts at 1 for the hello and grows before each wait. No other messages are expected
    // meanwhile, so the last one received belongs to the current case.
    std::size_t expected = 1;
    for (const auto& c : cases) {
        rig.front->sessionUsers = c.sessionUsers;
        ASSERT_TRUE(rig.ctrl->SendPacket(2, c.kind, 9, c.make())) << c.name;
        ASSERT_TRUE(rig.peer->WaitCount(++expected)) << c.name;
        const Message m = rig.peer->Got().back();
        EXPECT_EQ(GetU32(m, 0), c.code == 2 && c.kind == RFO_DATA ? 0u : c.code) << c.name;
        EXPECT_EQ(GetU32(m, 4), c.kind) << c.name;
        EXPECT_EQ(GetU32(m, 8), 9u) << c.name;
        if (c.confirmAt) {
            EXPECT_EQ(GetU32(m, c.confirmAt), c.confirm) << c.name;
        }
    }
    // An old-layout file information keeps its last word (keep-partial).
    std::vector<std::uint8_t> old(kSftOldFileInfoSize, 0);
    // 7 is neither of the values written as a confirm word, so finding it again proves the word
    // was left alone.
    PutU32(old, sfi::kOldKeepPartial, 7);
    ASSERT_TRUE(rig.ctrl->SendPacket(2, SFT_DATA, 9, BuildSftPacket({0, 0, kSftFileInfo, 0}, old, 0)));
    ASSERT_TRUE(rig.peer->WaitCount(++expected));
    EXPECT_EQ(GetU32(rig.peer->Got().back(), kSftPayloadOffset + sfi::kOldKeepPartial), 7u);
}

TEST(ControlObject, ReceivedMessages) {
    Rig rig;
    rig.Start();
    ASSERT_TRUE(rig.peer->WaitCount(1));
    // An unknown session: dropped without a text.
    Message unknown = BuildRfoFrame(std::vector<std::uint8_t>(28, 0), 0);
    PutU32(unknown, 4, RFO_DATA);
    PutU32(unknown, 8, 999);
    rig.ctrl->OnPeerMessage("user", unknown);
    auto rfo = rig.ctrl->StartRfo(0);
    auto sft = rig.ctrl->StartSft(true);
    ASSERT_TRUE(rfo && sft);
    // Frames come from the builders without kind and session id; these are filled in here, as the
    // carrier would do.
    auto send = [&](Message m, std::uint32_t kind, std::uint32_t id) {
        PutU32(m, 4, kind);
        PutU32(m, 8, id);
        rig.ctrl->OnPeerMessage("user", m);
    };
    Message badLength = BuildRfoFrame(std::vector<std::uint8_t>(28, 0), 0);
    // The length field now claims 5000 bytes while the frame carries 28.
    PutU32(badLength, 12, 5000);
    send(badLength, RFO_DATA, rfo->id);
    Message badCrc = BuildSftPacket({0, 0, kSftSignatures, 0}, std::vector<std::uint8_t>(8, 1), 0);
    // Flips one bit after the packet was built, so the contents and the checksum no longer agree.
    badCrc[16] ^= 1;
    send(badCrc, SFT_DATA, sft->id);
    // Sequence 0 is still accepted after the bad checksum, so a refused packet does not use up a
    // number. The next packet then says 50 where 1 is due.
    send(BuildSftPacket({0, 0, kSftSignatures, 0}, std::vector<std::uint8_t>(8, 1), 0), SFT_DATA, sft->id);
    send(BuildSftPacket({0, 0, kSftSignatures, 0}, std::vector<std::uint8_t>(8, 1), 50), SFT_DATA, sft->id);
    {
        // There is no wait before this check: the texts must have been shown by the time
        // OnPeerMessage returned.
        std::lock_guard lock(rig.front->mutex);
        EXPECT_EQ(rig.front->texts, (std::vector<std::string>{
                                        "Communications error encountered - bad length.",
                                        "Communications error encountered - bad crc.",
                                        "Communications error encountered - bad sequence."}));
    }
    EXPECT_EQ(CommErrorText(CommErrorOf(8, false)), "Communications error encountered - general failure.");
    EXPECT_EQ(CommErrorText(CommErrorOf(5, true)), "Communications error encountered - general failure.");
    // While ending, nothing is read.
    rig.ctrl->Cleanup();
    // The test's own reference keeps the session object alive after Cleanup, so its id can still
    // be read.
    send(badLength, RFO_DATA, rfo->id);
    std::lock_guard lock(rig.front->mutex);
    EXPECT_EQ(rig.front->texts.size(), 3u);
}

// Runs a full request and reply between two engines. Requests travel from the outbox through
// onMessage into the user's engine; the answers thread carries the replies back through
// OnPeerMessage. The local mutex guards the user's engine and session id, which both threads use.
TEST(ControlObject, OtherPcThroughAnAnsweringEngine) {
    Rig rig;
    // The user's side: an answering engine behind the scripted peer.
    RfoSlot user;
    auto userData = std::make_shared<platform::Semaphore>(0, INT_MAX);
    auto userReceive = std::make_shared<platform::Semaphore>(0, INT_MAX);
    std::uint32_t session = 0;
    std::mutex mutex;
    rig.peer = nullptr;
    // Built by hand instead of with Rig::Start, so that onMessage is in place before Startup sends
    // anything.
    rig.peer = std::make_unique<ScriptedPeer>(*rig.ctrl);
    rig.peer->onMessage = [&](const Message& m) {
        std::lock_guard lock(mutex);
        const std::uint32_t kind = GetU32(m, 4);
        if (kind == RFO_BEGIN) {
            EngineLinkValues v;
            // The answering engine takes its link values from the begin message, so both ends work
            // with the same frame size, window and compression.
            ASSERT_EQ(CheckRfoBegin(m, v), 0);
            RfoParams p;
            p.initiator = false;
            p.link = v;
            p.dataAvailable = userData;
            p.receive = userReceive;
            ASSERT_EQ(RfoBegin(user, p), 0);
            session = GetU32(m, 8);
        } else if (kind == RFO_DATA && user) {
            std::vector<Message> one{m};
            RfoPutDataList(user, std::move(one), "HOSTPC");
        }
    };
    rig.ctrl->Startup();
    std::atomic<bool> stop{false};
    std::thread answers([&] {
        while (!stop) {
            // The 10 ms limit lets the loop notice the stop flag when no frame is due.
            if (!userData->Wait(10)) continue;
            std::vector<Message> frames;
            {
                std::lock_guard lock(mutex);
                RfoGetDataList(user, frames, 64, nullptr);
            }
            for (auto& f : frames) {
                PutU32(f, 4, RFO_DATA);
                PutU32(f, 8, session);
                rig.ctrl->OnPeerMessage("USERPC", f);
            }
        }
    });
    rig.ctrl->GetSystemInfo(0);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(rig.front->mutex);
        return rig.front->ready[0];
    }));
    EXPECT_EQ(rig.ctrl->Computer(0).system.rfind("Linux ", 0), 0u);
    // The session is stopped once the reply is complete: RFO_END follows.
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& m : rig.peer->Got())
            if (GetU32(m, 4) == RFO_END && GetU32(m, 8) == session) return true;
        return false;
    }));
    // Joined before the mutex is taken below: the thread needs that mutex to finish its round, so
    // the opposite order could deadlock.
    stop = true;
    answers.join();
    std::lock_guard lock(mutex);
    RfoEnd(user);
}

TEST(ControlObject, CleanupWaitsForAStuckDialogWithABound) {
    Rig rig;
    rig.Start();
    auto stuck = rig.ctrl->RegisterDialogDone();  // never set
    auto session = rig.ctrl->StartRfo(1);
    ASSERT_NE(session, nullptr);
    std::atomic<bool> stop{false};
    // The dialog's thread keeps using its session after the clean-up.
    std::thread dialog([session, &stop] {
        while (!stop) {
            std::lock_guard own(session->hOwnRfo);
            RfoGetSysInfo(session->engine, true);  // ended or not, never freed under it
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    rig.ctrl->Cleanup();
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that Cleanup really waited for the event, close to its limit of about
    // 2.6 s. The upper bound is loose so that a slow machine still passes, yet it rules out an
    // endless wait.
    EXPECT_GE(took, std::chrono::milliseconds(2400));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(rig.ctrl->State(), 3);
    // Leaves the dialog about ten more rounds of 5 ms on the session after Cleanup has let it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    dialog.join();
}

}  // namespace
}  // namespace ftx
