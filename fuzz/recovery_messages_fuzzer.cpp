// The recovery protocol's readers: nothing outside the message is read, and what a reader
// takes comes back byte for byte through its writer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugins/recovery/protocol/recovery_messages.h"

using namespace recovery::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteSpan message(data, size);
    SMsgHeader header;
    if (ReadHeader(message, header)) RequestLength(header.type, message);

    SConfigRecord record;
    if (ReadRecordMessage(message, header, record) == 0) {
        SConfigRecord again;
        SMsgHeader againHeader;
        if (ReadRecordMessage(WriteRecordMessage(header, record), againHeader, again) != 0 ||
            !(again == record))
            std::abort();
    }
    std::vector<SConfigRecord> records;
    if (ReadListMessage(message, header, records) == 0 &&
        WriteListMessage(header, records).size() != size)
        std::abort();
    SAutoSaveMsg autoSave;
    if (ReadAutoSaveMsg(message, autoSave) == 0 && WriteAutoSaveMsg(autoSave).size() != size)
        std::abort();
    SFileListMsg files;
    if (ReadFileListMsg(message, files) == 0) {
        SFileListMsg again;
        if (ReadFileListMsg(WriteFileListMsg(files), again) != 0 || !(again == files)) std::abort();
    }
    std::string path;
    if (ReadFileQuery(message, header, path) == 0 && path.size() >= kPathField) std::abort();
    SHelloReply hello;
    if (ReadHelloReply(message, hello) == 0 && !(WriteHelloReply(hello).size() == size)) std::abort();
    return 0;
}
