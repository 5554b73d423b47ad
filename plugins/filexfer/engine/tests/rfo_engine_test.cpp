#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "plugins/filexfer/engine/checksum.h"
#include "plugins/filexfer/engine/find_data.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/tests/rfo_fixture.h"

namespace ftx {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::RfoRig;
using testing::WaitFor;
using testing::WriteFile;

std::vector<FindEntry> Entries(const RfoRecord& r) {
    std::vector<FindEntry> out;
    for (std::uint32_t i = 0; i < r.U32(kRfoCountOffset); ++i)
        out.push_back(ReadFindData(std::span<const std::uint8_t>(r.bytes).subspan(
            kRfoDataOffset + i * kFindDataSize, kFindDataSize)));
    return out;
}

std::set<std::string> Names(const std::vector<RfoRecord>& replies) {
    std::set<std::string> names;
    for (const auto& r : replies) {
        auto e = Entries(r);
        // The last entry of each level names the searched folder itself.
        for (std::size_t i = 0; i < e.size(); ++i)
            if (!(r.Status() != kRfoMore && i + 1 == e.size())) names.insert(e[i].wirePath);
    }
    return names;
}

class RfoOnBothSides : public ::testing::TestWithParam<bool> {
  protected:
    RfoRig rig{GetParam()};
    bool L() { return rig.Local(); }
};

TEST_P(RfoOnBothSides, EmptyFolderGivesOneFinalReply) {
    fs::create_directories(rig.Root() / "empty");
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\empty", 1, 1, 1, 77, L()), 0);
    auto replies = rig.Replies(FIND_FILES_RESP);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Status(), kRfoComplete);
    EXPECT_EQ(replies[0].U32(kRfoLocalOffset), L() ? 1u : 0u);
    auto e = Entries(replies[0]);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].wirePath, "C:\\empty");
    EXPECT_EQ(e[0].reserved0, 1u);
    EXPECT_EQ(e[0].reserved1, 1u);
    EXPECT_EQ(replies[0].U32(kRfoValueOffset), 77u);
}

TEST_P(RfoOnBothSides, DepthsDecideWhatIsListed) {
    WriteFile(rig.Root() / "d/top.txt", "x");
    WriteFile(rig.Root() / "d/sub/inner.txt", "y");
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\d", 1, 1, 1, 0, L()), 0);
    EXPECT_EQ(Names(rig.Replies(FIND_FILES_RESP)),
              (std::set<std::string>{"C:\\d\\sub", "C:\\d\\top.txt"}));
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\d", 1, 0, 1, 0, L()), 0);
    EXPECT_EQ(Names(rig.Replies(FIND_FILES_RESP)), (std::set<std::string>{"C:\\d\\sub"}));
    // Depth 2 descends: the sub-folder's level ends with its own final reply.
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\d", 2, 2, 1, 0, L()), 0);
    auto deep = rig.Replies(FIND_FILES_RESP, 1);
    EXPECT_EQ(Names(deep),
              (std::set<std::string>{"C:\\d\\sub", "C:\\d\\top.txt", "C:\\d\\sub\\inner.txt"}));
}

TEST_P(RfoOnBothSides, LongListingIsPackedFiftyOneToAReply) {
    for (int i = 0; i < 120; ++i) WriteFile(rig.Root() / "many" / ("f" + std::to_string(i)), "");
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\many", 1, 1, 1, 0, L()), 0);
    auto replies = rig.Replies(FIND_FILES_RESP);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].U32(kRfoCountOffset), 51u);
    EXPECT_EQ(replies[0].Status(), kRfoMore);
    EXPECT_EQ(replies[1].U32(kRfoCountOffset), 51u);
    EXPECT_EQ(replies[1].Status(), kRfoMore);
    EXPECT_EQ(replies[2].U32(kRfoCountOffset), 19u);
    EXPECT_EQ(replies[2].Status(), kRfoComplete);
    EXPECT_EQ(Names(replies).size(), 120u);
}

TEST_P(RfoOnBothSides, MissingFolderGivesFailureThenComplete) {
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\nothere", 2, 1, 1, 0, L()), 0);
    auto replies = rig.Replies(FIND_FILES_RESP, 1);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Status(), kRfoFindFailed);
    EXPECT_EQ(replies[1].Status(), kRfoComplete);
    EXPECT_EQ(Entries(replies[1])[0].wirePath, "C:\\nothere");
    // A file in a folder's place fails the same way.
    WriteFile(rig.Root() / "plain", "x");
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\plain", 2, 1, 1, 0, L()), 0);
    EXPECT_EQ(rig.Replies(FIND_FILES_RESP, 1).at(0).Status(), kRfoFindFailed);
}

