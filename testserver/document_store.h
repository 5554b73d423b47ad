// The document store of one session: a folder tree below "ConnectionPoint" with the shared
// folders "Public" and "Private", kept in a local folder. The operations answer Win32 codes and
// build the reply bodies that travel as message 4022.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "session/documents/document_store_body.h"

namespace testserver {

// Operation numbers and the chunk size are the client's: both ends speak one layout.
using DocumentOp = netsession::DocumentOperation;
using enum netsession::DocumentOperation;
inline constexpr std::size_t kDocumentChunk = netsession::kDocumentChunkSize;

// Body of a request or reply: operation, status, string count, strings.
struct DocumentMessage {
    std::uint16_t op = 0;
    std::uint32_t status = 0;
    std::vector<std::string> strings;
};
std::optional<DocumentMessage> ParseDocumentMessage(std::span<const std::uint8_t> body);
std::vector<std::uint8_t> BuildDocumentMessage(const DocumentMessage& message);

// An upload in progress: the bytes go to a temporary beside the target, which replaces the
// target only when the upload ends normally.
class DocumentUpload {
  public:
    int Append(std::span<const std::uint8_t> data);
    int Commit();
    // Drops what arrived; the file stays as it was.
    void Abandon() { writer_.Abandon(); }
    const std::string& StorePath() const { return storePath_; }

  private:
    friend class DocumentStore;
    platform::AtomicFileWriter writer_;
    std::string storePath_;
    int error_ = 0;  // a failed write, answered when the upload ends
};

class DocumentStore {
  public:
    // `folder` holds the store; the root and its two shared folders are created on first use.
    explicit DocumentStore(std::filesystem::path folder);

    // The reply body of "List": record count, then the folder's record and one per entry.
    std::vector<std::uint8_t> List(const std::string& path);
    // Reads a whole file into chunks of kDocumentChunk bytes; 0 or a Win32 code.
    int Read(const std::string& path, std::vector<std::vector<std::uint8_t>>& chunks);
    // Starts an upload over or beside the file at path; 0 or a Win32 code.
    int BeginWrite(const std::string& path, std::unique_ptr<DocumentUpload>& upload);
    // Each returns the reply (the failing path in string 0 when the status is not 0).
    DocumentMessage Delete(const std::vector<std::string>& paths);
    DocumentMessage Rename(const std::string& from, const std::string& to);
    DocumentMessage NewFolder(const std::string& path);
    DocumentMessage Copy(const std::string& from, const std::string& to);

    const std::filesystem::path& Folder() const { return root_; }

  private:
    int Prepare();
    // The local path of a store path, or nothing (the error in `error`) when refused.
    std::optional<std::filesystem::path> Resolve(const std::string& path, bool allowRoot,
                                                 int& error);

    std::filesystem::path root_;  // the local folder named "ConnectionPoint"
    bool prepared_ = false;
};

}  // namespace testserver
