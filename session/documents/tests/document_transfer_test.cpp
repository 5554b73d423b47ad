// Downloads and uploads between real files and a server end on a socket pair: chunks,
// progress, the final notice, cancelling, refusing a second transfer, and that a download
// that does not complete leaves the destination as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "session/documents/tests/document_test_support.h"

namespace {

using doctest::Body;
using doctest::Bytes;
using doctest::Frame;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class DocumentTransferTest : public doctest::DocumentFixture {
  public:
    void SetUp() override {
        DocumentFixture::SetUp();
        folder = fs::temp_directory_path() /
                 ("tandelo-docs-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        DocumentFixture::TearDown();
        fs::remove_all(folder);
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
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }
    // A chunk's bytes, inflated when the link compressed them.
    static Bytes ChunkBytes(const Frame& f) {
        Bytes body = f.body();
        if ((f.flags() & 0x0002) == 0) return body;
        Bytes plain(f.aux());
        uLongf length = plain.size();
        EXPECT_EQ(uncompress(plain.data(), &length, body.data(), body.size()), Z_OK);
        plain.resize(length);
        return plain;
    }
    static Bytes Pattern(std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>("tandelo "[i % 8]);
        return b;
    }
    static Bytes Noise(std::size_t n) {
        std::mt19937 random(7);
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    }

    fs::path folder;
};

TEST_F(DocumentTransferTest, ADownloadReplacesTheFileOnlyWhenItIsComplete) {
    const fs::path target = folder / "report.txt";
    WriteFile(target, Pattern(10));
    ASSERT_EQ(Copy("ConnectionPoint\\Public\\report.txt", target.string()), 0);
    auto read = Next();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->channel(), 6);
    EXPECT_EQ(
        read->body(),
        Body().Raw({0, 0, 0, 0, 0, 0, 1, 0}).Text("ConnectionPoint\\Public\\report.txt").bytes);

    const Bytes first = Noise(49'152), second = Pattern(77);
    Chunk(first);
    Chunk(second);
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ(ReadFile(target), Pattern(10));  // still the old file
    Reply(Body().U16(0).U32(0).U16(0).bytes);
    ASSERT_TRUE(sink.WaitFor(3));
    ASSERT_EQ(sink.Ids(), (std::vector<std::uint32_t>{1201, 1201, 1207}));
    EXPECT_EQ(sink.got[0].value, 49'152);
    EXPECT_EQ(sink.got[1].value, 77);
    EXPECT_EQ(sink.got[2].status, 0u);
    Bytes whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    EXPECT_EQ(ReadFile(target), whole);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"report.txt"});  // no temporary left

    // The transfer is over: a stray chunk and a second reply change nothing.
    Chunk(Pattern(5));
    Reply(Body().U16(0).U32(0).U16(0).bytes);
    EXPECT_FALSE(sink.WaitFor(4, 300ms));
    EXPECT_EQ(ReadFile(target), whole);
}

TEST_F(DocumentTransferTest, AFailedOrCancelledDownloadLeavesTheOldFile) {
    const fs::path target = folder / "keep.txt";
    WriteFile(target, Pattern(33));

    // The server reports an error after a chunk.
    ASSERT_EQ(Copy("ConnectionPoint\\Public\\gone.txt", target.string()), 0);
    ASSERT_TRUE(Next());
    Chunk(Pattern(1000));
    Reply(Body().U16(0).U32(2).U16(1).Text("ConnectionPoint\\Public\\gone.txt").bytes);
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ(sink.got[1].id, 1207u);
    EXPECT_EQ(sink.got[1].status, 2u);
    EXPECT_EQ(sink.got[1].String(0), "ConnectionPoint\\Public\\gone.txt");
    EXPECT_EQ(ReadFile(target), Pattern(33));

    // Cancelled half-way: "Abort" goes out, the hook gets one 1207 with 995.
    ASSERT_EQ(Copy("ConnectionPoint\\Public\\big.bin", target.string()), 0);
    ASSERT_TRUE(Next());
    Chunk(Pattern(4000));
    ASSERT_TRUE(sink.WaitFor(3));
    ::CancelIo_(handle);
    auto abort = Next();
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->body(), Body().Raw({2, 0, 0, 0, 0, 0, 0, 0}).bytes);
    ASSERT_TRUE(sink.WaitFor(4));
    EXPECT_EQ(sink.got[3].id, 1207u);
    EXPECT_EQ(sink.got[3].status, 995u);
    // What the server still sends for the cancelled read is dropped.
    Chunk(Pattern(4000));
    Reply(Body().U16(0).U32(0).U16(0).bytes);
    EXPECT_FALSE(sink.WaitFor(5, 300ms));
    EXPECT_EQ(ReadFile(target), Pattern(33));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"keep.txt"});

    // With nothing running, CancelIo_ does nothing.
    ::CancelIo_(handle);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(DocumentTransferTest, ADestinationThatCannotBeMadeIsReportedWithTheStorePath) {
    struct Case {
        std::string destination;
        int error;
    };
    const Case cases[] = {
        {(folder / ".." / "escape.txt").string(), 123},
        {(folder / "bad\x01name").string(), 123},
        {(folder / "a\\b").string(), 123},
        {(folder / "missing" / "x.txt").string(), 2},
    };
    std::size_t notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(Copy("ConnectionPoint\\Public\\x.txt", c.destination), c.error);
        ASSERT_TRUE(sink.WaitFor(++notices));
        EXPECT_EQ(sink.got.back().id, 1207u);
        EXPECT_EQ(sink.got.back().status, static_cast<std::uint32_t>(c.error));
        EXPECT_EQ(sink.got.back().String(0), "ConnectionPoint\\Public\\x.txt");
    }
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(FolderNames().empty());
}

