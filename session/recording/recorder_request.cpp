/*
 * Turns the caller's raw request into a copy with strings of its own, and turns that copy into the
 * body of a server recording request. Null texts become empty strings in the copy, except the
 * access list, whose absence is kept apart from an empty list because the body states it
 * separately.
 */
#include "session/recording/recorder_request.h"

#include "platform/byte_io.h"
#include "session/delivery/send_bodies.h"

namespace netsession {
namespace {

constexpr const char* kActive = "Active";
constexpr std::size_t kRecordingRequestPrefix = 6;

}  // namespace

RecordRequest RecordRequest::From(const _RECORD_PLAYBACK& request) {
    RecordRequest copy;
    copy.localFile = request.localFile != 0;
    copy.append = request.append != 0;
    copy.share = request.share != 0;
    copy.shareAlways = request.shareAlways != 0;
    for (std::size_t slot = 0; slot < copy.selected.size(); ++slot) {
        copy.notices[slot] = request.notices[slot] != 0;
        copy.selected[slot] = request.selected[slot] != 0;
    }
    // A null path and an empty one both count as no path.
    copy.hasPath = request.path != nullptr && request.path[0] != '\0';
    if (request.path != nullptr) copy.path = request.path;
    if (request.owner != nullptr) copy.owner = request.owner;
    if (request.accessList != nullptr) copy.accessList = std::string(request.accessList);
    if (request.title != nullptr) copy.title = request.title;
    return copy;
}

std::optional<std::vector<std::uint8_t>> BuildRecordingRequestBody(const RecordRequest& request) {
    std::vector<std::string> strings;
    strings.reserve(7 + kCallerHookCount);
    strings.emplace_back(request.accessList ? kActive : "");
    // Inverted, unlike its neighbours: the text is present when the recording is not to be
    // appended.
    strings.emplace_back(request.append ? "" : kActive);
    strings.emplace_back(request.share ? kActive : "");
    strings.emplace_back("");
    strings.push_back(request.owner);
    strings.push_back(request.title);
    strings.push_back(request.accessList.value_or(""));
    for (bool selected : request.selected) strings.emplace_back(selected ? kActive : "");
    // Leaves six bytes ahead of the strings, for the 16-bit and the 32-bit value filled in below.
    auto body = BuildStringsBody(strings, kRecordingRequestPrefix);
    if (!body) return std::nullopt;
    // The prefix: a 16-bit 0 and whether the server records.
    platform::ByteWriter prefix;
    prefix.PutU16(0);
    prefix.PutU32(request.localFile ? 0 : 1);
    std::copy(prefix.Bytes().begin(), prefix.Bytes().end(), body->begin());
    return body;
}

}  // namespace netsession
