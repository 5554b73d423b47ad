#include "plugins/recovery/store/stored_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/tests/temp_dir.h"

namespace recovery {
namespace {

using platform::testing::TempDir;

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void PutLe32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct Sample {
    const char* name;
    std::string bytes;
};

std::vector<Sample> Samples() {
    std::string big;
    big.reserve(5u << 20);
    std::mt19937 random(7);
    while (big.size() < (5u << 20)) {
        // Runs of text, repeats and noise, so that every block kind of the coder is used.
        big += "line " + std::to_string(big.size()) + " of a settings file\r\n";
        for (int i = 0; i < 200; ++i) big.push_back(static_cast<char>(random() & 0xFF));
        big.append(300, 'z');
    }
    big.resize(5u << 20);
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
    return {{"empty", ""}, {"short text", "[boot loader]\r\ntimeout=30\r\n"},
            {"every byte value", allBytes}, {"5 MiB", big}};
}

// gzip reads the stream once it is wrapped in a gzip header and trailer, since gzip's members
// are raw deflate streams.
TEST(StoredFile, AnotherInflaterReadsWhatWeStore) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        std::string stream;
        ASSERT_EQ(DeflateStoredFile(sample.bytes, stream), 0);

        std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
        member += stream;
        PutLe32(member, static_cast<std::uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(sample.bytes.data()),
                                  static_cast<uInt>(sample.bytes.size()))));
        PutLe32(member, static_cast<std::uint32_t>(sample.bytes.size()));
        TempDir dir;
        WriteBytes(dir / "stored.gz", member);
        const std::string command = "gzip -dc '" + (dir / "stored.gz").string() + "' > '" +
                                    (dir / "plain").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(ReadBytes(dir / "plain") == sample.bytes);

        std::string back;
        ASSERT_EQ(InflateStoredFile(stream, sample.bytes.size(), back), 0);
        EXPECT_TRUE(back == sample.bytes);
    }
}

// And we read a raw deflate stream that another compressor made: gzip's member without its
// 10-byte header (no name stored) and 8-byte trailer.
TEST(StoredFile, WeReadAnotherCompressorsStream) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        TempDir dir;
        WriteBytes(dir / "plain", sample.bytes);
        const std::string command = "gzip -6 -n -c '" + (dir / "plain").string() + "' > '" +
                                    (dir / "plain.gz").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string member = ReadBytes(dir / "plain.gz");
        ASSERT_GT(member.size(), 18u);
        ASSERT_EQ(static_cast<unsigned char>(member[3]), 0u) << "gzip stored a header field";
        const std::string stream = member.substr(10, member.size() - 18);
        std::string back;
        ASSERT_EQ(InflateStoredFile(stream, sample.bytes.size(), back), 0);
        EXPECT_TRUE(back == sample.bytes);
    }
}

TEST(StoredFile, DamagedStreamsAreRefused) {
    const std::string text = "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)\r\n";
    std::string stream;
    ASSERT_EQ(DeflateStoredFile(text, stream), 0);
    ASSERT_GT(stream.size(), 4u);

    std::string reservedBlock = stream;
    reservedBlock[0] = static_cast<char>(reservedBlock[0] | 0x06);  // block type 3 does not exist
    const struct {
        const char* name;
        std::string stream;
        std::uint64_t maxSize;
    } cases[] = {
        {"no bytes", "", 1000},
        {"last byte missing", stream.substr(0, stream.size() - 1), 1000},
        {"half the stream", stream.substr(0, stream.size() / 2), 1000},
        {"an extra byte after the end", stream + std::string(1, '\0'), 1000},
        {"a second stream after the end", stream + stream, 1000},
        {"a flipped block type", reservedBlock, 1000},
        {"more than the size bound", stream, text.size() - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "left over";
        EXPECT_EQ(InflateStoredFile(c.stream, c.maxSize, out), platform::kErrorInvalidData);
        EXPECT_TRUE(out.empty());
    }
    std::string out;
    EXPECT_EQ(InflateStoredFile(stream, text.size(), out), 0);
    EXPECT_EQ(out, text);
}

// Files deflated in the background come back as DeflateStoredFile makes them, whatever order
// they are taken in; jobs never taken do not hold up the end.
TEST(BackgroundDeflater, GivesEachFileItsOwnStreamInAnyOrder) {
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(std::string(static_cast<std::size_t>(i) * 7919, static_cast<char>('a' + i)) +
                        std::to_string(i));
    BackgroundDeflater deflater;
    std::vector<std::size_t> jobs;
    for (const auto& file : files) jobs.push_back(deflater.Add(file));
    for (std::size_t i = files.size(); i-- > 0;) {
        std::string stream, expected;
        ASSERT_EQ(deflater.Take(jobs[i], stream), 0);
        ASSERT_EQ(DeflateStoredFile(files[i], expected), 0);
        EXPECT_EQ(stream, expected) << i;
    }
    std::string none;
    EXPECT_NE(deflater.Take(jobs.size(), none), 0);
    BackgroundDeflater abandoned;
    for (const auto& file : files) abandoned.Add(file);
}

}  // namespace
}  // namespace recovery
