// The PCM WAVE reader on well-formed and hostile files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/wav_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string id;
    Bytes body;
    std::uint32_t claimed = 0xFFFFFFFF;  // the length field, when not the body's size
};

Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t bits, int blockAlign = -1) {
    platform::ByteWriter w;
    w.PutU16(tag);
    w.PutU16(channels);
    w.PutU32(rate);
    w.PutU32(rate * channels * bits / 8);
    w.PutU16(static_cast<std::uint16_t>(blockAlign >= 0 ? blockAlign : channels * bits / 8));
    w.PutU16(bits);
    return w.Take();
}

Bytes Riff(const std::vector<Chunk>& chunks, int riffDelta = 0) {
    platform::ByteWriter body;
    for (const Chunk& c : chunks) {
        body.PutBytes(std::string_view(c.id.data(), 4));
        body.PutU32(c.claimed != 0xFFFFFFFF ? c.claimed : static_cast<std::uint32_t>(c.body.size()));
        body.PutBytes(c.body);
        if (c.body.size() & 1) body.PutU8(0);
    }
    Bytes inner = body.Take();
    platform::ByteWriter file;
    file.PutBytes(std::string_view("RIFF"));
    file.PutU32(static_cast<std::uint32_t>(static_cast<int>(inner.size()) + 4 + riffDelta));
    file.PutBytes(std::string_view("WAVE"));
    file.PutBytes(inner);
    return file.Take();
}

TEST(WavFile, ReadsPcmAndKeepsWholeFramesOnly) {
    const Bytes samples = {1, 2, 3, 4, 5, 6, 7};  // 16-bit stereo: one whole frame and 3 bytes
    const Bytes file = Riff({{"LIST", {9, 9, 9}},  // an odd chunk before fmt, with its pad
                             {"fmt ", FormatBody(1, 2, 22050, 16)},
                             {"data", samples}});
    const auto wave = platform::ReadPcmWave(file);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->channels, 2);
    EXPECT_EQ(wave->samplesPerSec, 22050u);
    EXPECT_EQ(wave->bitsPerSample, 16);
    EXPECT_EQ(wave->samples, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(wave->Frames(), 1u);
}

TEST(WavFile, RefusesWhatIsNotPlainPcmOrRunsPastTheEnd) {
    const Bytes data = {0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes truncated = Riff({{"fmt ", FormatBody(1, 1, 8000, 16)}, {"data", data}});
    truncated.resize(truncated.size() - 2);
    const Case cases[] = {
        {"empty", {}},
        {"not RIFF", Bytes(44, 'x')},
        {"RIFF length past the end", Riff({{"fmt ", FormatBody(1, 1, 8000, 16)}, {"data", data}}, 10)},
        {"cut short", truncated},
        {"chunk length past the end",
         Riff({{"fmt ", FormatBody(1, 1, 8000, 16)}, {"data", data, 0xFFFFFFF0u}})},
        {"no format chunk", Riff({{"data", data}})},
        {"no data chunk", Riff({{"fmt ", FormatBody(1, 1, 8000, 16)}})},
        {"short format chunk", Riff({{"fmt ", Bytes(10, 1)}, {"data", data}})},
        {"ADPCM", Riff({{"fmt ", FormatBody(2, 1, 8000, 4)}, {"data", data}})},
        {"no channels", Riff({{"fmt ", FormatBody(1, 0, 8000, 16)}, {"data", data}})},
        {"24 bits", Riff({{"fmt ", FormatBody(1, 1, 8000, 24)}, {"data", data}})},
        {"rate 0", Riff({{"fmt ", FormatBody(1, 1, 0, 16)}, {"data", data}})},
        {"block alignment wrong", Riff({{"fmt ", FormatBody(1, 2, 8000, 16, 1)}, {"data", data}})},
    };
    for (const Case& c : cases) EXPECT_FALSE(platform::ReadPcmWave(c.file)) << c.what;
}

}  // namespace
