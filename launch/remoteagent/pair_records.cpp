#include "launch/remoteagent/pair_records.h"

#include "platform/byte_io.h"
#include "platform/errors.h"

namespace remoteagent {

std::vector<std::uint8_t> EncodePairRecord(const PairRecord& record) {
    platform::ByteWriter writer;
    writer.PutU8(static_cast<std::uint8_t>(record.kind));
    switch (record.kind) {
        case PairKind::RebootValues:
            for (const std::string& value : record.values) {
                if (value.size() > kPairTextMax || value.find('\0') != std::string::npos) {
                    return {};
                }
                writer.PutU16(static_cast<std::uint16_t>(value.size()));
                writer.PutBytes(value);
            }
            break;
        case PairKind::Quit:
            break;
        case PairKind::OptionWrite:
            writer.PutU32(record.options.autoWait);
            writer.PutU32(record.options.disableInput);
            writer.PutU32(record.options.disableSaver);
            writer.PutU32(record.options.blankMonitor);
            break;
        case PairKind::OptionAnswer:
            writer.PutU32(record.result);
            break;
    }
    return writer.Take();
}

int DecodePairRecord(std::span<const std::uint8_t> bytes, PairRecord& record) {
    platform::ByteReader reader(bytes);
    std::uint8_t kind = 0;
    if (!reader.ReadU8(kind)) return platform::kErrorInvalidData;
    PairRecord decoded;
    decoded.kind = static_cast<PairKind>(kind);
    switch (decoded.kind) {
        case PairKind::RebootValues:
            for (std::string& value : decoded.values) {
                std::uint16_t length = 0;
                if (!reader.ReadU16(length) || length > kPairTextMax ||
                    !reader.ReadString(length, value) ||
                    value.find('\0') != std::string::npos) {
                    return platform::kErrorInvalidData;
                }
            }
            break;
        case PairKind::Quit:
            break;
        case PairKind::OptionWrite:
            reader.ReadU32(decoded.options.autoWait);
            reader.ReadU32(decoded.options.disableInput);
            reader.ReadU32(decoded.options.disableSaver);
            reader.ReadU32(decoded.options.blankMonitor);
            break;
        case PairKind::OptionAnswer:
            reader.ReadU32(decoded.result);
            break;
        default:
            return platform::kErrorInvalidData;
    }
    if (!reader.AtEnd()) return platform::kErrorInvalidData;
    record = std::move(decoded);
    return platform::kErrorSuccess;
}

}  // namespace remoteagent
