/*
 * Reads a WAVE file in one forward pass and stops at the first data chunk, whose whole frames it
 * copies out. The fmt chunk has to come earlier, since its checked fields give the frame size used
 * to trim the samples. Other chunks are stepped over by their length.
 */
#include "platform/wav_file.h"

#include <string>

#include "platform/byte_io.h"

namespace platform {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::size_t kFormatMinimum = 16;
constexpr std::uint32_t kHighestRate = 384000;
constexpr std::uint16_t kMostChannels = 8;

// The fmt chunk's fields; false when they do not describe PCM we play.
bool ReadFormat(std::span<const std::uint8_t> body, PcmWave& wave) {
    ByteReader reader(body);
    std::uint16_t tag = 0, blockAlign = 0;
    std::uint32_t bytesPerSec = 0;
    reader.ReadU16(tag);
    reader.ReadU16(wave.channels);
    reader.ReadU32(wave.samplesPerSec);
    // Read only to move past the field; its value is not checked.
    reader.ReadU32(bytesPerSec);
    reader.ReadU16(blockAlign);
    reader.ReadU16(wave.bitsPerSample);
    if (!reader.Ok() || tag != kFormatPcm) return false;
    if (wave.channels == 0 || wave.channels > kMostChannels) return false;
    if (wave.bitsPerSample != 8 && wave.bitsPerSample != 16) return false;
    if (wave.samplesPerSec == 0 || wave.samplesPerSec > kHighestRate) return false;
    // For 16-bit stereo this is 2 * 16 / 8 = 4. The checks above keep it from being 0, which the
    // caller's division relies on.
    return blockAlign == wave.FrameBytes();
}

}  // namespace

std::optional<PcmWave> ReadPcmWave(std::span<const std::uint8_t> bytes) {
    ByteReader file(bytes);
    std::string riff, wave;
    std::uint32_t riffLength = 0;
    if (!file.ReadString(4, riff) || !file.ReadU32(riffLength) || !file.ReadString(4, wave) ||
        riff != "RIFF" || wave != "WAVE")
        return std::nullopt;
    // The chunks are read inside the RIFF length, which must fit the file.
    std::span<const std::uint8_t> chunks;
    // The length counts the four bytes of "WAVE" already read, so a smaller value would wrap
    // around in the subtraction.
    if (riffLength < 4 || !file.ReadBytes(riffLength - 4, chunks)) return std::nullopt;

    ByteReader reader(chunks);
    PcmWave result;
    bool haveFormat = false;
    while (reader.Remaining() >= 8) {
        std::string id;
        std::uint32_t length = 0;
        std::span<const std::uint8_t> body;
        reader.ReadString(4, id);
        reader.ReadU32(length);
        if (!reader.ReadBytes(length, body)) return std::nullopt;
        if (id == "fmt ") {
            // Bytes past the first 16 are ignored, and a later fmt chunk overwrites an earlier
            // one.
            if (length < kFormatMinimum || !ReadFormat(body, result)) return std::nullopt;
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return std::nullopt;
            // Rounds down: 10 bytes of 4-byte frames keep 8.
            const std::size_t whole = body.size() / result.FrameBytes() * result.FrameBytes();
            result.samples.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(whole));
            return result;
        }
        // Chunks are padded to an even length; the pad may be missing after the last one.
        std::span<const std::uint8_t> pad;
        if ((length & 1) && reader.Remaining() > 0) reader.ReadBytes(1, pad);
    }
    return std::nullopt;
}

}  // namespace platform
