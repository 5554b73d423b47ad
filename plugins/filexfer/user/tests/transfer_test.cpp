// ftxuser with the host's real control object, joined message for message as netsession's
// send and dispatch threads join them, over real files: a tree to the user's PC and back,
// the replace prompt's answers, remote operations on the user's PC, and interrupted
// transfers that leave the old destination as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "plugins/filexfer/engine/drive_map.h"
#include "plugins/filexfer/engine/find_data.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/user/tests/user_rig.h"

namespace ftxuser {
namespace {

using namespace ftxuser::testing;
namespace fs = std::filesystem;
using ftx::GetU32;

class ModeFrontEnd : public ftx::FrontEnd {
  public:
    bool StartMain(platform::Event& ready, std::shared_ptr<platform::Event> done) override {
        ready.Set();
        done->Set();
        return true;
    }
    void ShowStatusText(const std::string&) override {}
    void ComputerReady(int, const ftx::ComputerTexts&) override {}
    bool SessionUsersMode() const override { return sessionUsers; }
    std::atomic<bool> sessionUsers{true};
};

struct Outcome {
    std::int32_t a = -1;
    std::int32_t b = -1;
};

// The host's control object and the user's, joined.
struct Pair : UserRig {
    Pair() : front(std::make_shared<ModeFrontEnd>()), host(std::make_shared<ftx::CFTClientCtrl>(0, front)) {
        hostPuller = std::make_unique<Puller>(*host);
        hostPuller->Forward([this](const Message& m) {
            // A budget of data packets, when set: the rest of the host's file data is lost.
            if (GetU32(m, 4) == ftx::SFT_DATA && GetU32(m, 33) == ftx::kSftData && dataBudget >= 0) {
                if (dataBudget == 0) return;
                --dataBudget;
            }
            user->OnPeerMessage("", m);
        });
        puller = std::make_unique<Puller>(*user);
        puller->Forward([this](const Message& m) { host->OnPeerMessage("USERPC", m); });
        user->Startup();
        host->Startup();
    }
    ~Pair() {
        host->Cleanup();
        user->Cleanup();
        hostPuller->Stop();
        puller->Stop();
    }

    int Send(const std::shared_ptr<ftx::SSft>& s, const std::string& source, bool sourceHere,
             const std::string& dest, bool delta = false, bool keepPartial = false,
             const std::string& listedAs = {}) {
        ftx::SftFileRequest rq;
        rq.sourcePath = source;
        rq.sourceHere = sourceHere;
        // The file's information as the listing gave it (another file's, to fake a stale one).
        ftx::LocalFileInformation(*ftx::LocalFiles(), listedAs.empty() ? source : listedAs, rq.sourceInfo);
        rq.destPath = dest;
        rq.destHere = !sourceHere;
        ftx::LocalFileInformation(*ftx::LocalFiles(), dest, rq.destInfo);
        rq.delta = delta;
        rq.keepPartial = keepPartial;
        std::lock_guard own(s->hOwnSft);
        return ftx::SftSendFile(s->engine, rq);
    }
    // The next result of the session, as the host's file manager reads it.
    Outcome Result(const std::shared_ptr<ftx::SSft>& s) {
        Outcome out;
        WaitFor([&] {
            std::unique_ptr<ftx::SftMessage> m;
            {
                std::lock_guard own(s->hOwnSft);
                ftx::SftGetMsg(s->engine, m);
            }
            if (m && m->type == ftx::kSftResult) {
                out = {m->wordA, m->wordB};
                return true;
            }
            return false;
        }, std::chrono::seconds(60));
        return out;
    }