TEST_P(RfoOnBothSides, LinksAreListedNotFollowed) {
    WriteFile(rig.Root() / "t/real/in.txt", "x");
    fs::create_directory_symlink(rig.Root() / "t/real", rig.Root() / "t/alias");
    fs::create_directory_symlink(rig.Root() / "t", rig.Root() / "t/real/loop");
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\t", 10, 10, 1, 0, L()), 0);
    auto replies = rig.Replies(FIND_FILES_RESP, 1, 30000);
    EXPECT_EQ(Names(replies),
              (std::set<std::string>{"C:\\t\\alias", "C:\\t\\real", "C:\\t\\real\\in.txt",
                                     "C:\\t\\real\\loop"}));
}

TEST_P(RfoOnBothSides, NamesThatCannotTravelAreLeftOut) {
    WriteFile(rig.Root() / "n/\xE6\x97\xA5\xE6\x9C\xAC.txt", "x");  // 日本.txt
    WriteFile(rig.Root() / "n/caf\xC3\xA9.txt", "x");               // café.txt travels
    WriteFile(rig.Root() / "n/a:b", "x");
    std::string deep = "n";
    for (int i = 0; i < 5; ++i) deep += "/" + std::string(58, char('a' + i));
    WriteFile(rig.Root() / deep / "leaf.txt", "x");  // its wire path exceeds 259
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\n", 10, 10, 1, 0, L()), 0);
    const auto names = Names(rig.Replies(FIND_FILES_RESP, 4));
    EXPECT_TRUE(names.count("C:\\n\\caf\xE9.txt"));
    for (const auto& n : names) {
        EXPECT_EQ(n.find("leaf"), std::string::npos) << n;
        EXPECT_EQ(n.find(":b"), std::string::npos) << n;
        EXPECT_LE(n.size(), 259u);
    }
    EXPECT_EQ(names.size(), 5u);  // café.txt and the four folders whose paths still fit
}

TEST_P(RfoOnBothSides, FoldersMovesAndDeletes) {
    ASSERT_EQ(RfoCreateFolder(rig.Slot(), "C:\\made", 9, L()), 0);
    auto made = rig.Replies(CREATE_DIR_RESP);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Status(), kRfoComplete);
    EXPECT_TRUE(fs::is_directory(rig.Root() / "made"));
    auto fd = ReadFindData(std::span<const std::uint8_t>(made[0].bytes).subspan(rfo::kMkdirRespFind, kFindDataSize));
    EXPECT_EQ(fd.attributes & kAttrDirectory, kAttrDirectory);
    EXPECT_EQ(fd.wirePath, "C:\\made");
    EXPECT_EQ(made[0].U32(rfo::kMkdirRespValue), 9u);
    if (!L()) EXPECT_EQ(made[0].senderNode, "USERNODE");

    WriteFile(rig.Root() / "a.txt", "abc");
    WriteFile(rig.Root() / "b.txt", "old");
    ASSERT_EQ(RfoMove(rig.Slot(), "C:\\a.txt", "C:\\b.txt", 0, L()), 0);
    auto refused = rig.Replies(MOVE_FILEEX_RESP);
    EXPECT_EQ(refused.at(0).Status(), kRfoMoveFailed);
    EXPECT_EQ(ReadAll(rig.Root() / "b.txt"), "old");
    ASSERT_EQ(RfoMove(rig.Slot(), "C:\\a.txt", "C:\\c.txt", 0, L()), 0);
    auto moved = rig.Replies(MOVE_FILEEX_RESP);
    EXPECT_EQ(moved.at(0).Status(), kRfoComplete);
    EXPECT_EQ(ReadAll(rig.Root() / "c.txt"), "abc");
    auto mfd = ReadFindData(std::span<const std::uint8_t>(moved[0].bytes).subspan(rfo::kMoveRespFind, kFindDataSize));
    EXPECT_EQ(mfd.wirePath, "C:\\c.txt");
    EXPECT_EQ(mfd.size, 3u);
    ASSERT_EQ(RfoMove(rig.Slot(), "C:\\c.txt", "C:\\b.txt", 1, L()), 0);
    EXPECT_EQ(rig.Replies(MOVE_FILEEX_RESP).at(0).Status(), kRfoComplete);
    EXPECT_EQ(ReadAll(rig.Root() / "b.txt"), "abc");
    ASSERT_EQ(RfoMove(rig.Slot(), "C:\\b.txt", "C:\\d.txt", 4, L()), 0);
    auto delayed = rig.Replies(MOVE_FILEEX_RESP);
    EXPECT_EQ(delayed.at(0).Status(), kRfoMoveFailed);
    EXPECT_EQ(delayed.at(0).U32(kRfoErrorOffset), 50u);

    ASSERT_EQ(RfoDelete(rig.Slot(), "C:\\b.txt", 5, L()), 0);
    auto del = rig.Replies(DEL_FILE_RESP);
    EXPECT_EQ(del.at(0).Status(), kRfoComplete);
    EXPECT_EQ(del.at(0).U32(kRfoValueOffset), 5u);
    EXPECT_FALSE(fs::exists(rig.Root() / "b.txt"));
    const fs::path trash = rig.Root() / ".local-share/Trash";
    EXPECT_EQ(ReadAll(trash / "files/b.txt"), "abc");
    const std::string info = ReadAll(trash / "info/b.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + (rig.Root() / "b.txt").string()), std::string::npos);
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);
    // The same name again gets a free variant.
    WriteFile(rig.Root() / "b.txt", "second");
    ASSERT_EQ(RfoDelete(rig.Slot(), "C:\\b.txt", 0, L()), 0);
    EXPECT_EQ(rig.Replies(DEL_FILE_RESP).at(0).Status(), kRfoComplete);
    EXPECT_EQ(ReadAll(trash / "files/b.txt.2"), "second");
}