TEST_F(DocumentTransferTest, AnUploadGoesInChunksAndEndsWithAbort) {
    const fs::path source = folder / "up.txt";
    const Bytes data = Pattern(2 * 49'152 + 100);
    WriteFile(source, data);
    ASSERT_EQ(Copy(source.string(), "ConnectionPoint\\Public\\up.txt"), 0);

    auto write = Next();
    ASSERT_TRUE(write);
    EXPECT_EQ(write->channel(), 6);
    EXPECT_EQ(write->body(),
              Body().Raw({1, 0, 0, 0, 0, 0, 1, 0}).Text("ConnectionPoint\\Public\\up.txt").bytes);
    Bytes received;
    std::vector<std::size_t> sizes;
    std::optional<Frame> frame;
    while ((frame = Next()) && frame->id() == 0) {
        EXPECT_EQ(frame->channel(), 6);
        EXPECT_NE(frame->flags() & 0x0002, 0);  // compressed
        const Bytes chunk = ChunkBytes(*frame);
        sizes.push_back(chunk.size());
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{49'152, 49'152, 100}));
    EXPECT_EQ(received, data);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->id(), 4022);
    EXPECT_EQ(frame->body(), Body().Raw({2, 0, 0, 0, 0, 0, 0, 0}).bytes);

    // Every byte is out, but the upload is over only when the server has answered "Abort".
    ASSERT_TRUE(sink.WaitFor(3));
    EXPECT_FALSE(sink.WaitFor(4, 300ms));
    Reply(Body().U16(2).U32(0).U16(0).bytes);
    ASSERT_TRUE(sink.WaitFor(5));
    ASSERT_EQ(sink.Ids(), (std::vector<std::uint32_t>{1200, 1200, 1200, 1202, 1207}));
    EXPECT_EQ(sink.got[2].value, 100);
    EXPECT_EQ(sink.got[4].status, 0u);
    // The destination's folder is announced after the upload.
    auto announce = Next();
    ASSERT_TRUE(announce);
    EXPECT_EQ(announce->channel(), 16);
    EXPECT_EQ(announce->body(),
              Body().Raw({8, 0, 0, 0, 0, 0, 1, 0}).Text("ConnectionPoint\\Public").bytes);
}

TEST_F(DocumentTransferTest, AnEmptyUploadAndAMissingSource) {
    const fs::path empty = folder / "empty.txt";
    WriteFile(empty, {});
    ASSERT_EQ(Copy(empty.string(), "ConnectionPoint\\Public\\empty.txt", "quiet"), 0);
    auto write = Next();
    ASSERT_TRUE(write);
    EXPECT_EQ(write->op(), 1);
    auto abort = Next();
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->op(), 2);
    Reply(Body().U16(2).U32(0).U16(0).bytes);
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ(sink.got[1].id, 1207u);
    EXPECT_EQ(sink.got[1].status, 0u);

    // A source that cannot be read fails at once: no answer is awaited.
    const fs::path missing = folder / "missing.txt";
    ASSERT_EQ(Copy(missing.string(), "ConnectionPoint\\Public\\m.txt", "quiet"), 0);
    abort = Next();
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->op(), 2);
    ASSERT_TRUE(sink.WaitFor(3));
    EXPECT_EQ(sink.got[2].id, 1207u);
    EXPECT_EQ(sink.got[2].status, 2u);
    EXPECT_EQ(sink.got[2].String(0), missing.string());
    EXPECT_TRUE(Drain().empty());
}