    std::shared_ptr<ModeFrontEnd> front;
    std::shared_ptr<ftx::CFTClientCtrl> host;
    std::unique_ptr<Puller> hostPuller;
    std::atomic<int> dataBudget{-1};
};

std::string Bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Modification times travel as FILETIME, in units of 100 ns.
std::int64_t FileTimeUnits(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
}

bool Transferred(const Outcome& o) { return o.a == ftx::kSftFinished && o.b == 0; }

TEST(Transfer, ATreeToTheUsersPcAndBack) {
    Pair pair;
    // The source tree on the host's side of the shared root.
    struct Item {
        std::string wire;  // below the source folder
        std::size_t size;
    };
    const std::vector<Item> items = {
        {"empty.bin", 0},          {"a 512.bin", 512},  {"b513.bin", 513},
        {"sub\\c\xE9l\xE8 bre.txt", 70000}, {"sub\\deep\\big.bin", 3 << 20},
        {"sub\\deep\\ro.txt", 100},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto local = ftx::WireToLocal("C:\\src\\" + items[i].wire);
        ASSERT_TRUE(local);
        WriteFile(*local, Bytes(items[i].size, static_cast<unsigned>(i)));
    }
    const auto ro = *ftx::WireToLocal("C:\\src\\sub\\deep\\ro.txt");
    ::chmod(ro.c_str(), 0444);
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(240);
    fs::last_write_time(*ftx::WireToLocal("C:\\src\\b513.bin"), when);
    fs::create_directories(pair.Root() / "home" / "in");
    pair.prompts->AddDestination(true, (pair.Root() / "home" / "in").string());

    // Host to user: the job's smart-transfer session, its folders, then each file.
    auto sft = pair.host->StartSft(true);
    ASSERT_NE(sft, nullptr);
    auto rfo = pair.host->StartRfo(0);
    ASSERT_NE(rfo, nullptr);
    std::mutex repliesMutex;
    std::vector<std::uint32_t> mkdirStatus;
    pair.host->SetRfoReplyHandler(rfo, [&](std::unique_ptr<ftx::RfoRecord> r) {
        std::lock_guard lock(repliesMutex);
        if (r->Type() == ftx::CREATE_DIR_RESP) mkdirStatus.push_back(r->Status());
    });
    for (const char* folder : {"\\tree", "\\tree\\sub", "\\tree\\sub\\deep"}) {
        std::lock_guard own(rfo->hOwnRfo);
        ASSERT_EQ(ftx::RfoCreateFolder(rfo->engine, folder, 0, false), 0);
    }
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(repliesMutex);
        return mkdirStatus.size() == 3;
    }));
    for (const auto& item : items) {
        ASSERT_EQ(pair.Send(sft, "C:\\src\\" + item.wire, true, "\\tree\\" + item.wire), 0);
        const Outcome o = pair.Result(sft);
        EXPECT_TRUE(Transferred(o)) << item.wire << " " << o.a << " " << o.b;
    }
    EXPECT_EQ(pair.prompts->Proposals().size(), 1u) << "one prompt for the folders and files";
    for (const auto& item : items) {
        const auto src = *ftx::WireToLocal("C:\\src\\" + item.wire);
        const auto dst = *ftx::WireToLocal("C:\\home\\in\\tree\\" + item.wire);
        EXPECT_EQ(ReadAll(dst), ReadAll(src)) << item.wire;
        EXPECT_EQ(FileTimeUnits(dst), FileTimeUnits(src)) << item.wire;
    }
    struct stat st {};
    ASSERT_EQ(::stat(ftx::WireToLocal("C:\\home\\in\\tree\\sub\\deep\\ro.txt")->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only is kept";
    pair.host->StopSft(sft);

    // The same files from the user's PC back to the host.
    fs::create_directories(pair.Root() / "back" / "sub" / "deep");
    auto back = pair.host->StartSft(false);
    ASSERT_NE(back, nullptr);
    for (const auto& item : items) {
        ASSERT_EQ(pair.Send(back, "C:\\home\\in\\tree\\" + item.wire, false, "C:\\back\\" + item.wire), 0);
        EXPECT_TRUE(Transferred(pair.Result(back))) << item.wire;
        EXPECT_EQ(ReadAll(*ftx::WireToLocal("C:\\back\\" + item.wire)),
                  ReadAll(*ftx::WireToLocal("C:\\src\\" + item.wire)));
    }
    // A listed file that is gone when the user's PC would read it: the host hears of it too.
    ASSERT_EQ(pair.Send(back, "C:\\home\\in\\tree\\missing.bin", false, "C:\\back\\missing.bin",
                        false, false, "C:\\src\\b513.bin"),
              0);
    const Outcome missing = pair.Result(back);
    EXPECT_NE(missing.a, -1) << "a failure is reported, not silence";
    EXPECT_FALSE(Transferred(missing)) << missing.a << " " << missing.b;
    pair.host->StopSft(back);
    pair.host->StopRfo(rfo);

    // What went out at the user's side: SFT_BEGIN answers, and {5, 66, 1} where it sent.
    const auto heads = pair.puller->Heads();
    EXPECT_EQ(heads.front(), Words(1, 60, 1));
    EXPECT_NE(std::find(heads.begin(), heads.end(), Words(11, 60, 1)), heads.end());
    const auto node = std::find(heads.begin(), heads.end(), Words(9, 0, 0));
    ASSERT_NE(node, heads.end());
    ASSERT_NE(node + 1, heads.end());
    EXPECT_EQ(*(node + 1), Words(0, 64, 1));
    EXPECT_TRUE(WaitFor([&] {
        const auto h = pair.puller->Heads();
        return std::find(h.begin(), h.end(), Words(5, 66, 1)) != h.end();
    }));
}

TEST(Transfer, ReplacePromptAnswers) {
    Pair pair;
    const auto in = pair.Root() / "home" / "in";
    fs::create_directories(in);
    for (int i = 0; i < 6; ++i) {
        WriteFile(pair.Root() / "src" / ("f" + std::to_string(i)), "new " + std::to_string(i));
        WriteFile(in / ("f" + std::to_string(i)), "old " + std::to_string(i));
    }
    pair.prompts->AddDestination(true, in.string());
    pair.prompts->AddReplace(ReplaceAnswer::kYes);
    pair.prompts->AddReplace(ReplaceAnswer::kNo);
    pair.prompts->AddReplace(ReplaceAnswer::kYesToAll);
    auto sft = pair.host->StartSft(true);
    ASSERT_NE(sft, nullptr);
    std::vector<Outcome> outcomes;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(pair.Send(sft, "C:\\src\\f" + std::to_string(i), true, "\\f" + std::to_string(i)), 0);
        outcomes.push_back(pair.Result(sft));
    }
    EXPECT_TRUE(Transferred(outcomes[0]));
    EXPECT_EQ(outcomes[1].a, 1);
    EXPECT_EQ(outcomes[1].b, 28) << "No refuses only this file";
    EXPECT_TRUE(Transferred(outcomes[2]));
    EXPECT_TRUE(Transferred(outcomes[3])) << "Yes to All: no more questions";
    EXPECT_EQ(ReadAll(in / "f0"), "new 0");
    EXPECT_EQ(ReadAll(in / "f1"), "old 1");
    EXPECT_EQ(ReadAll(in / "f2"), "new 2");
    EXPECT_EQ(ReadAll(in / "f3"), "new 3");
    EXPECT_EQ(pair.prompts->ReplaceTexts().size(), 3u);
    EXPECT_EQ(pair.prompts->ReplaceTexts()[0],
              (in / "f0").string() + " already exists. \n\nDo you want to replace it?");
    // The refused file's result went out with code 6, the others with 11.
    std::vector<std::uint32_t> codes;
    for (const auto& m : pair.puller->Got())
        if (GetU32(m, 4) == ftx::SFT_DATA && GetU32(m, 33) == ftx::kSftResult) codes.push_back(GetU32(m, 0));
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{11, 6, 11, 11}));
    pair.host->StopSft(sft);

    // A new job asks again; Cancel refuses this file and the later ones.
    auto next = pair.host->StartSft(true);
    pair.prompts->AddDestination(true, in.string());
    pair.prompts->AddReplace(ReplaceAnswer::kCancel);
    ASSERT_EQ(pair.Send(next, "C:\\src\\f4", true, "\\f4"), 0);
    EXPECT_EQ(pair.Result(next).b, 28);
    ASSERT_EQ(pair.Send(next, "C:\\src\\f5", true, "\\f5"), 0);
    EXPECT_EQ(pair.Result(next).b, 28);
    EXPECT_EQ(ReadAll(in / "f4"), "old 4");
    EXPECT_EQ(ReadAll(in / "f5"), "old 5");
    EXPECT_EQ(pair.prompts->Proposals().size(), 2u);
    EXPECT_EQ(pair.prompts->ReplaceTexts().size(), 4u);
}