TEST_P(RfoOnBothSides, RemovingATreeTrashesItsFilesOnly) {
    WriteFile(rig.Root() / "tree/a.bin", std::string(1000, 'a'));
    WriteFile(rig.Root() / "tree/sub/b.bin", std::string(234, 'b'));
    WriteFile(rig.Root() / "tree/sub/ro.bin", std::string(6, 'r'));
    fs::permissions(rig.Root() / "tree/sub/ro.bin", fs::perms::owner_read);
    WriteFile(rig.Root() / "outside/keep.txt", "keep");
    fs::create_directory_symlink(rig.Root() / "outside", rig.Root() / "tree/sub/link");
    ASSERT_EQ(RfoRemoveFolder(rig.Slot(), "C:\\tree", L()), 0);
    auto replies = rig.Replies(REMOVE_DIR_RESP);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Status(), kRfoComplete);
    double bytes;
    const std::uint64_t raw = replies[0].U64At(rfo::kRmdirBytes);
    std::memcpy(&bytes, &raw, sizeof bytes);
    EXPECT_EQ(bytes, 1240.0);
    EXPECT_FALSE(fs::exists(rig.Root() / "tree"));
    EXPECT_EQ(ReadAll(rig.Root() / "outside/keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(rig.Root() / ".local-share/Trash/files/link"));
}

TEST_P(RfoOnBothSides, Drives) {
    std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_EQ(RfoGetDrives(rig.Slot(), all, "C:\\echo", 3, L()), 0);
    auto none = rig.Replies(GET_DRIVES_RESP);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].Status(), kRfoComplete);
    std::string echo;
    EXPECT_TRUE(none[0].Text(rfo::kDrvRespPath, 520, echo));
    EXPECT_EQ(echo, "C:\\echo");

    ASSERT_EQ(RfoGetDrives(rig.Slot(), "AB", "", 0, L()), 0);
    auto drives = rig.Replies(GET_DRIVES_RESP);
    ASSERT_EQ(drives.size(), 2u);  // C: (the served folder), then the final record
    const RfoRecord& c = drives[0];
    EXPECT_EQ(c.Status(), kRfoMore);
    EXPECT_EQ(c.bytes[rfo::kDrvNumber], 3);
    EXPECT_EQ(c.U32(rfo::kDrvType), 3u);
    std::string fsName, cur;
    EXPECT_TRUE(c.Text(rfo::kDrvFsName, 260, fsName));
    EXPECT_FALSE(fsName.empty());
    EXPECT_GT(c.U32(rfo::kDrvFreeClusters), 0u);
    EXPECT_GT(c.U32(rfo::kDrvTotalClusters), 0u);
    EXPECT_EQ(c.U32(rfo::kDrvMaxComponent), 255u);
    EXPECT_TRUE(c.Text(rfo::kDrvCurDir, 260, cur));
    EXPECT_EQ(cur, "C:\\");

    // SET_CUR_DIR is kept per instance; the process's folder stays where it was.
    fs::create_directories(rig.Root() / "cwd");
    const fs::path before = fs::current_path();
    RfoRecord rq;
    rq.SetU32(kRfoTypeOffset, SET_CUR_DIR);
    rq.SetText(rfo::kCurDirPath, 520, "C:\\cwd");
    rq.length = rfo::kCurDirLength;
    ASSERT_EQ(RfoRequest(rig.Slot(), rq, L()), 0);
    EXPECT_EQ(rig.Replies(SET_CUR_DIR_RESP).at(0).Status(), kRfoComplete);
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_EQ(RfoGetDrives(rig.Slot(), "AB", "", 0, L()), 0);
    EXPECT_TRUE(rig.Replies(GET_DRIVES_RESP).at(0).Text(rfo::kDrvCurDir, 260, cur));
    EXPECT_EQ(cur, "C:\\cwd");
    rq.SetText(rfo::kCurDirPath, 520, "C:\\missing");
    ASSERT_EQ(RfoRequest(rig.Slot(), rq, L()), 0);
    EXPECT_EQ(rig.Replies(SET_CUR_DIR_RESP).at(0).Status(), kRfoSetCurDirFailed);
}

