#include "plugins/media/video/video_messages.h"

#include "platform/byte_io.h"

namespace video {

namespace {

constexpr PictureSize kQcif{176, 144};
constexpr PictureSize kCif{352, 288};

bool IsIgnoredType(std::uint8_t type) {
    switch (type) {
        case 5:
        case VIDEO_RECEIVE_STATE:  // only the relay reads it
        case 12:
        case 13:
        case 18:
        case 19:
            return true;
        default:
            return type >= kFirstUnknownType;
    }
}

std::int32_t ReadMode(platform::ByteReader& reader) {
    std::uint32_t raw = 0;
    reader.ReadU32(raw);
    return static_cast<std::int32_t>(raw);
}

}  // namespace

std::optional<PictureSize> PictureOfMode(std::int32_t mode) {
    if (mode == kModeQcif) return kQcif;
    if (mode == kModeCif) return kCif;
    return std::nullopt;
}

bool IsKnownMode(std::int32_t mode) { return mode == kModeQcif || mode == kModeCif; }

std::size_t RawPictureBytes(std::int32_t mode) {
    auto picture = PictureOfMode(mode);
    if (!picture) return 0;
    return static_cast<std::size_t>(picture->width) * picture->height * 3;
}

std::optional<VideoMessage> ReadVideoMessage(std::span<const std::uint8_t> body) {
    platform::ByteReader reader(body);
    VideoMessage message;
    if (!reader.ReadU8(message.type) || IsIgnoredType(message.type)) return std::nullopt;
    switch (message.type) {
        case VIDEO_DELTA_FRAME:
        case VIDEO_KEY_FRAME: {
            if (body.size() < kFrameHeaderSize) return std::nullopt;
            message.frame.type = message.type;
            reader.ReadU8(message.frame.flag);
            message.frame.mode = ReadMode(reader);
            message.frame.coded = body.subspan(kFrameHeaderSize);
            break;
        }
        case VIDEO_AUDIO:
        case VIDEO_AUDIO_FIRST:
            // Type byte, four reserved bytes and at least one byte of coded sound.
            if (body.size() < 6) return std::nullopt;
            message.audio = body;
            break;
        case VIDEO_IMAGE_SIZE:
            if (body.size() < kImageSizeBodySize) return std::nullopt;
            message.mode = ReadMode(reader);
            break;
        case VIDEO_MIC_STATE:
        case VIDEO_CAMERA_STATE:
        case VIDEO_BROADCAST_AUDIO: {
            std::uint8_t state = 0;
            if (!reader.ReadU8(state)) return std::nullopt;
            message.state = static_cast<std::int8_t>(state);
            break;
        }
        default:
            break;  // the type byte is all a receiver reads
    }
    return message;
}

std::vector<std::uint8_t> WriteFrame(std::uint8_t type, std::uint8_t flag, std::int32_t mode,
                                     std::span<const std::uint8_t> coded) {
    platform::ByteWriter writer;
    writer.PutU8(type);
    writer.PutU8(flag);
    writer.PutU32(static_cast<std::uint32_t>(mode));
    writer.PutBytes(coded);
    return writer.Take();
}

std::vector<std::uint8_t> WriteImageSize(std::int32_t mode) {
    platform::ByteWriter writer;
    writer.PutU8(VIDEO_IMAGE_SIZE);
    writer.PutU32(static_cast<std::uint32_t>(mode));
    return writer.Take();
}

std::vector<std::uint8_t> WriteState(std::uint8_t type, std::int8_t state) {
    platform::ByteWriter writer;
    writer.PutU8(type);
    writer.PutU8(static_cast<std::uint8_t>(state));
    return writer.Take();
}

std::vector<std::uint8_t> WriteSignal(std::uint8_t type) { return {type}; }

bool IsReplayedId(std::string_view userId) { return !userId.empty() && userId.back() == '*'; }

std::vector<std::uint8_t> WriteReceiveState(std::span<const ReportEntry> participants,
                                            bool noneWanted, bool hiddenWanted,
                                            std::uint8_t scope) {
    platform::ByteWriter ids;
    std::vector<std::uint8_t> wanted;
    for (const ReportEntry& entry : participants) {
        if (IsReplayedId(entry.userId)) continue;
        ids.PutBytes(entry.userId);
        ids.PutU8(0);
        wanted.push_back(!noneWanted && (!entry.hidden || hiddenWanted) ? 1 : 0);
    }
    platform::ByteWriter writer;
    writer.PutU8(VIDEO_RECEIVE_STATE);
    writer.PutU32(static_cast<std::uint32_t>(wanted.size()));
    writer.PutU8(scope);
    writer.PutU16(0);
    writer.PutBytes(ids.Bytes());
    writer.PutBytes(wanted);
    return writer.Take();
}

}  // namespace video