TEST(Transfer, AFileHeldBehindASlowAnswerArrivesWhole) {
    Pair pair;
    const auto in = pair.Root() / "home" / "in";
    fs::create_directories(in);
    const std::string content = Bytes(2 << 20, 7);
    WriteFile(pair.Root() / "src" / "slow.bin", content);
    pair.prompts->AddDestination(true, in.string(), 2000);
    auto sft = pair.host->StartSft(true);
    ASSERT_EQ(pair.Send(sft, "C:\\src\\slow.bin", true, "\\slow.bin"), 0);
    EXPECT_TRUE(Transferred(pair.Result(sft)));
    EXPECT_EQ(ReadAll(in / "slow.bin"), content);
}

TEST(Transfer, RemoteOperationsOnTheUsersPc) {
    Pair pair;
    WriteFile(pair.Root() / "docs" / "a.txt", "A");
    WriteFile(pair.Root() / "docs" / "tree" / "x" / "y.txt", "Y");
    const auto bin = pair.Root() / "bin";
    fs::create_directories(bin);
    const auto opened = pair.Root() / "opened.txt";
    WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    platform::testing::ScopedEnv pathEnv("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

    auto rfo = pair.host->StartRfo(0);
    ASSERT_NE(rfo, nullptr);
    std::mutex mutex;
    std::vector<std::unique_ptr<ftx::RfoRecord>> replies;
    pair.host->SetRfoReplyHandler(rfo, [&](std::unique_ptr<ftx::RfoRecord> r) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(r));
    });
    auto complete = [&](std::uint32_t type) {
        return WaitFor([&] {
            std::lock_guard lock(mutex);
            for (const auto& r : replies)
                if (r->Type() == type && r->Status() != ftx::kRfoMore) return true;
            return false;
        });
    };
    auto run = [&](auto call) {
        std::lock_guard own(rfo->hOwnRfo);
        return call();
    };
    ASSERT_EQ(run([&] { return ftx::RfoFindFiles(rfo->engine, "C:\\docs", 1, 1, 1, 0, false); }), 0);
    ASSERT_TRUE(complete(ftx::FIND_FILES_RESP));
    {
        std::lock_guard lock(mutex);
        std::string names;
        for (const auto& r : replies) {
            if (r->Type() != ftx::FIND_FILES_RESP) continue;
            const std::uint32_t count = r->U32(ftx::kRfoCountOffset);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string name;
                r->Text(ftx::kRfoDataOffset + i * ftx::kFindDataSize + ftx::find::kName, 260, name);
                names += name + ";";
            }
        }
        EXPECT_NE(names.find("a.txt;"), std::string::npos) << names;
        EXPECT_NE(names.find("tree;"), std::string::npos) << names;
    }
    ASSERT_EQ(run([&] { return ftx::RfoMove(rfo->engine, "C:\\docs\\a.txt", "C:\\docs\\b.txt", 0, false); }), 0);
    ASSERT_TRUE(complete(ftx::MOVE_FILEEX_RESP));
    EXPECT_TRUE(fs::exists(pair.Root() / "docs" / "b.txt"));
    ASSERT_EQ(run([&] { return ftx::RfoDelete(rfo->engine, "C:\\docs\\b.txt", 0, false); }), 0);
    ASSERT_TRUE(complete(ftx::DEL_FILE_RESP));
    EXPECT_FALSE(fs::exists(pair.Root() / "docs" / "b.txt"));
    EXPECT_TRUE(fs::exists(pair.Root() / ".local-share" / "Trash" / "files" / "b.txt")) << "deleted to the trash";
    ASSERT_EQ(run([&] { return ftx::RfoRemoveFolder(rfo->engine, "C:\\docs\\tree", false); }), 0);
    ASSERT_TRUE(complete(ftx::REMOVE_DIR_RESP));
    EXPECT_FALSE(fs::exists(pair.Root() / "docs" / "tree"));
    ASSERT_EQ(run([&] { return ftx::RfoLaunch(rfo->engine, "C:\\docs", false); }), 0);
    ASSERT_TRUE(complete(ftx::LAUNCH_FILE_RESP));
    ASSERT_TRUE(WaitFor([&] { return ReadAll(opened) == (pair.Root() / "docs").string(); }));
    pair.host->StopRfo(rfo);
}