TEST_P(RfoOnBothSides, SetFileInfoAppliesTimesAndReadOnly) {
    WriteFile(rig.Root() / "info.txt", "x");
    RfoRecord rq;
    rq.SetU32(kRfoTypeOffset, SET_FILE_INFO);
    rq.SetText(rfo::kInfoPath, 520, "C:\\info.txt");
    const std::uint64_t t = ToFileTime({1000000000, 0});  // 2001-09-09
    PutU64(rq.bytes, rfo::kInfoCreation, t);
    PutU64(rq.bytes, rfo::kInfoAccess, t + 10000000);
    PutU64(rq.bytes, rfo::kInfoWrite, t + 20000000);
    rq.SetU32(rfo::kInfoAttributes, kAttrReadOnly);
    rq.length = rfo::kInfoLength;
    ASSERT_EQ(RfoRequest(rig.Slot(), rq, L()), 0);
    EXPECT_EQ(rig.Replies(SET_FILE_INFO_RESP).at(0).Status(), kRfoComplete);
    struct stat st {};
    ASSERT_EQ(::stat((rig.Root() / "info.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000001);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000002);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    rq.SetU32(rfo::kInfoAttributes, kAttrNormal);
    ASSERT_EQ(RfoRequest(rig.Slot(), rq, L()), 0);
    EXPECT_EQ(rig.Replies(SET_FILE_INFO_RESP).at(0).Status(), kRfoComplete);
    ASSERT_EQ(::stat((rig.Root() / "info.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0200, 0200u);
}

TEST_P(RfoOnBothSides, LaunchRunsTheOpenerWithThePathAlone) {
    const fs::path bin = rig.Root() / "bin";
    const fs::path record = rig.Root() / "launched.txt";
    WriteFile(bin / "xdg-open",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() +
                  ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    platform::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    WriteFile(rig.Root() / "my doc; rm -rf.txt", "x");
    ASSERT_EQ(RfoLaunch(rig.Slot(), "C:\\my doc; rm -rf.txt", L()), 0);
    EXPECT_EQ(rig.Replies(LAUNCH_FILE_RESP).at(0).Status(), kRfoComplete);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }));
    EXPECT_EQ(ReadAll(record), "[" + (rig.Root() / "my doc; rm -rf.txt").string() + "]");
}

TEST_P(RfoOnBothSides, RequestWithUnterminatedPathIsRefused) {
    RfoRecord rq;
    rq.SetU32(kRfoTypeOffset, CREATE_DIR);
    std::fill_n(rq.bytes.begin() + rfo::kMkdirPath, 520, 'A');
    rq.length = rfo::kMkdirLength;
    ASSERT_EQ(RfoRequest(rig.Slot(), rq, L()), 0);
    auto r = rig.Replies(CREATE_DIR_RESP);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Status(), kRfoCreateDirFailed);
    EXPECT_EQ(r[0].U32(kRfoErrorOffset), 87u);
}

INSTANTIATE_TEST_SUITE_P(ThisPcAndAcross, RfoOnBothSides, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Across" : "ThisPc"; });

TEST(RfoAcrossLink, RefusedCreateFolderAnswersCancelled) {
    RfoRig rig(true);
    RfoRecord rq;
    rq.SetU32(kRfoStatusOffset, kRfoCancelled);
    rq.SetU32(kRfoTypeOffset, CREATE_DIR);
    rq.SetText(rfo::kMkdirPath, 520, "C:\\refused");
    rq.length = rfo::kMkdirLength;
    ASSERT_EQ(RfoRequest(rig.Slot(), rq, false), 0);
    auto r = rig.Replies(CREATE_DIR_RESP);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Status(), kRfoCancelled);
    EXPECT_EQ(r[0].U32(kRfoErrorOffset), kRfoCancelled);
    EXPECT_FALSE(fs::exists(rig.Root() / "refused"));
}

TEST(RfoAcrossLink, RepliesThatBreakTheirFieldsAreDropped) {
    RfoRig rig(true);
    rig.Link()->SetFilter([](int from, testing::Message& m) {
        if (from == 1 && GetU32(m, kRfoPayloadOffset + kRfoTypeOffset) == FIND_FILES_RESP) {
            // Claim more entries than the record holds.
            PutU32(m, kRfoPayloadOffset + kRfoCountOffset, 1000);
            PutU32(m, 16, Crc32Update({m.data() + 25, m.size() - 25}));
        }
        return true;
    });
    fs::create_directories(rig.Root() / "x");
    ASSERT_EQ(RfoFindFiles(rig.Slot(), "C:\\x", 1, 1, 1, 0, false), 0);
    EXPECT_TRUE(rig.Replies(FIND_FILES_RESP, 0, 1500).empty());
}

TEST(RfoOldMode, GetDrivesOfTheOldLengthSwitchesTheInstance) {
    testing::RfoSide side;
    ASSERT_EQ(side.Begin(false), 0);
    RfoRecord rq;
    rq.SetU32(kRfoTypeOffset, GET_DRIVES);
    rq.SetText(rfo::kDrvSkip, 27, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    auto frame = BuildRfoFrame({rq.bytes.data(), 28 + 287}, 0);
    EXPECT_FALSE(RfoIsOldMode(side.slot));
    std::vector<std::vector<std::uint8_t>> in;
    in.push_back(frame);
    ASSERT_EQ(RfoPutDataList(side.slot, std::move(in), "old"), 0);
    EXPECT_TRUE(RfoIsOldMode(side.slot));
    ASSERT_TRUE(side.data->Wait(5000));  // the drives reply
    std::vector<std::vector<std::uint8_t>> out;
    RfoGetDataList(side.slot, out, 64, nullptr);
    ASSERT_EQ(RfoFindFiles(side.slot, "C:\\x", 1, 1, 1, 0, false), 0);
    ASSERT_TRUE(side.data->Wait(5000));
    RfoGetDataList(side.slot, out, 64, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(GetU32(out[0], 12), 300u);
    EXPECT_EQ(GetU32(out[0], kRfoPayloadOffset + 288), 1u);  // folder depth at the old offset
    // A path that does not fit the old field is refused, never cut.
    EXPECT_EQ(RfoFindFiles(side.slot, "C:\\" + std::string(300, 'p'), 1, 1, 1, 0, false), 7);
    RfoEnd(side.slot);
}

TEST(RfoLifetime, EndDuringLongWorkWaitsAndFreesNothingUnderIt) {
    platform::testing::TempDir dir;
    platform::testing::ScopedEnv test("TANDELO_TEST", "1");
    platform::testing::ScopedEnv root("TANDELO_FILEXFER_ROOT", dir.Path().string());
    for (int i = 0; i < 2000; ++i) WriteFile(dir.Path() / "big" / ("f" + std::to_string(i)), "");
    for (int round = 0; round < 2; ++round) {
        testing::RfoSide side;
        ASSERT_EQ(side.Begin(false, nullptr, 2), 0);
        // Two listings at once fill the window of 2 and wait for a pump that never comes.
        ASSERT_EQ(RfoFindFiles(side.slot, "C:\\big", 1, 1, 1, 0, false), 0);
        ASSERT_EQ(RfoFindFiles(side.slot, "C:\\big", 1, 1, 1, 0, true), 0);
        ASSERT_TRUE(side.data->Wait(10000));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RfoEnd(side.slot), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(side.slot, nullptr);
    }
}

}  // namespace
}  // namespace ftx
