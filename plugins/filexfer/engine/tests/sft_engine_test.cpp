#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "plugins/filexfer/engine/checksum.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/tests/faulty_file_ops.h"
#include "plugins/filexfer/engine/tests/sft_fixture.h"

namespace ftx {
namespace {

namespace fs = std::filesystem;
using testing::Message;
using testing::ReadAll;
using testing::SftRig;
using testing::WaitFor;
using testing::WriteFile;

std::string Random(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

std::uint32_t Type(const Message& m) { return GetU32(m, 12 + kSftTypeOffset); }
std::uint32_t Length(const Message& m) { return GetU32(m, 12); }

std::vector<Message> OfType(const std::vector<Message>& all, std::uint32_t type) {
    std::vector<Message> out;
    for (const auto& m : all)
        if (Type(m) == type) out.push_back(m);
    return out;
}

// Both here (false) and across the link (true); across, the host sends.
class SftOnBothSides : public ::testing::TestWithParam<bool> {
  protected:
    SftRig rig{GetParam()};
};

TEST_P(SftOnBothSides, EmptySourceGivesEmptyDestinationWithItsTimes) {
    WriteFile(rig.Root() / "src/empty.txt", "");
    const timespec times[2] = {{1100000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (rig.Root() / "src/empty.txt").c_str(), times, 0), 0);
    ::chmod((rig.Root() / "src/empty.txt").c_str(), 0444);
    fs::create_directories(rig.Root() / "dst");
    auto out = rig.Send(rig.Request("src\\empty.txt", "dst\\empty.txt", false));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(out.error, 0);
    struct stat st {};
    ASSERT_EQ(::stat((rig.Root() / "dst/empty.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only, as the source
    EXPECT_FALSE(fs::exists(rig.Root() / "dst/empty.SFT"));
}

TEST_P(SftOnBothSides, WholeFileArrivesThroughTheTemporaryName) {
    std::mt19937 rng(1);
    const std::string content = Random(rng, 1000);
    WriteFile(rig.Root() / "src/report.doc", content);
    WriteFile(rig.Root() / "dst/report.doc", "old and read-only");
    ::chmod((rig.Root() / "dst/report.doc").c_str(), 0444);
    auto out = rig.Send(rig.Request("src\\report.doc", "dst\\report.doc", false));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(out.tempPath, "C:\\dst\\report.SFT");
    EXPECT_EQ(ReadAll(rig.Root() / "dst/report.doc"), content);
    struct stat st {};
    ASSERT_EQ(::stat((rig.Root() / "dst/report.doc").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);  // the source's attributes: writable
    if (rig.Across()) {
        auto data = OfType(rig.Link()->Sent(0), kSftData);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(Length(data[0]), 1000u);
        EXPECT_EQ(data[0][12 + kSftFlagOffset], 1);
    }
}

TEST_P(SftOnBothSides, IdenticalOldCopySendsOnlyThePartialBlock) {
    std::mt19937 rng(2);
    const std::string content = Random(rng, 5000);
    WriteFile(rig.Root() / "src/same.bin", content);
    WriteFile(rig.Root() / "dst/same.bin", content);
    auto out = rig.Send(rig.Request("src\\same.bin", "dst\\same.bin", true));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/same.bin"), content);
    if (rig.Across()) {
        std::size_t bytes = 0;
        for (const auto& m : OfType(rig.Link()->Sent(0), kSftData)) bytes += Length(m);
        EXPECT_EQ(bytes, 392u);
    }
}

TEST_P(SftOnBothSides, EveryBlockFoundStillFinishes) {
    std::mt19937 rng(3);
    const std::string content = Random(rng, 4096);  // whole blocks only
    WriteFile(rig.Root() / "src/all.bin", content);
    WriteFile(rig.Root() / "dst/all.bin", Random(rng, 100) + content);
    auto out = rig.Send(rig.Request("src\\all.bin", "dst\\all.bin", true));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/all.bin"), content);
    if (rig.Across()) EXPECT_TRUE(OfType(rig.Link()->Sent(0), kSftData).empty());
}

TEST_P(SftOnBothSides, TakenTemporaryNameIsLeftAlone) {
    WriteFile(rig.Root() / "src/a.doc", "new");
    WriteFile(rig.Root() / "dst/a.SFT", "the user's own file");
    fs::create_symlink(rig.Root() / "victim", rig.Root() / "dst/a.1.SFT");
    auto out = rig.Send(rig.Request("src\\a.doc", "dst\\a.doc", false));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/a.doc"), "new");
    EXPECT_EQ(ReadAll(rig.Root() / "dst/a.SFT"), "the user's own file");
    EXPECT_FALSE(fs::exists(rig.Root() / "victim"));
    // A destination whose own name ends in .SFT is not truncated before it is scanned.
    WriteFile(rig.Root() / "src/b.SFT", std::string(3000, 'b'));
    WriteFile(rig.Root() / "dst/b.SFT", std::string(3000, 'b'));
    out = rig.Send(rig.Request("src\\b.SFT", "dst\\b.SFT", true));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/b.SFT"), std::string(3000, 'b'));
}

TEST_P(SftOnBothSides, RandomisedRoundTrips) {
    std::mt19937 rng(20261217);
    const std::size_t fixedSizes[] = {0, 1, 511, 512, 513, 1023, 1024, 1025, 65536, 3 << 20};
    for (int pair = 0; pair < 50; ++pair) {
        // One pair of 3 MiB; the rest small enough for a sanitizer build on a loaded machine.
        std::size_t size = pair < 10 ? fixedSizes[pair]
                                     : (rng() % 4 == 0 ? 512 * (rng() % 512) : rng() % 100000);
        const std::string source = Random(rng, size);
        std::string old;
        switch (pair % 5) {
            case 0:  // inserts
                old = source;
                for (int k = 0; k < 3 && !old.empty(); ++k)
                    old.insert(rng() % old.size(), Random(rng, 1 + rng() % 100));
                break;
            case 1:  // deletions
                old = source;
                for (int k = 0; k < 3 && old.size() > 200; ++k) old.erase(rng() % (old.size() - 100), 1 + rng() % 90);
                break;
            case 2:  // overwrites
                old = source;
                for (int k = 0; k < 5 && !old.empty(); ++k) old[rng() % old.size()] ^= 0x5A;
                break;
            case 3:
                old = Random(rng, rng() % (size + 1000));
                break;
            default:
                old = source;
        }
        const std::string name = "f" + std::to_string(pair);
        WriteFile(rig.Root() / "src" / name, source);
        for (bool delta : {false, true}) {
            WriteFile(rig.Root() / "dst" / name, old);
            auto out = rig.Send(rig.Request("src\\" + name, "dst\\" + name, delta));
            ASSERT_EQ(out.code, kSftFinished) << "pair " << pair << " size " << size << " delta " << delta;
            ASSERT_TRUE(ReadAll(rig.Root() / "dst" / name) == source)
                << "pair " << pair << " size " << size << " delta " << delta;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ThisPcAndAcross, SftOnBothSides, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Across" : "ThisPc"; });

TEST(SftAcross, HostReceivingWithDelta) {
    SftRig rig(true);
    std::mt19937 rng(4);
    const std::string content = Random(rng, 300000);
    std::string old = content;
    old.insert(1000, "inserted");
    WriteFile(rig.Root() / "user/x.bin", content);
    WriteFile(rig.Root() / "host/x.bin", old);
    auto out = rig.Send(rig.Request("user\\x.bin", "host\\x.bin", true, true));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(ReadAll(rig.Root() / "host/x.bin"), content);
    std::size_t data = 0;
    for (const auto& m : OfType(rig.Link()->Sent(1), kSftData)) data += Length(m);
    EXPECT_LE(data, 2048u);
}

TEST(SftAcross, ASourceShorterThanItsFileInformationIsNotSent) {
    // The peer's file information claims more bytes than the source here holds: the source
    // side refuses to open it rather than size its tables by the claim and read past the end.
    SftRig rig(true);
    WriteFile(rig.Root() / "user/x.bin", std::string(1000, 'x'));
    WriteFile(rig.Root() / "host/x.bin", "old");
    auto rq = rig.Request("user\\x.bin", "host\\x.bin", false, true);
    PutU32(rq.sourceInfo, finfo::kSizeLow, 1 << 20);
    auto out = rig.Send(rq);
    EXPECT_EQ(out.code, kSftOpenSourceFailed);
    EXPECT_EQ(ReadAll(rig.Root() / "host/x.bin"), "old");
}

TEST(SftAcross, DeltaWithSeveralSignatureAndBitmapPieces) {
    // The smallest packet that still carries a file information and a result.
    SftRig rig(true, nullptr, 1590);
    std::mt19937 rng(5);
    std::string content = Random(rng, 8 << 20);
    std::string old = content;
    for (int k = 0; k < 4; ++k) old[rng() % old.size()] ^= 1;
    WriteFile(rig.Root() / "src/big.bin", content);
    WriteFile(rig.Root() / "dst/big.bin", old);
    auto rq = rig.Request("src\\big.bin", "dst\\big.bin", true);
    auto out = rig.Send(rq, 120000);
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_TRUE(ReadAll(rig.Root() / "dst/big.bin") == content);
    EXPECT_GT(OfType(rig.Link()->Sent(0), kSftSignatures).size(), 10u);
    EXPECT_GE(OfType(rig.Link()->Sent(1), kSftBitmap).size(), 2u);
    EXPECT_GT(OfType(rig.Link()->Sent(1), kSftProgress).size(), 0u);
    for (int rc : rig.Link()->PutResults()) EXPECT_EQ(rc, 0);
}

TEST(SftAcross, EndOfFileHalfWayLeavesTheOldDestination) {
    for (bool keep : {false, true}) {
        SftRig rig(true);
        std::mt19937 rng(6);
        WriteFile(rig.Root() / "src/half.bin", Random(rng, 200000));
        WriteFile(rig.Root() / "dst/half.bin", "precious old bytes");
        // Only the first data packet gets through; then the host ends the file.
        std::atomic<int> passed = 0;
        rig.Link()->SetFilter([&](int from, Message& m) {
            if (from == 0 && Type(m) == kSftData && passed++ > 0) return false;
            return true;
        });
        auto rq = rig.Request("src\\half.bin", "dst\\half.bin", false);
        rq.keepPartial = keep;
        ASSERT_EQ(SftSendFile(rig.Host(), rq), 0);
        ASSERT_TRUE(WaitFor([&] { return passed > 1; }));
        rig.Link()->SetFilter(nullptr);
        // The next file makes the answering side close this one.
        WriteFile(rig.Root() / "src/next.txt", "n");
        auto out = rig.Send(rig.Request("src\\next.txt", "dst\\next.txt", false));
        EXPECT_EQ(out.code, kSftCancelled) << "the unfinished file, never Finished.";
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(rig.WaitResult().code, kSftFinished);
        EXPECT_EQ(ReadAll(rig.Root() / "dst/half.bin"), "precious old bytes");
        EXPECT_EQ(fs::exists(rig.Root() / "dst/half.SFT"), keep);
    }
}

TEST(SftAcross, EndingTheAnsweringSideHalfWay) {
    SftRig rig(true);
    fs::create_directories(rig.Root() / "dst");
    std::mt19937 rng(7);
    WriteFile(rig.Root() / "src/cut.bin", Random(rng, 500000));
    WriteFile(rig.Root() / "dst/cut.bin", "old");
    rig.Link()->SetFilter([](int from, Message& m) { return !(from == 0 && Type(m) == kSftData); });
    ASSERT_EQ(SftSendFile(rig.Host(), rig.Request("src\\cut.bin", "dst\\cut.bin", false)), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(rig.Root() / "dst/cut.SFT"); }));
    // The link's thread uses the instance; it stops before the instance ends.
    rig.Link()->Stop();
    EXPECT_EQ(SftEnd(rig.User()), 0);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/cut.bin"), "old");
    EXPECT_FALSE(fs::exists(rig.Root() / "dst/cut.SFT"));
}

TEST(SftAcross, RefusedFileTouchesNothing) {
    SftRig rig(true);
    WriteFile(rig.Root() / "src/no.txt", "data");
    WriteFile(rig.Root() / "dst/no.txt", "mine");
    rig.Link()->SetFilter([](int from, Message& m) {
        if (from == 0 && Type(m) == kSftFileInfo) PutU32(m, 12 + kSftWordAOffset, 28);
        return from != 0 || Type(m) != kSftData;
    });
    auto out = rig.Send(rig.Request("src\\no.txt", "dst\\no.txt", false));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_EQ(out.error, 28);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/no.txt"), "mine");
    EXPECT_FALSE(fs::exists(rig.Root() / "dst/no.SFT"));
}

TEST(SftAcross, RefusedPackets) {
    SftRig rig(true);
    std::mt19937 rng(8);
    const std::string content = Random(rng, 2000);  // blocks 0..3, the last 464 bytes
    WriteFile(rig.Root() / "src/r.bin", content);
    WriteFile(rig.Root() / "dst/r.bin", "old");
    rig.Link()->SetFilter([](int from, Message& m) { return !(from == 0 && Type(m) == kSftData); });
    ASSERT_EQ(SftSendFile(rig.Host(), rig.Request("src\\r.bin", "dst\\r.bin", false)), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(rig.Root() / "dst/r.SFT"); }));
    std::uint8_t seq = 100;
    auto put = [&](std::uint32_t type, std::size_t length) {
        std::vector<std::uint8_t> payload(length, 0xEE);
        std::vector<Message> one{BuildSftPacket({0, 0, type, 0}, payload, seq++)};
        return SftPutDataList(rig.User(), std::move(one), "HOSTNODE");
    };
    // Data is ignored until the receiving side has made its tables; the first refusal shows
    // that it has.
    EXPECT_TRUE(WaitFor([&] { return put(kSftData, 5 * 512) == 24; })) << "past the last block";
    EXPECT_EQ(put(kSftData, 1000), 24) << "not the run's real length";
    EXPECT_EQ(put(kSftData, 4 * 512), 24) << "the last block is shorter";
    EXPECT_EQ(put(kSftSignatures, 64), 24) << "a file without delta has no table";
    EXPECT_EQ(put(kSftData, 3 * 512 + 464), 0) << "the whole file in one run";
    EXPECT_TRUE(WaitFor([&] { return ReadAll(rig.Root() / "dst/r.bin").size() == 2000; }));
    EXPECT_EQ(ReadAll(rig.Root() / "dst/r.bin"), std::string(2000, '\xEE'));

    // A file information that puts neither end (or both) on the receiving side, with a size
    // of 2^60 bytes: refused, and nothing is opened or sized by it.
    for (bool bothHere : {false, true}) {
        auto rq = rig.Request("src\\r.bin", "dst\\n.bin", true);
        rq.sourceHere = !bothHere;  // as the sender sees it: "remote" is the receiver
        rq.destHere = !bothHere;
        PutU32(rq.sourceInfo, finfo::kSizeHigh, 1u << 28);
        std::vector<Message> one{BuildSftPacket({0, 0, kSftFileInfo, 0}, BuildSftFileInfo(rq), seq++)};
        EXPECT_EQ(SftPutDataList(rig.User(), std::move(one), "HOSTNODE"), 24);
    }
    EXPECT_FALSE(fs::exists(rig.Root() / "dst/n.bin"));
    EXPECT_FALSE(fs::exists(rig.Root() / "dst/n.SFT"));
}

TEST(SftAcross, ByteSumAloneDoesNotMakeAMatch) {
    SftRig rig(true);
    std::mt19937 rng(9);
    const std::string old = Random(rng, 4096);
    const std::string content = Random(rng, 4096);
    WriteFile(rig.Root() / "src/m.bin", content);
    WriteFile(rig.Root() / "dst/m.bin", old);
    // Block 3's entry gets the byte sum of an unrelated run of the old copy (its own CRC stays).
    const std::uint32_t forged = ByteSum({reinterpret_cast<const std::uint8_t*>(old.data()) + 700, 512});
    rig.Link()->SetFilter([&](int from, Message& m) {
        if (from == 0 && Type(m) == kSftSignatures) {
            PutU32(m, 38 + 3 * 8, forged);
            PutU32(m, 16, Crc32Update({m.data() + 38, m.size() - 38}));
        }
        return true;
    });
    auto out = rig.Send(rig.Request("src\\m.bin", "dst\\m.bin", true));
    EXPECT_EQ(out.code, kSftFinished);
    EXPECT_TRUE(ReadAll(rig.Root() / "dst/m.bin") == content);
    std::size_t data = 0;
    for (const auto& m : OfType(rig.Link()->Sent(0), kSftData)) data += Length(m);
    EXPECT_EQ(data, 4096u) << "no block claimed from the old copy";
}

TEST(SftAcross, OldLayoutFileInformation) {
    SftRig rig(true);
    WriteFile(rig.Root() / "src/o.txt", "old peer");
    auto rq = rig.Request("src\\o.txt", "dst\\o.txt", false);
    fs::create_directories(rig.Root() / "dst");
    // The file information in the previous release's 652 bytes.
    std::vector<std::uint8_t> info(kSftOldFileInfoSize, 0);
    PutText(info, sfi::kOldSourcePath, 260, rq.sourcePath);
    PutU32(info, sfi::kOldSourceRemote, 0);
    std::copy(rq.sourceInfo.begin(), rq.sourceInfo.end(), info.begin() + sfi::kOldSourceInfo);
    PutText(info, sfi::kOldDestPath, 260, rq.destPath);
    PutU32(info, sfi::kOldDestRemote, 1);
    PutU32(info, sfi::kOldInterval, 0);
    std::vector<Message> one{BuildSftPacket({0, 0, kSftFileInfo, 0}, info, 0)};
    rig.Link()->SetFilter([](int from, Message& m) { return true; });
    ASSERT_EQ(SftPutDataList(rig.User(), std::move(one), "HOSTNODE"), 0);
    EXPECT_TRUE(SftIsOldMode(rig.User()));
    std::vector<Message> data{BuildSftPacket({0, 0, kSftData, 1},
                                             {reinterpret_cast<const std::uint8_t*>("old peer"), 8}, 1)};
    ASSERT_EQ(SftPutDataList(rig.User(), std::move(data), "HOSTNODE"), 0);
    ASSERT_TRUE(WaitFor([&] { return !OfType(rig.Link()->Sent(1), kSftResult).empty(); }));
    auto results = OfType(rig.Link()->Sent(1), kSftResult);
    EXPECT_EQ(Length(results[0]), kSftOldResultSize);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/o.txt"), "old peer");
}

TEST(SftFileSystem, ErrorsLeaveTheOldDestination) {
    auto fake = std::make_shared<testing::FaultyFileOps>();
    SftRig rig(true, fake);
    WriteFile(rig.Root() / "src/e.txt", std::string(5000, 'n'));
    WriteFile(rig.Root() / "dst/e.txt", "old");
    fake->reserveError = ENOSPC;
    EXPECT_EQ(rig.Send(rig.Request("src\\e.txt", "dst\\e.txt", false)).code, kSftDiskFull);
    fake->reserveError = 0;
    fake->renameError = EIO;
    EXPECT_EQ(rig.Send(rig.Request("src\\e.txt", "dst\\e.txt", false)).code, kSftRenameFailed);
    fake->renameError = 0;
    EXPECT_EQ(ReadAll(rig.Root() / "dst/e.txt"), "old");
}

TEST(SftFileSystem, OnlyAFileThatReplacesAnotherWaitsForTheDisk) {
    // A new file is left to the system's write-back; one that takes an old file's place is on
    // the disk before it takes the name, so a crash never leaves less than the old file.
    auto fake = std::make_shared<testing::FaultyFileOps>();
    SftRig rig(true, fake);
    WriteFile(rig.Root() / "src/n.txt", "new contents");
    fs::create_directories(rig.Root() / "dst");
    EXPECT_EQ(rig.Send(rig.Request("src\\n.txt", "dst\\n.txt", false)).code, kSftFinished);
    EXPECT_EQ(fake->syncs.load(), 0);
    EXPECT_EQ(fake->folderSyncs.load(), 0);
    EXPECT_EQ(rig.Send(rig.Request("src\\n.txt", "dst\\n.txt", false)).code, kSftFinished);
    EXPECT_EQ(fake->syncs.load(), 1);
    EXPECT_EQ(fake->folderSyncs.load(), 1);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/n.txt"), "new contents");
}

TEST(SftAcross, FilesAroundOnePacketArriveWhole) {
    // 31 blocks fit one data packet of the standard size: such a file goes at once behind its
    // information, anything larger through the send worker, in runs of at most 31 blocks.
    SftRig rig(true);
    fs::create_directories(rig.Root() / "dst");
    std::mt19937 rng(7);
    for (const std::size_t size : {std::size_t{1}, std::size_t{512}, std::size_t{31 * 512}, std::size_t{31 * 512 + 1},
                                   std::size_t{16342}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        const std::string content = Random(rng, size);
        const std::string name = "s" + std::to_string(size) + ".bin";
        WriteFile(rig.Root() / "src" / name, content);
        const std::size_t before = OfType(rig.Link()->Sent(0), kSftData).size();
        EXPECT_EQ(rig.Send(rig.Request("src\\" + name, "dst\\" + name, false)).code, kSftFinished);
        EXPECT_EQ(ReadAll(rig.Root() / "dst" / name), content);
        const auto data = OfType(rig.Link()->Sent(0), kSftData);
        ASSERT_EQ(data.size() - before, (size + 31 * 512 - 1) / (31 * 512));
        for (std::size_t i = before; i < data.size(); ++i) {
            EXPECT_LE(Length(data[i]), 31u * 512u);
            EXPECT_EQ(data[i][12 + kSftFlagOffset], i + 1 == data.size() ? 1 : 0);
        }
    }
}

TEST(SftFileSystem, WithoutReservationTheClaimedSizeMustFitTheFreeSpace) {
    // A file system that cannot reserve space: the size in the peer's file information is
    // checked against the free space before it sizes anything.
    auto fake = std::make_shared<testing::FaultyFileOps>();
    SftRig rig(true, fake);
    fake->reserveError = EOPNOTSUPP;
    fake->freeBytes = 64 << 20;
    WriteFile(rig.Root() / "src/fits.txt", std::string(5000, 'f'));
    WriteFile(rig.Root() / "dst/fits.txt", "old");
    EXPECT_EQ(rig.Send(rig.Request("src\\fits.txt", "dst\\fits.txt", true)).code, kSftFinished);
    EXPECT_EQ(ReadAll(rig.Root() / "dst/fits.txt"), std::string(5000, 'f'));

    // 2^40 bytes claimed by the sender, with delta, over an existing old copy.
    WriteFile(rig.Root() / "dst/huge.bin", "old");
    auto rq = rig.Request("src\\fits.txt", "dst\\huge.bin", true);
    PutU32(rq.sourceInfo, finfo::kSizeHigh, 1u << 8);
    std::vector<Message> one{BuildSftPacket({0, 0, kSftFileInfo, 0}, BuildSftFileInfo(rq), 200)};
    EXPECT_EQ(SftPutDataList(rig.User(), std::move(one), "HOSTNODE"), 0);
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& m : OfType(rig.Link()->Sent(1), kSftResult))
            if (static_cast<std::int32_t>(GetU32(m, 12 + kSftWordAOffset)) == kSftDiskFull) return true;
        return false;
    }));
    EXPECT_EQ(ReadAll(rig.Root() / "dst/huge.bin"), "old");
    EXPECT_FALSE(fs::exists(rig.Root() / "dst/huge.SFT"));
}

TEST(SftFileSystem, FileTooLargeInAChildWithASizeLimit) {
    platform::testing::TempDir dir;
    WriteFile(dir.Path() / "src/big.bin", std::string(1 << 20, 'x'));
    WriteFile(dir.Path() / "dst/big.bin", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_FILEXFER_ROOT", dir.Path().c_str(), 1);
        testing::SftSide side;
        side.Begin(true, nullptr, 16368);
        SftFileRequest rq;
        rq.sourcePath = "C:\\src\\big.bin";
        rq.destPath = "C:\\dst\\big.bin";
        LocalFileInformation(*LocalFiles(), rq.sourcePath, rq.sourceInfo);
        SftSendFile(side.slot, rq);
        int code = -1;
        for (int i = 0; i < 2000 && code < 0; ++i) {
            if (side.receive->Wait(10)) {
                std::unique_ptr<SftMessage> m;
                SftGetMsg(side.slot, m);
                if (m && m->type == kSftResult) code = m->wordA;
            }
        }
        ::_exit(code < 0 ? 255 : code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kSftTooLarge);
    EXPECT_EQ(ReadAll(dir.Path() / "dst/big.bin"), "old");
}

TEST(SftFormulas, EstimateAndTableSize) {
    SftRates rates;  // 10, 20, 2
    struct Case {
        bool delta;
        std::uint64_t src, dst;
        bool srcHere, dstHere;
        double expected;
    };
    const Case cases[] = {
        {false, 1000, 0, true, true, 2},           // 1000 / 500
        {false, 1000, 0, true, false, 500},        // 1000 / 2
        {false, 1000, 0, false, false, 4},         // 1000 / 250
        {false, 0, 0, true, false, 0},
        // 1024 bytes, n = 1: signatures 102.4, table (8 + 8) / 2, bitmap 1 / 2,
        // scan 2048 / 20, data 512 / 2 halved again for equal sizes.
        {true, 1024, 1024, true, false, 102.4 + 8 + 0.5 + 102.4 + 128},
        {true, 1024, 0, true, false, 102.4 + 8 + 0.5 + 51.2 + 256},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(SftEstimateTime(c.delta, c.src, c.dst, c.srcHere, c.dstHere, rates), c.expected)
            << c.src << " " << c.delta;
    rates.transfer = 0;  // no division by zero
    EXPECT_EQ(SftEstimateTime(false, 1000, 0, true, false, rates), 0);

    const std::pair<std::uint64_t, std::uint32_t> sizes[] = {
        {0, 1021}, {255, 1021}, {256, 1021}, {300, 1187}, {1000, 3967}, {8191, 32719}, {10000, 39983},
    };
    for (auto [n, m] : sizes) {
        const std::uint32_t got = SftHashTableSize(n);
        EXPECT_EQ(got, m) << n;
        EXPECT_TRUE(got == 1021 || got % 4 == 3) << n;
    }
}

}  // namespace
}  // namespace ftx