TEST(Transfer, InterruptedTransfersKeepTheOldDestination) {
    Pair pair;
    const auto in = pair.Root() / "home" / "in";
    const std::string big = Bytes(24 << 20, 3);
    WriteFile(pair.Root() / "src" / "big.bin", big);
    WriteFile(in / "big.bin", "the old contents");
    pair.prompts->AddDestination(true, in.string());
    pair.prompts->AddReplace(ReplaceAnswer::kYes);
    pair.prompts->AddDestination(true, in.string());
    pair.prompts->AddReplace(ReplaceAnswer::kYes);
    for (bool keepPartial : {false, true}) {
        auto sft = pair.host->StartSft(true);
        ASSERT_NE(sft, nullptr);
        // Part of the file arrives, the rest is lost, and the host ends the job.
        pair.dataBudget = 40;
        ASSERT_EQ(pair.Send(sft, "C:\\src\\big.bin", true, "\\big.bin", false, keepPartial), 0);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(in / "big.SFT") && pair.dataBudget == 0; }));
        pair.host->StopSft(sft);
        ASSERT_TRUE(WaitFor([&] { return pair.user->SftCount() == 0; }));
        // The session's end removes the temporary file, unless the job keeps partial files.
        EXPECT_TRUE(WaitFor([&] { return fs::exists(in / "big.SFT") == keepPartial; })) << keepPartial;
        if (keepPartial) EXPECT_GT(fs::file_size(in / "big.SFT"), 0u);
        EXPECT_EQ(ReadAll(in / "big.bin"), "the old contents");
        fs::remove(in / "big.SFT");
    }
}

}  // namespace
}  // namespace ftxuser
