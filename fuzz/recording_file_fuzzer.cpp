// A recording file as the player opens it, and the same bytes as the body of a playback
// batch: the head, every record, and each record made into a link message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "memory_stream.h"
#include "platform/byte_io.h"
#include "session/recording/recording_file.h"
#include "session/wire/link_context.h"

namespace {

void Replay(netsession::LinkContext& context, const netsession::RecordingRecord& record) {
    int error = 0;
    netsession::ClinkPtr message = netsession::RecordToLink(context, record, error);
    if (message) fuzzing::ReadEverything(message.get());
}

// The file's bytes live in memory; the reader opens them by path like any recording.
const std::string& MemoryFilePath(int& fd) {
    static int file = ::memfd_create("recording", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    fd = file;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    netsession::LinkContext context;

    int fd = -1;
    const std::string& path = MemoryFilePath(fd);
    if (fd >= 0 && ::ftruncate(fd, 0) == 0 &&
        ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) {
        netsession::RecordingReader reader;
        if (reader.Open(path) == 0) {
            netsession::RecordingRecord record;
            for (int records = 0; records < 256 && reader.ReadNext(record) == 0; ++records) {
                Replay(context, record);
            }
        }
    }

    // The same bytes as a batch body of records (no head).
    platform::ByteReader batch(std::span(data, size));
    netsession::RecordingRecord record;
    for (int records = 0; records < 256 && !batch.AtEnd(); ++records) {
        if (netsession::ReadRecord(batch, record) != 0) break;
        netsession::MarkSenderBlock(record);
        Replay(context, record);
    }

    netsession::RecordingHead head;
    netsession::ParseRecordingHead(std::span(data, size), head);
    return 0;
}
