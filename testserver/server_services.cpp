// The server's services behind message ids 4022 (document store), 4017 (recording on the
// server) and 4018 (playing a server recording back on channel 13).
#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "testserver/server_impl.h"
#include "testserver/store_path.h"

namespace testserver {
namespace nl = netsession;
namespace {

// Size past which PlaybackRequest sends the batch it has gathered, 1,048,576 bytes. Records are
// not split, so a single record larger than this still goes out whole in one longer message.
constexpr std::size_t kPlaybackBatch = 1u << 20;
constexpr std::uint16_t kRecorderStop = 1;  // 4017 value: stop the recorder
constexpr std::uint16_t kRecorderName = 4;  // 4017 value: the server recording's name
constexpr std::size_t kSelectedFirst = 7;   // recording request: strings 7-23, one per slot

// Turns a session id into a folder name of hex digits, so that characters such as a slash in the
// id cannot act on the path. The leading s keeps the name non-empty for an empty id. For example,
// A1 becomes s4131. The first 100 bytes count, which bounds the name at 201 characters.
std::string HexName(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "s";
    for (unsigned char c : text.substr(0, 100)) {
        // The loop variable is unsigned, so a byte of 0x80 or more gives an index from 8 to 15; as
        // a signed char it could give a negative one.
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// A 4017 from the server: the 16-bit value, four zero bytes, then the strings.
OutgoingMessage RecorderMessage(std::uint16_t value, const std::vector<std::string>& strings) {
    // The value goes low byte first, so a message with kRecorderName starts with 04 00 and the
    // four zeros.
    const std::uint8_t prefix[6] = {
        static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8), 0, 0, 0, 0};
    OutgoingMessage message;
    message.messageId = 4017;
    message.body = PackStrings(strings, prefix);
    return message;
}

}  // namespace

DocumentStore& Server::Impl::StoreOf(Session& session) {
    // The store is made on first use and owned by the session, so the returned reference holds as
    // long as the session keeps its store.
    if (!session.store)
        session.store =
            std::make_unique<DocumentStore>(dataFolder / "stores" / HexName(session.id));
    return *session.store;
}

// ---------------------------------------------------------------------------------------------
// Document store

void Server::Impl::Documents(Connection& connection, const ReceivedMessage& message) {
    Session* session = SessionOf(connection);
    if (session == nullptr) return;
    // A body that does not parse gets no answer. The check comes before StoreOf, so such a body
    // does not create a store either.
    const auto request = ParseDocumentMessage(message.body);
    if (!request) return;
    DocumentStore& store = StoreOf(*session);
    // A missing string reads as an empty path, so the cases below can ask for path(1) without
    // checking how many strings came.
    const auto path = [&](std::size_t i) {
        return i < request->strings.size() ? request->strings[i] : std::string();
    };
    // Answers the requester alone; the other attendees hear of a change through kDocFolderChanged.
    const auto reply = [&](const DocumentMessage& answer) {
        OutgoingMessage out;
        out.channel = 16;
        out.messageId = 4022;
        out.body = BuildDocumentMessage(answer);
        SendBuilt(connection, out);
    };

    switch (request->op) {
        case kDocRead: {
            std::vector<Bytes> chunks;
            const int status = store.Read(path(0), chunks);
            if (status != platform::kErrorSuccess) {
                reply({kDocRead, static_cast<std::uint32_t>(status), {path(0)}});
                return;
            }
            // The chunks go out first and the answer with status 0 last, so that answer marks the
            // end of the data. On failure the case has returned before any chunk is sent.
            for (Bytes& chunk : chunks) {
                OutgoingMessage data;
                data.channel = 16;
                data.body = std::move(chunk);
                SendBuilt(connection, std::move(data), false);
            }
            reply({kDocRead, 0, {}});
            return;
        }
        case kDocWrite: {
            // A write that starts well is not answered here. The store is given connection.upload,
            // UploadChunk appends the data messages to it, and kDocAbort ends the upload and
            // answers.
            const int status = store.BeginWrite(path(0), connection.upload);
            if (status != platform::kErrorSuccess)
                reply({kDocWrite, static_cast<std::uint32_t>(status), {path(0)}});
            return;
        }
        case kDocAbort: {
            // The end of an upload: what arrived replaces the file. An "Abort" with a status
            // (a cancel, a failed read) drops it and the file stays as it was.
            if (!connection.upload) {
                reply({kDocAbort, 0, {}});
                return;
            }
            // Copied out first, because the upload is gone by the time a failed commit names the
            // path in its answer.
            const std::string target = connection.upload->StorePath();
            if (request->status != 0) {
                connection.upload->Abandon();
                connection.upload.reset();
                reply({kDocAbort, 0, {}});
                return;
            }
            const int status = connection.upload->Commit();
            connection.upload.reset();
            reply({kDocAbort, static_cast<std::uint32_t>(status),
                   status != platform::kErrorSuccess ? std::vector<std::string>{target}
                                                     : std::vector<std::string>{}});
            return;
        }
        case kDocDelete:
            // An empty list is refused here, so Delete gets at least one path.
            if (request->strings.empty())
                reply({kDocDelete, platform::kErrorInvalidParameter, {""}});
            else
                reply(store.Delete(request->strings));
            return;
        case kDocRename:
            reply(store.Rename(path(0), path(1)));
            return;
        case kDocNewFolder:
            reply(store.NewFolder(path(0)));
            return;
        case kDocList: {
            OutgoingMessage out;
            out.channel = 16;
            out.messageId = 4022;
            // The store builds the complete body of a listing, so it does not go through the reply
            // helper, which encodes a DocumentMessage.
            out.body = store.List(path(0));
            SendBuilt(connection, out);
            return;
        }
        case kDocCopy:
            reply(store.Copy(path(0), path(1)));
            return;
        case kDocFolderChanged: {
            // Passed on to the other attendees, who list the folder again.
            OutgoingMessage notice;
            notice.channel = 16;
            notice.messageId = 4022;
            // The connection id tells the others who changed the folder. The sender gets neither
            // the notice nor an answer.
            notice.connectionId = connection.id;
            notice.body = message.body;
            for (Connection* member : Members(*session, false))
                if (member->id != connection.id) SendBuilt(*member, notice);
            return;
        }
        default:
            reply({request->op, platform::kErrorInvalidParameter, {}});
            return;
    }
}

void Server::Impl::UploadChunk(Connection& connection, const ReceivedMessage& message) {
    // Data messages reach this as id 0 on channel 6. Without an upload in progress they are
    // dropped unanswered.
    if (connection.upload) connection.upload->Append(message.body);
}

// ---------------------------------------------------------------------------------------------
// Recording on the server

void Server::Impl::RecordingRequest(Connection& connection, const ReceivedMessage& message) {
    // The body length tells the two forms of 4017 apart: exactly 8 bytes is a command to a running
    // recording, anything else is read as a request to start one.
    Session* session = SessionOf(connection);
    if (session == nullptr) return;
    const Bytes& body = message.body;
    const std::uint64_t now = platform::SteadyMs();

    if (body.size() == 8) {  // a command: 1 stop, 2 pause, 3 (or 0) go on
        ServerRecording* recording = session->recording.get();
        if (recording == nullptr || recording->owner != connection.id) return;
        const std::uint16_t command = static_cast<std::uint16_t>(body[0] | (body[1] << 8));
        if (command == 1) {
            FinishRecording(*session);
        } else if (command == 2 && !recording->paused) {
            // Pausing freezes the recording time, and going on moves startMs forward so that the
            // clock continues from there. Started at 1000 and paused at 6000, pausedAt is 5000;
            // going on at 9000 sets startMs to 4000, and a message at 9500 is stamped 5500. The
            // paused checks keep a repeated command from shifting the clock.
            recording->pausedAt = now - recording->startMs;
            recording->paused = true;
        } else if ((command == 0 || command == 3) && recording->paused) {
            recording->startMs = now - recording->pausedAt;
            recording->paused = false;
        }
        return;
    }

    // The request: 16-bit 0, 32-bit 1 when the server records, then 24 strings.
    platform::ByteReader reader(body);
    std::uint16_t zero = 0;
    std::uint32_t onServer = 0;
    // The first value is read just to move the reader on. A request that fails here gets no answer
    // and leaves a running recording as it is.
    if (!reader.ReadU16(zero) || !reader.ReadU32(onServer) || !message.hasStrings || onServer != 1)
        return;
    // A session holds one recording. The running one is finished first, so that its writer is
    // closed with the right duration before the pointer is replaced.
    if (session->recording) FinishRecording(*session);

    auto recording = std::make_unique<ServerRecording>();
    recording->title = message.String(5);
    for (std::size_t slot = 0; slot < recording->selected.size(); ++slot)
        recording->selected[slot] = message.String(kSelectedFirst + slot) == "Active";
    const std::string base = RecordingFileName(recording->title).value_or("recording.qrec");
    const std::filesystem::path folder = dataFolder / "recordings";
    std::string name = base;
    // Looks for a free name: if recording.qrec exists, recording-2.qrec is tried, then
    // recording-3.qrec. Cutting five characters relies on the base name ending in .qrec.
    for (int n = 2; std::filesystem::exists(folder / name); ++n)
        name = base.substr(0, base.size() - 5) + "-" + std::to_string(n) + ".qrec";
    if (recording->writer.Create(folder / name, recording->title) != platform::kErrorSuccess) {
        // The new recording is still held by the local pointer, so on failure it is discarded and
        // the session is left without one.
        SendBuilt(connection, RecorderMessage(kRecorderStop, {}));
        return;
    }
    recording->name = name;
    recording->owner = connection.id;
    recording->startMs = now;
    session->recording = std::move(recording);
    SendBuilt(connection, RecorderMessage(kRecorderName, {name}));
}

void Server::Impl::RecordMessage(Session& session, const PlainMessage& plain,
                                 std::span<const std::uint8_t> frame) {
    // OnFrame calls this before it relays, so what is recorded does not depend on who is left out
    // of a slot. Messages that arrive during a pause are dropped.
    ServerRecording* recording = session.recording.get();
    if (recording == nullptr || recording->paused) return;
    const std::uint16_t channel = plain.header.channel;
    const std::uint16_t id = plain.header.messageId;
    // The range test must come before the lookup, since selected has 17 entries and the channel is
    // the index. Channel 4 is kept out even when it was selected.
    if (channel > 16 || channel == 4 || !recording->selected[channel]) return;
    if ((id != 0 && id != 3) || plain.clearPayload.size() <= 1) return;
    if (channel == 3 && !recording->viewerBegun) {
        // The viewer channel begins with a picture that stands on its own.
        const bool compressed = plain.header.flags & nl::kLinkCompressed;
        // Until such a message arrives, the messages of this channel are dropped, not held back
        // for later.
        if (compressed || plain.body.empty() || (plain.body[0] != 11 && plain.body[0] != 2)) return;
        recording->viewerBegun = true;
    }
    // Here just type 1 is held off while waiting; other types are recorded. Types 1, 6, 1 in that
    // order leave the 6 and the second 1 in the file.
    if (channel == 10 && !recording->videoBegun && !plain.body.empty()) {
        if (plain.body[0] == 1) return;
        if (plain.body[0] == 6) recording->videoBegun = true;
    }
    const std::uint64_t time = platform::SteadyMs() - recording->startMs;
    // The header as it describes the clear payload: no cipher, no payload scrambling.
    std::array<std::uint8_t, kLinkHeaderSize> header{};
    std::copy_n(frame.begin(), kLinkHeaderSize, header.begin());
    // The payload written is already clear, so with these flags left set a reader would try to
    // undo the coding again. The other flags, compression among them, stay as received.
    nl::SetLinkHeaderFlags(
        header.data(), nl::LinkHeaderFlags(header.data()) &
                           static_cast<std::uint16_t>(
                               ~(nl::kLinkEnciphered | nl::kLinkPadded | nl::kLinkBodyScrambled)));
    recording->writer.Append(time, header, plain.clearPayload);
}

void Server::Impl::FinishRecording(Session& session) {
    if (!session.recording) return;
    ServerRecording& recording = *session.recording;
    // Paused time does not count: stopped during a pause with pausedAt 5000, the recording lasts
    // 5000 however long the pause was.
    const std::uint64_t duration =
        recording.paused ? recording.pausedAt : platform::SteadyMs() - recording.startMs;
    recording.writer.Close(duration);
    session.recording.reset();
}

// ---------------------------------------------------------------------------------------------
// Playback of a server recording

void Server::Impl::PlaybackRequest(Connection& connection, const ReceivedMessage& message) {
    // A 9-byte body (slot and zeros) stops a playback; the whole recording has gone out by then.
    if (message.body.size() == 9 || !message.hasStrings) return;
    // A name that RecordingFileName refuses and a file that does not open get the same answer, the
    // stop value.
    const auto file = RecordingFileName(message.String(0));
    netsession::RecordingReader reader;
    if (!file || reader.Open(dataFolder / "recordings" / *file) != platform::kErrorSuccess) {
        SendBuilt(connection, RecorderMessage(kRecorderStop, {}));
        return;
    }
    // The head first, then the records, in batches of about kPlaybackBatch bytes.
    OutgoingMessage batch;
    batch.channel = 13;
    batch.messageId = 4018;
    batch.body = netsession::BuildRecordingHead(reader.Head());
    netsession::RecordingRecord record;
    // Any status but success ends the loop, and the records read until then still go out.
    while (reader.ReadNext(record) == platform::kErrorSuccess) {
        platform::ByteWriter bytes;
        netsession::WriteRecord(record, bytes);
        // The test comes before the record is added. With 1,000,000 bytes gathered, a record of
        // 100,000 would pass the limit, so the batch is sent and the next one starts with that
        // record.
        if (batch.body.size() + bytes.Size() > kPlaybackBatch) {
            // SendBuilt takes the message by value, so the batch keeps its channel and id and just
            // the body has to be emptied.
            SendBuilt(connection, batch);
            batch.body.clear();
        }
        batch.body.insert(batch.body.end(), bytes.Bytes().begin(), bytes.Bytes().end());
    }
    // Sends the rest; for a recording without records that is the head alone.
    if (!batch.body.empty()) SendBuilt(connection, batch);
}

}  // namespace testserver
