// What the server does with the messages of a connection: its own requests on channel 6
// (join, heartbeat, speed test, relay requests, session control, start and stop reports,
// audiences), and the relaying of slot data, peer messages and polls within a session.
#include <algorithm>
#include <random>

#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "session/wire/wire_header.h"
#include "testserver/server_impl.h"

namespace testserver {
namespace nl = netsession;
namespace {

// The size of Connection::info for an attendee in a session. Handlers index the list by InfoIndex,
// mostly without checking its size, so it must not get shorter while the connection is a member.
constexpr std::size_t kInfoStrings = 50;
constexpr std::size_t kJoinStrings = 20;
// The 20 join strings land in positions 30 to 49, which fills the record to its 50 strings.
// join[3] thus becomes info[33], the kRole entry.
constexpr std::size_t kJoinOffset = 30;
constexpr std::size_t kTimingTail = 40;
constexpr int kSpeedTestAnswers = 10;
constexpr std::uint16_t kFileTransferSlot = 7;  // the file-transfer plug-ins' slot

// Entries below kJoinOffset are filled in by the server in Join; kRole lies in the part copied
// from the client's own request.
enum InfoIndex : std::size_t {
    kUserId = 0,
    kSessionId = 1,
    kUid = 2,
    kQueue = 4,
    kWebBase = 17,
    kDisplayName = 25,
    kCipherSwitch = 28,
    kCipherKey = 29,
    kRole = 33,
};

// Ids that one attendee may send another on the control channels (0, and 8 which arrives as
// 0). Everything else there is the server's own and is never passed on from a peer.
bool PeerControlId(std::uint16_t id) {
    // OnFrame and RelayEnclosed both ask this, so direct and enclosed messages follow one list.
    // The ids with which the server reports members, 3000 and 3004, give false, so one attendee
    // cannot announce or remove another in the server's place.
    switch (id) {
        case 3002:  // welcome
        case 3003:
        case 3007:  // answer
        case 3009:  // feature switch
        case 3010:  // answer to a start request
        case 3011:  // start or stop by name
        case 3012:  // role hand-over or page
        case 3015:  // reboot request
            return true;
        default:
            return false;
    }
}

std::string RandomKey() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device device;
    std::string key;
    // Sixteen hex characters make a 16-byte key that is also plain text, so it can travel as one
    // of the strings of the session information.
    for (int i = 0; i < 16; ++i) key.push_back(kHex[device() % 16]);
    return key;
}

// A user id part without the separator of the "text:number:text" form.
std::string IdPart(const std::string& text) {
    std::string out;
    // Control characters are dropped as well. The cast matters for bytes of 0x80 and above, which
    // a signed char would make negative and so remove.
    for (char c : text)
        if (c != ':' && static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    // The limit counts bytes, and it applies after the dropped characters are gone.
    if (out.size() > 64) out.resize(64);
    return out;
}

void PatchConnection(Bytes& frame, std::uint16_t channel, std::uint16_t connection) {
    // Both fields are written low byte first, straight into the link header, so the frame must
    // hold at least a whole header. The connection field is overwritten whatever the sender put
    // there, which is how receivers learn the id the server knows it by.
    frame[nl::kLinkOffsetChannel] = static_cast<std::uint8_t>(channel & 0xFF);
    frame[nl::kLinkOffsetChannel + 1] = static_cast<std::uint8_t>(channel >> 8);
    frame[nl::kLinkOffsetConnection] = static_cast<std::uint8_t>(connection & 0xFF);
    frame[nl::kLinkOffsetConnection + 1] = static_cast<std::uint8_t>(connection >> 8);
}

// `count` NUL-terminated strings from `offset`, ending at or before `end`.
std::optional<std::vector<std::string>> ReadCStrings(std::span<const std::uint8_t> body,
                                                     std::size_t offset, std::size_t count,
                                                     std::size_t end) {
    // Checked before any iterator is formed, so that the search below stays inside the body.
    if (end > body.size() || offset > end) return std::nullopt;
    std::vector<std::string> out;
    std::size_t pos = offset;
    for (std::size_t i = 0; i < count; ++i) {
        const auto begin = body.begin() + static_cast<std::ptrdiff_t>(pos);
        const auto stop = body.begin() + static_cast<std::ptrdiff_t>(end);
        const auto nul = std::find(begin, stop, 0);
        // A string without its NUL before the end fails the whole read, and no partial list is
        // returned. This also stops a count that claims too much: with the bytes ab, NUL, cd, NUL
        // between 4 and 10, a count of 2 ends at 10, and a count of 3 finds nothing left and
        // fails.
        if (nul == stop) return std::nullopt;
        out.emplace_back(begin, nul);
        pos = static_cast<std::size_t>(nul - body.begin()) + 1;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Session bookkeeping

Session* Server::Impl::SessionOf(const Connection& connection) {
    // Null means the connection has not joined. The pointer stays valid while other sessions are
    // added, because a std::map does not move its elements.
    if (connection.sessionId.empty()) return nullptr;
    const auto it = sessions.find(connection.sessionId);
    return it == sessions.end() ? nullptr : &it->second;
}

Session& Server::Impl::GetSession(const std::string& id) {
    auto [it, created] = sessions.try_emplace(id);
    Session& session = it->second;
    // The key and its cipher are made once, when the first join names the session, and later
    // joiners get the same key. SessionControl switches cipherOn but leaves both alone.
    if (created) {
        session.id = id;
        session.key = options.cipherKey.empty() ? RandomKey() : options.cipherKey;
        session.cipher = std::make_unique<nl::CCast128>(session.key.data(),
                                                        static_cast<int>(session.key.size()));
        session.cipherOn = options.cipherAtJoin;
    }
    return session;
}

bool Server::Impl::IsHost(const Connection& connection) const {
    // The size test covers a connection outside a session, whose info is empty. The role read here
    // is the current one, which TransferControl can change, not the role it joined with.
    return connection.info.size() > kRole && connection.info[kRole] == "Host";
}

std::vector<Connection*> Server::Impl::Members(Session& session, bool hostsFirst) {
    // Ids whose connection is gone or now belongs to another session are skipped, so callers get
    // usable pointers in order of joining.
    std::vector<Connection*> out;
    for (std::uint16_t id : session.members)
        if (Connection* c = FindConnection(id); c && c->sessionId == session.id) out.push_back(c);
    // The stable partition keeps the order of joining within both groups: user 1, host 2, user 3,
    // host 4 become 2, 4, 1, 3.
    if (hostsFirst)
        std::stable_partition(out.begin(), out.end(), [&](Connection* c) { return IsHost(*c); });
    return out;
}

Connection* Server::Impl::MemberByUserId(Session& session, const std::string& userId) {
    // Reading info[kUserId] unchecked relies on Join filling info before it sets sessionId, since
    // Members goes by sessionId.
    for (Connection* c : Members(session, false))
        if (c->info[kUserId] == userId) return c;
    return nullptr;
}

std::vector<std::string> Server::Impl::RecordOf(const Connection& connection) const {
    // Works on a copy, so the connection's own info keeps the key.
    std::vector<std::string> record = connection.info;
    // The key text belongs to the session information of each attendee, not to the records
    // that everyone receives about the others.
    if (record.size() > kCipherKey) record[kCipherKey].clear();
    return record;
}

// ---------------------------------------------------------------------------------------------
// Frames from a connection

bool Server::Impl::OnFrame(Connection& connection, std::span<const std::uint8_t> frame) {
    // Any frame counts as a sign of life, even one that then fails to decode.
    connection.lastHeardMs = platform::SteadyMs();
    // The caller must pass at least a full link header; the length is not checked here.
    const std::span<const std::uint8_t, kLinkHeaderSize> header(frame.data(), kLinkHeaderSize);
    Session* session = SessionOf(connection);
    // Outside a session there is no key yet, so decoding gets a null cipher.
    const auto plain = DecodeMessage(header, frame.subspan(kLinkHeaderSize),
                                     session ? session->cipher.get() : nullptr, options.maxPayload);
    if (!plain) {
        platform::DebugLine("testserver: a message that does not decode");
        return false;
    }
    // Set after decoding succeeded: an enciphered message that decodes shows that the client has
    // the key. From then on the server may encipher what it sends to it.
    if (plain->header.flags & nl::kLinkEnciphered) connection.cipherProven = true;

    ReceivedMessage message;
    message.connection = connection.id;
    message.channel = plain->header.channel;
    message.messageId = plain->header.messageId;
    message.flags = plain->header.flags;
    message.aux = plain->header.aux;
    message.sender = plain->sender;
    message.body = plain->body;
    // Having no strings is no error at this point. hasStrings stays false, and the handlers that
    // need strings test it.
    if (auto strings =
            UnpackStrings(message.body, StringOffset(message.channel, message.messageId))) {
        message.strings = std::move(*strings);
        message.hasStrings = true;
    }
    // The frame is kept as received, because 4010 is relayed from it later.
    message.frame.assign(frame.begin(), frame.end());
    Log(message);

    const std::uint16_t channel = message.channel;
    // Comes before the session test, since a join arrives from a connection that has no session
    // yet. The result is returned at once because a goodbye may have ended the connection.
    if (channel == kServerChannel) return OnServerMessage(connection, message);
    if (channel > 16 || session == nullptr) return true;  // polls, batches: nothing to pass on
    const std::uint16_t from = connection.id;

    if (channel == 0 || channel == 8) {
        if (PeerControlId(message.messageId))
            Relay(connection, frame, channel, [&](const Connection&) { return true; });
        return true;
    }
    // Just slot data gets this far, so control messages and the server's own channel are not
    // recorded.
    RecordMessage(*session, *plain, frame);
    if (channel == 14) {
        // Polls: questions and the close go from a host to the users, answers to the hosts.
        const bool fromHost = IsHost(connection);
        const auto& leftOut = session->leftOut[14];
        // For a host's message the receivers are the users not left out of slot 14. For a user's
        // message they are the hosts, and the left-out list is not consulted.
        Relay(connection, frame, channel, [&](const Connection& to) {
            return IsHost(to) != fromHost && (fromHost ? !leftOut.count(to.info[kUserId]) : true);
        });
        return true;
    }
    const bool hostFileTransfer = channel == kFileTransferSlot && IsHost(connection);
    // The selection is noted before relaying, so a record that leaves a user out is itself already
    // withheld from that user, and the start of a new selection reaches those the last one
    // excluded.
    if (hostFileTransfer) NoteFileTransferSelection(*session, message.body);
    const auto& leftOut = session->leftOut[channel];
    Relay(connection, frame, channel, [&](const Connection& to) {
        if (to.id == from || leftOut.count(to.info[kUserId])) return false;
        return !(hostFileTransfer && session->fileTransferExcluded.count(to.info[kUserId]));
    });
    return true;
}

// The host's file-transfer plug-in starts a selection with {10, 0, 0}; a record of u32 8, a
// count and that many NUL-terminated user ids then names the users left out. Read as untrusted:
// a record that does not hold what it claims changes nothing.
void Server::Impl::NoteFileTransferSelection(Session& session, std::span<const std::uint8_t> body) {
    platform::ByteReader reader(body);
    std::uint32_t first = 0, second = 0, third = 0;
    if (!reader.ReadU32(first) || !reader.ReadU32(second)) return;
    // The start of a selection is exactly three 32-bit values, 12 bytes. It empties the list, so
    // everyone not on a later record gets the data.
    if (first == 10 && second == 0 && reader.ReadU32(third) && third == 0 && body.size() == 12) {
        session.fileTransferExcluded.clear();
        return;
    }
    // Both reads succeeded, so the body has at least 8 bytes and the subtraction cannot wrap. A
    // user id takes at least its NUL, so a count larger than the bytes left cannot be true.
    if (first != 8 || second > body.size() - 8) return;
    const auto users = ReadCStrings(body, 8, second, body.size());
    if (!users) return;
    // Ids are added to those already there, so a selection may name its excluded users over
    // several records.
    session.fileTransferExcluded.insert(users->begin(), users->end());
}

void Server::Impl::Relay(Connection& from, std::span<const std::uint8_t> frame,
                         std::uint16_t channel, const std::function<bool(const Connection&)>& to) {
    Session* session = SessionOf(from);
    if (session == nullptr) return;
    // One patched copy serves all receivers. Apart from the channel and the connection id the
    // frame goes out as it came, with its payload neither decoded nor coded again.
    Bytes copy(frame.begin(), frame.end());
    PatchConnection(copy, channel, from.id);
    for (Connection* member : Members(*session, false))
        if (member->id != from.id && to(*member)) Deliver(*member, copy);
}

// False makes the caller drop the sender and is kept for malformed messages. A request that is
// well formed but not allowed, or that comes outside a session, is ignored with true.
bool Server::Impl::OnServerMessage(Connection& connection, const ReceivedMessage& message) {
    Session* session = SessionOf(connection);
    switch (message.messageId) {
        case kIdGoodbye:
            // The connection must not be used after this call.
            DropConnection(connection.id, "it said goodbye");
            return true;
        // These need no answer; their effect is the lastHeardMs that OnFrame has already set.
        case 4002:  // heartbeat
        case kIdHello:
        case 3001:  // asks for nothing the server needs to answer
            return true;
        case 4003:
            Timing(connection, message, true);
            return true;
        case 3006:
            Timing(connection, message, false);
            return true;
        case 4023:
            for (int i = 0; i < kSpeedTestAnswers; ++i) {
                OutgoingMessage answer;
                answer.messageId = 4023;
                SendBuilt(connection, answer);
            }
            return true;
        case 4001:
            return RelayEnclosed(connection, message);
        case 4004:
            if (!message.hasStrings) return false;
            Join(connection, message);
            return true;
        case 4005:
            LeaveSession(connection, true);
            return true;
        case 4006:
            if (session == nullptr || !IsHost(connection) || !message.hasStrings) return true;
            // The member is looked up again for each id, because DropConnection changes the
            // session's member list. Ids that match nobody are skipped.
            for (const std::string& userId : message.strings)
                if (Connection* target = MemberByUserId(*session, userId))
                    DropConnection(target->id, "terminated by the host");
            return true;
        case 4008:
            return Permissions(connection, message);
        case 4010:
            // The received frame goes to the other members with its channel rewritten to 0, while
            // the message id stays 4010.
            if (session != nullptr && message.hasStrings)
                Relay(connection, message.frame, 0, [](const Connection&) { return true; });
            return true;
        case 4011:
            if (message.body.size() >= 2)
                connection.servedSlots.insert(
                    static_cast<std::uint16_t>(message.body[0] | (message.body[1] << 8)));
            return true;
        case 4012:
        case 4013:
            return Audience(connection, message);
        case 4014:
            SessionControl(connection, message);
            return true;
        case 4017:
            RecordingRequest(connection, message);
            return true;
        case 4018:
            PlaybackRequest(connection, message);
            return true;
        case 4022:
            Documents(connection, message);
            return true;
        case 2001:
        case 2002:
            // StartStopReport reads the first four bytes without checking, so the length is tested
            // here.
            if (message.body.size() < 4) return false;
            StartStopReport(connection, message);
            return true;
        // Plain data on the server's channel belongs to the document upload that a kDocWrite
        // opened.
        case 0:
            UploadChunk(connection, message);
            return true;
        default:
            return true;  // ids the server does not act on (support queues, 4015, ...)
    }
}

// ---------------------------------------------------------------------------------------------
// Join and leave

void Server::Impl::Join(Connection& connection, const ReceivedMessage& message) {
    // Takes at most 20 strings, and the resize pads a shorter list with empty ones, so join[0] to
    // join[3] exist whatever the client sent.
    std::vector<std::string> join(
        message.strings.begin(),
        message.strings.begin() +
            static_cast<std::ptrdiff_t>(std::min(message.strings.size(), kJoinStrings)));
    join.resize(kJoinStrings);
    const std::string webBase = "http://127.0.0.1:" + std::to_string(port) + "/dovx$/";
    // Refusal comes before LeaveSession, so a refused client that is already in a session stays in
    // it.
    if (refuseJoins) {
        OutgoingMessage page;
        page.channel = 8;
        page.messageId = 3012;
        page.body = PackStrings({"_top", webBase + "Error.asp?type=-1"});
        SendBuilt(connection, page);
        return;
    }
    // Leaving first keeps a connection that joins twice from being listed twice among the members.
    // It does little for a first join.
    LeaveSession(connection, true);

    Session& session = GetSession(join[0]);
    const std::string& uid = join[2];
    // The first host with a non-empty UID becomes the owner, and later hosts do not replace it.
    if (join[3] == "Host" && session.ownerUid.empty()) session.ownerUid = uid;

    std::vector<std::string> info(kInfoStrings);
    const std::string id = std::to_string(connection.id);
    // The connection id inside the user id keeps two attendees with the same UID apart. Connection
    // 7 with UID Ann becomes TU:7:Ann, and with nothing usable in the UID it becomes TU:7:guest.
    info[kUserId] = "TU:" + id + ":" + (IdPart(uid).empty() ? "guest" : IdPart(uid));
    info[kSessionId] = join[0];
    info[kUid] = uid;
    info[kQueue] = options.queueMode ? "QUEUE" : session.ownerUid;
    info[kWebBase] = webBase;
    info[kDisplayName] = uid.empty() ? "Attendee " + id : uid;
    info[kCipherSwitch] = session.cipherOn ? "Enable" : "Disable";
    info[kCipherKey] = session.key;
    // Fills positions 30 to 49 and with them the role, so the entries set above are not
    // overwritten.
    std::copy(join.begin(), join.end(), info.begin() + kJoinOffset);
    if (joinHook) {
        joinHook(info);
        // The hook may change the list in any way; this restores the 50 strings that the other
        // handlers count on.
        info.resize(kInfoStrings);
    }

    connection.info = std::move(info);
    // The role asked for is kept apart from info[kRole], so that someone who joined as host can
    // take the role back after giving it up.
    connection.joinRole = join[3];
    connection.sessionId = session.id;
    // The new session may have another key, so the client has to prove itself again with an
    // enciphered message before it is sent any.
    connection.cipherProven = false;
    session.members.push_back(connection.id);

    // The session information goes out in clear: the joiner learns the key from it.
    OutgoingMessage answer;
    answer.messageId = 4004;
    answer.body = PackStrings(connection.info);
    Deliver(connection, EncodeMessage(answer, Coding{options.scrambleOutgoing,
                                                     options.scrambleOutgoing, nullptr}));

    // The joiner is already a member, so it receives its own record too, with the hosts' records
    // ahead of the users'. These follow the session information and do not contain the key.
    for (Connection* member : Members(session, true)) {
        OutgoingMessage record;
        record.messageId = 3000;
        record.body = PackStrings(RecordOf(*member));
        SendBuilt(connection, record);
    }
    OutgoingMessage joined;
    joined.messageId = 3000;
    joined.body = PackStrings(RecordOf(connection));
    for (Connection* member : Members(session, false))
        if (member->id != connection.id) SendBuilt(*member, joined);
}

void Server::Impl::LeaveSession(Connection& connection, bool announce) {
    Session* session = SessionOf(connection);
    if (session != nullptr) {
        auto& members = session->members;
        // Removed before the announcement, so the leaver is not told of its own departure.
        members.erase(std::remove(members.begin(), members.end(), connection.id), members.end());
        if (announce) {
            OutgoingMessage removed;
            removed.messageId = 3004;
            // The record is built from connection.info, which is why the clearing at the end of
            // this method has to come after it.
            removed.body = PackStrings(RecordOf(connection));
            for (Connection* member : Members(*session, false)) SendBuilt(*member, removed);
        }
        // A recording ends with its owner, and also when the last member goes, since nobody would
        // be left to stop it.
        if (session->recording && (session->recording->owner == connection.id || members.empty()))
            FinishRecording(*session);
        // A hand-over that was waiting for this attendee lapses. The empty test protects the index
        // into info.
        if (!connection.info.empty() && session->handoverTo == connection.info[kUserId])
            session->handoverTo.clear();
    }
    // Runs with or without a session, so after this call the connection is ready for a new join.
    // An unfinished upload is not committed.
    connection.upload.reset();
    connection.sessionId.clear();
    connection.info.clear();
    connection.joinRole.clear();
}

// ---------------------------------------------------------------------------------------------
// Requests of the server's channel

bool Server::Impl::RelayEnclosed(Connection& from, const ReceivedMessage& message) {
    const std::span<const std::uint8_t> body(message.body);
    platform::ByteReader reader(body);
    std::uint16_t count = 0;
    std::uint16_t offset = 0;
    // The body is a count, the offset of the enclosed frame, the user ids from byte 4 up to that
    // offset, and then the frame.
    if (!reader.ReadU16(count) || !reader.ReadU16(offset)) return false;
    const auto users = ReadCStrings(body, 4, count, offset);
    // ReadCStrings has already refused an offset past the end of the body, so the subtraction
    // cannot wrap.
    if (!users || body.size() - offset < kLinkHeaderSize) return false;
    const auto enclosed = body.subspan(offset);
    if (!nl::HasLinkMagic(enclosed.data())) return false;
    const std::uint32_t length = nl::LinkHeaderLength(enclosed.data());
    // The length field counts the payload plus a fixed bias. A value below the bias is refused
    // before it is subtracted, and the enclosed bytes must be exactly one frame, with nothing
    // missing or following.
    if (length < nl::kLinkLengthBias ||
        enclosed.size() != kLinkHeaderSize + length - nl::kLinkLengthBias)
        return false;
    const nl::LINK_HEADER inner = ReadPlainHeader(
        std::span<const std::uint8_t, kLinkHeaderSize>(enclosed.data(), kLinkHeaderSize));
    Session* session = SessionOf(from);
    if (session == nullptr) return true;
    // Only what one attendee may send another is passed on.
    if (inner.channel > 16 || inner.channel == kServerChannel) return true;
    // The same rule as for direct messages: a 3004 wrapped in a 4001 goes nowhere, and the sender
    // is not dropped for it.
    if ((inner.channel == 0 || inner.channel == 8) && !PeerControlId(inner.messageId)) return true;

    Bytes frame(enclosed.begin(), enclosed.end());
    PatchConnection(frame, inner.channel, from.id);
    // Enciphered once for all receivers, after patching, so that the clear and the enciphered form
    // both carry the sender's connection id.
    const Bytes sealed = session->cipherOn ? EncipherFrame(frame, *session->cipher) : Bytes{};
    for (const std::string& userId : *users) {
        Connection* target = MemberByUserId(*session, userId);
        if (target == nullptr) continue;
        // A receiver that has not yet shown it holds the key gets the clear form even while the
        // cipher is on.
        Deliver(*target, session->cipherOn && target->cipherProven ? sealed : frame);
    }
    return true;
}

void Server::Impl::SessionControl(Connection& connection, const ReceivedMessage& message) {
    Session* session = SessionOf(connection);
    if (session == nullptr || !message.hasStrings) return;
    const std::string keyword = message.String(0);
    if (keyword == "Cipher") {
        if (!IsHost(connection)) return;  // only a host switches the session's cipher
        // Anything other than Enable turns the cipher off. The key stays, so it can be turned on
        // again without a new one.
        session->cipherOn = message.String(1) == "Enable";
        OutgoingMessage notice;
        notice.messageId = 4014;
        notice.body = PackStrings({"Cipher", session->cipherOn ? "Enable" : "Disable"});
        // Sent in clear: it is what tells each attendee to switch.
        const Bytes frame = EncodeMessage(
            notice, Coding{options.scrambleOutgoing, options.scrambleOutgoing, nullptr});
        for (Connection* member : Members(*session, false)) Deliver(*member, frame);
        return;
    }
    if (keyword == "TransferControl") {
        const std::string role = message.String(1);
        const std::string& self = connection.info[kUserId];
        if (role == "User") {
            const std::string target = message.String(2);
            // Just a host can name a successor, and it must be another member present now. If the
            // name does not fit, the sender still becomes a user. In the normal course host A
            // sends User with B's id, handoverTo becomes B, and B's own request for Host is then
            // granted.
            if (IsHost(connection) && target != self && MemberByUserId(*session, target))
                session->handoverTo = target;
        } else if (role == "Host") {
            // A user becomes a host only when a host handed the role over to it, or when it
            // joined as the host and takes the role back.
            if (!IsHost(connection) && session->handoverTo != self && connection.joinRole != "Host")
                return;
            // The hand-over is used up once taken, so it cannot grant the role a second time.
            if (session->handoverTo == self) session->handoverTo.clear();
        } else {
            return;
        }
        // Reached with User or Host alone, since other roles returned above. IsHost goes by the
        // new value from here on, and every member, the sender included, receives the changed
        // record.
        connection.info[kRole] = role;
        OutgoingMessage changed;
        changed.channel = 8;
        changed.messageId = 3001;
        changed.body = PackStrings(RecordOf(connection));
        for (Connection* member : Members(*session, false)) SendBuilt(*member, changed);
    }
}

bool Server::Impl::Audience(Connection& connection, const ReceivedMessage& message) {
    const std::span<const std::uint8_t> body(message.body);
    platform::ByteReader reader(body);
    std::uint16_t slot = 0;
    std::uint16_t count = 0;
    if (!reader.ReadU16(slot) || !reader.ReadU16(count)) return false;
    // The ids run from byte 4 to the end of the body; bytes after the last counted id are ignored.
    const auto users = ReadCStrings(body, 4, count, body.size());
    if (!users) return false;
    Session* session = SessionOf(connection);
    // A well-formed request for a slot above 16, or from outside a session, changes nothing and
    // keeps the connection.
    if (session == nullptr || slot > 16) return true;
    auto& leftOut = session->leftOut[slot];
    for (const std::string& user : *users) {
        // 4012 leaves users out of the slot and 4013 lets them back in. The set holds what later
        // relays and start or stop reports go by, and repeating a request has no further effect.
        if (message.messageId == 4012)
            leftOut.insert(user);
        else
            leftOut.erase(user);
    }
    return true;
}

bool Server::Impl::Permissions(Connection& connection, const ReceivedMessage& message) {
    // Count, the count again, row size, offset of the rows, the user ids, then one row per
    // user: 'x' for slots it does not touch, 1 to allow, 0 to forbid.
    const std::span<const std::uint8_t> body(message.body);
    platform::ByteReader reader(body);
    std::uint16_t count = 0, again = 0, rowSize = 0, rowsAt = 0;
    if (!reader.ReadU16(count) || !reader.ReadU16(again) || !reader.ReadU16(rowSize) ||
        !reader.ReadU16(rowsAt) || count != again || rowSize == 0)
        return false;
    const auto users = ReadCStrings(body, 8, count, rowsAt);
    // The cast makes the product a size_t; two 16-bit values would be multiplied as int, which
    // 65535 times 65535 overflows. The rows of all users must fit behind rowsAt.
    if (!users || rowsAt > body.size() ||
        static_cast<std::size_t>(count) * rowSize > body.size() - rowsAt)
        return false;
    Session* session = SessionOf(connection);
    if (session == nullptr) return true;
    for (std::size_t i = 0; i < count; ++i) {
        // Rows follow the order of the ids. With rowsAt 20 and rowSize 17 the second user's row
        // starts at 37, its byte for slot 3 is at 40, and two users need a body of at least 54
        // bytes.
        const std::uint8_t* row = body.data() + rowsAt + i * rowSize;
        // A shorter row leaves the remaining slots alone, and columns beyond slot 16 are ignored.
        for (std::uint16_t slot = 0; slot < std::min<std::uint16_t>(rowSize, 17); ++slot) {
            // This is the same set that Audience edits, so the latest request for a user and slot
            // wins. Values other than 0 and 1 change nothing.
            if (row[slot] == 0) session->leftOut[slot].insert((*users)[i]);
            if (row[slot] == 1) session->leftOut[slot].erase((*users)[i]);
        }
    }
    return true;
}

void Server::Impl::StartStopReport(Connection& connection, const ReceivedMessage& message) {
    Session* session = SessionOf(connection);
    // The caller has checked that four bytes are there. Both values are low byte first.
    const std::uint16_t slot = static_cast<std::uint16_t>(message.body[0] | (message.body[1] << 8));
    const std::uint16_t flag = static_cast<std::uint16_t>(message.body[2] | (message.body[3] << 8));
    if (session == nullptr || flag != 1) return;
    // A slot may be announced under another number. With the initial table, a report for slot 4
    // goes out as 03 00 01 00, that is slot 3 with flag 1, and the users left out of slot 3 do not
    // get it.
    const auto mapped = announcedSlots.find(slot);
    const std::uint16_t announced = mapped == announcedSlots.end() ? slot : mapped->second;
    OutgoingMessage report;
    // Start and stop share this path; keeping the id tells them apart, and the connection id tells
    // whose slot it is.
    report.messageId = message.messageId;
    report.connectionId = connection.id;
    report.body = {static_cast<std::uint8_t>(announced & 0xFF),
                   static_cast<std::uint8_t>(announced >> 8), 1, 0};
    const auto& leftOut = session->leftOut[announced];
    for (Connection* member : Members(*session, false))
        if (member->id != connection.id && !leftOut.count(member->info[kUserId]))
            SendBuilt(*member, report);
}

void Server::Impl::Timing(Connection& connection, const ReceivedMessage& message, bool speedProbe) {
    // Count, 1, tail size, tail offset, the strings, then the 40-byte tail.
    const std::span<const std::uint8_t> body(message.body);
    platform::ByteReader reader(body);
    std::uint16_t count = 0, one = 0, tailSize = 0, tailAt = 0;
    // The body size is compared with 40 before 40 is subtracted from it, so the last test cannot
    // wrap. In a body of 60 bytes the tail may start at 20 at the latest, which leaves room for
    // all its 40 bytes.
    if (!reader.ReadU16(count) || !reader.ReadU16(one) || !reader.ReadU16(tailSize) ||
        !reader.ReadU16(tailAt) || tailAt < 8 || body.size() < kTimingTail ||
        tailAt > body.size() - kTimingTail)
        return;
    const auto strings = ReadCStrings(body, 8, count, tailAt);
    if (!strings) return;
    if (speedProbe) {
        OutgoingMessage answer;
        answer.messageId = 3006;
        // The probe is echoed as it came, except that the server's time goes into bytes 16 to 23
        // of the tail, low byte first. The answer has id 3006 although the probe was a 4003.
        answer.body = message.body;
        const std::uint64_t now = platform::NowMs1601();
        for (int i = 0; i < 8; ++i)
            answer.body[tailAt + 16 + i] = static_cast<std::uint8_t>(now >> (8 * i));
        SendBuilt(connection, answer);
        return;
    }
    // A time probe between attendees: from its sender (string 0) to the attendee in string 1,
    // and the echo back to the sender.
    Session* session = SessionOf(connection);
    if (session == nullptr || strings->size() < 2) return;
    const std::string& self = connection.info[kUserId];
    // The strings stay the same both ways, so the sender decides the direction. With A and B in
    // them, a message from A goes to B, and B's echo, where string 0 is not B, goes back to A.
    Connection* target =
        MemberByUserId(*session, (*strings)[0] == self ? (*strings)[1] : (*strings)[0]);
    // A probe to someone who has left, or to the sender itself, is dropped without an answer.
    if (target == nullptr || target->id == connection.id) return;
    OutgoingMessage relayed;
    relayed.messageId = 3006;
    relayed.connectionId = connection.id;
    relayed.body = message.body;
    SendBuilt(*target, relayed);
}

}  // namespace testserver