// The upload stalls on a full socket; meanwhile a second transfer is refused, and CancelIo_
// ends the upload with one 1207 (995) and one "Abort".
TEST_F(DocumentTransferTest, CancellingAnUploadGivesOneNoticeAndOneAbort) {
    const fs::path source = folder / "big.bin";
    WriteFile(source, Noise(8u << 20));
    ASSERT_EQ(Copy(source.string(), "ConnectionPoint\\Public\\big.bin", "quiet"), 0);
    ASSERT_TRUE(Next());  // the "Write" request
    ASSERT_TRUE(Next());  // a first chunk

    EXPECT_EQ(Copy(source.string(), "ConnectionPoint\\Public\\again.bin"), netsession::kErrorBusy);
    EXPECT_EQ(Copy("ConnectionPoint\\Public\\x", (folder / "x").string()), netsession::kErrorBusy);

    auto cancelled = std::async(std::launch::async, [&] { ::CancelIo_(handle); });
    std::size_t aborts = 0, chunks = 0;
    for (const Frame& f : Drain(500)) {
        if (f.id() == 0) ++chunks;
        if (f.id() == 4022 && f.op() == 2) {
            ++aborts;
            // The cancel's "Abort" carries its status: the server drops what arrived.
            const Bytes body = f.body();
            ASSERT_GE(body.size(), 6u);
            EXPECT_EQ(body[2] | (body[3] << 8) | (body[4] << 16) | (body[5] << 24), 995);
        }
    }
    cancelled.get();
    EXPECT_LT(chunks, 8u * 1024 * 1024 / 49'152);
    EXPECT_EQ(aborts, 1u);
    const auto ended = [&] { return sink.Count(1207) > 0; };
    for (int i = 0; i < 500 && !ended(); ++i) std::this_thread::sleep_for(10ms);
    Reply(Body().U16(2).U32(0).U16(0).bytes);  // the server's answer to the cancel's "Abort"
    // The next transfer may start as soon as the cancel is reported.
    const fs::path small = folder / "small.txt";
    WriteFile(small, Pattern(10));
    EXPECT_EQ(Copy(small.string(), "ConnectionPoint\\Public\\small.txt", "quiet"), 0);
    std::optional<Frame> closing;
    while ((closing = Next()) && !(closing->id() == 4022 && closing->op() == 2)) {
    }
    ASSERT_TRUE(closing);
    Reply(Body().U16(2).U32(0).U16(0).bytes);
    for (int i = 0; i < 500 && sink.Count(1207) < 2; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sink.Count(1207), 2u);
    std::vector<std::uint32_t> statuses;
    for (const auto& n : sink.got) {
        if (n.id == 1207) statuses.push_back(n.status);
    }
    EXPECT_EQ(statuses, (std::vector<std::uint32_t>{995, 0}));
}

// The server refuses an upload after its last byte has gone out: a small file into a folder
// that went ends before the server's error to "Write" arrives, and must still report it. So
// must a file the server could not keep when the upload ended.
TEST_F(DocumentTransferTest, AnUploadIsReportedByTheServersVerdict) {
    const fs::path source = folder / "small.txt";
    WriteFile(source, Pattern(10));
    const std::string target = "ConnectionPoint\\Public\\gone\\small.txt";
    const auto uploadAll = [&] {
        ASSERT_EQ(Copy(source.string(), target, "quiet"), 0);
        std::vector<std::uint16_t> ops;
        for (std::optional<Frame> f; (f = Next());) {
            ops.push_back(f->id() == 0 ? 0xFFFF : f->op());
            if (f->id() == 4022 && f->op() == 2) break;
        }
        EXPECT_EQ(ops, (std::vector<std::uint16_t>{1, 0xFFFF, 2}));  // Write, the bytes, Abort
    };

    uploadAll();
    ASSERT_TRUE(sink.WaitFor(1));  // the progress notice
    EXPECT_FALSE(sink.WaitFor(2, 300ms));
    // The server's error to "Write", then its answer to "Abort": one 1207, with the error.
    Reply(Body().U16(1).U32(3).U16(1).Text(target).bytes);
    Reply(Body().U16(2).U32(0).U16(0).bytes);
    ASSERT_TRUE(sink.WaitFor(3));
    EXPECT_FALSE(sink.WaitFor(4, 300ms));
    ASSERT_EQ(sink.Ids(), (std::vector<std::uint32_t>{1200, 1207, 1202}));
    EXPECT_EQ(sink.got[1].status, 3u);
    EXPECT_EQ(sink.got[1].String(0), target);

    // The transfer is over: the next upload starts, and the server cannot keep it.
    for (int i = 0; i < 200 && Copy(source.string(), target, "quiet") == netsession::kErrorBusy; ++i)
        std::this_thread::sleep_for(10ms);
    std::vector<std::uint16_t> ops;
    for (std::optional<Frame> f; (f = Next());) {
        ops.push_back(f->id() == 0 ? 0xFFFF : f->op());
        if (f->id() == 4022 && f->op() == 2) break;
    }
    EXPECT_EQ(ops, (std::vector<std::uint16_t>{1, 0xFFFF, 2}));
    ASSERT_TRUE(sink.WaitFor(4));
    EXPECT_FALSE(sink.WaitFor(5, 300ms));
    Reply(Body().U16(2).U32(112).U16(1).Text(target).bytes);
    ASSERT_TRUE(sink.WaitFor(6));
    ASSERT_EQ(sink.Ids(), (std::vector<std::uint32_t>{1200, 1207, 1202, 1200, 1202, 1207}));
    EXPECT_EQ(sink.got[5].status, 112u);
    EXPECT_EQ(sink.got[5].String(0), source.string());

    // A verdict that never comes does not keep the connection: closing it ends the wait.
    uploadAll();
    ASSERT_TRUE(sink.WaitFor(7));
    const auto closing = std::chrono::steady_clock::now();
    Close();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
    Open();
}

}  // namespace
