#include "session/reboot/reboot_store_request.h"

#include <string_view>

#include "platform/byte_io.h"
#include "platform/errors.h"

namespace netsession {
namespace {

bool Fits(std::string_view text, std::size_t max) {
    return text.size() <= max && text.find('\0') == std::string_view::npos;
}

bool ReadText(platform::ByteReader& reader, std::size_t max, std::string& text) {
    std::uint16_t length = 0;
    if (!reader.ReadU16(length) || length > max) return false;
    return reader.ReadString(length, text) && text.find('\0') == std::string::npos;
}

}  // namespace

std::vector<std::uint8_t> EncodeRebootStoreRequest(const RebootStoreRequest& request) {
    const std::pair<const std::string*, std::size_t> texts[] = {
        {&request.server, kRebootValueMax},
        {&request.port, kRebootValueMax},
        {&request.pcName, kRebootValueMax},
        {&request.helpAddress, kRebootHelpAddressMax}};
    platform::ByteWriter writer;
    writer.PutU8(kRebootStoreRequestKind);
    for (const auto& [text, max] : texts) {
        if (!Fits(*text, max)) return {};
        writer.PutU16(static_cast<std::uint16_t>(text->size()));
        writer.PutBytes(*text);
    }
    return writer.Take();
}

int DecodeRebootStoreRequest(std::span<const std::uint8_t> record, RebootStoreRequest& request) {
    platform::ByteReader reader(record);
    std::uint8_t kind = 0;
    RebootStoreRequest decoded;
    if (!reader.ReadU8(kind) || kind != kRebootStoreRequestKind ||
        !ReadText(reader, kRebootValueMax, decoded.server) ||
        !ReadText(reader, kRebootValueMax, decoded.port) ||
        !ReadText(reader, kRebootValueMax, decoded.pcName) ||
        !ReadText(reader, kRebootHelpAddressMax, decoded.helpAddress) || !reader.AtEnd()) {
        return platform::kErrorInvalidParameter;
    }
    request = std::move(decoded);
    return platform::kErrorSuccess;
}

std::vector<std::uint8_t> EncodeRebootStoreAnswer(std::uint32_t result) {
    platform::ByteWriter writer;
    writer.PutU32(result);
    return writer.Take();
}

bool DecodeRebootStoreAnswer(std::span<const std::uint8_t> record, std::uint32_t& result) {
    platform::ByteReader reader(record);
    return reader.ReadU32(result) && reader.AtEnd();
}

}  // namespace netsession
