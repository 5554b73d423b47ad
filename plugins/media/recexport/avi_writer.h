// CAviWriter: the AVI file of one export, written through libavformat's AVI muxer (OpenDML
// past 1 GB). It writes into a temporary file beside the chosen name and renames it over that
// name when it closes, after the index, so the file is always a complete AVI of what was
// written; a write error removes the temporary instead and leaves an older file untouched.
//
// The owner makes it with the streams it wants, sets the video compression, and then writes
// frames and whole audio blocks from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/media/audio/wave_format.h"
#include "plugins/media/recexport/export_sink.h"

namespace recexport {

struct CompressionOptions {
    std::string handler = "MSVC";
    int keyFrameEvery = 500;
    int quality = 7000;  // 0 to 10,000
    std::string state;   // "key=value" options joined by ':'
};

class CAviWriter final : public ExportSink {
  public:
    enum Error { kNone = 0, kFileNotOpened = 1, kVideoStream = 2, kAudioStream = 5, kAudioFormat = 6 };

    // Opens the temporary beside path. An empty path writes into memory (Memory()).
    // video: the canvas size, or none; audio: the stream's format, or none.
    CAviWriter(std::filesystem::path path, int frameIntervalMs, std::optional<std::pair<int, int>> video,
               std::optional<audio::WaveFormat> audio);
    ~CAviWriter() override;
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    int ErrorCode() const { return error_; }
    // Opens the encoder of the options; needs the video stream. False when it cannot be made.
    bool SetCompression(const CompressionOptions& options);
    // Writes the file header once the streams are set; false on failure.
    bool Begin();

    bool HasVideo() const override;
    bool HasAudio() const override;
    bool WriteFrame(const BgrPicture& picture) override;
    bool WriteAudio(std::span<const std::uint8_t> bytes) override;
    std::uint64_t FramesTimeMs() const override;

    // Drains the encoder, writes the index and renames the temporary over the name. False (and
    // the temporary removed) when anything failed. Later calls do nothing.
    bool Close();
    // Removes the temporary without finishing the file.
    void Abandon();

    bool Failed() const { return failed_; }
    std::uint64_t FramesWritten() const { return frames_; }
    std::uint64_t AudioSamplesWritten() const { return samples_; }
    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    const std::vector<std::uint8_t>& Memory() const;

  private:
    struct State;
    bool Drain(bool flush);
    void Release();

    std::unique_ptr<State> state_;
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    int intervalMs_ = 0;
    int error_ = kNone;
    bool failed_ = false;
    bool begun_ = false;
    bool closed_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t samples_ = 0;
    int keyFrameEvery_ = 500;
    int quantiser_ = 0;
};

// Samples in one block of a format (PCM, mu-law, MS ADPCM); 0 for any other.
int SamplesPerBlock(const audio::WaveFormat& format);

}  // namespace recexport
