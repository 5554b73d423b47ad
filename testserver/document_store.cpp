#include "testserver/document_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/byte_io.h"
#include "platform/errors.h"
#include "testserver/store_path.h"

namespace testserver {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSharedFolders[] = {"Public", "Private"};

int FromErrorCode(const std::error_code& ec) {
    return ec ? platform::FromErrno(ec.value()) : platform::kErrorSuccess;
}

bool IsTemporaryName(const std::string& name) {
    return !name.empty() && name.front() == '.' && name.find(".tmp-") != std::string::npos;
}

std::uint64_t ModifiedMs1970(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

void PutCString(platform::ByteWriter& w, const std::string& text) {
    w.PutBytes(std::string_view(text));
    w.PutU8(0);
}

// An entry without the owner's write permission is neither writeable nor uploadable.
bool OwnerMayWrite(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

void PutRecord(platform::ByteWriter& w, const std::string& name, bool folder, std::uint64_t size,
               std::uint64_t modified, bool writeable) {
    PutCString(w, name);
    PutCString(w, "");  // description
    PutCString(w, "");  // owner
    PutCString(w, "");
    w.PutU8(folder ? 'D' : 'F');
    w.PutU8('R');
    w.PutU8(writeable ? 'W' : ' ');
    w.PutU8(writeable ? 'U' : ' ');
    w.PutU32(0);
    w.PutU64(size);
    w.PutU64(modified);
}

DocumentMessage Reply(std::uint16_t op, int status, const std::string& path) {
    DocumentMessage reply;
    reply.op = op;
    reply.status = static_cast<std::uint32_t>(status);
    if (status != platform::kErrorSuccess) reply.strings.push_back(path);
    return reply;
}

bool IsSharedFolder(const std::vector<std::string>& parts) {
    return parts.size() == 1 && std::find(std::begin(kSharedFolders), std::end(kSharedFolders),
                                          parts[0]) != std::end(kSharedFolders);
}

}  // namespace

std::optional<DocumentMessage> ParseDocumentMessage(std::span<const std::uint8_t> body) {
    platform::ByteReader r(body);
    DocumentMessage message;
    std::uint16_t count = 0;
    if (!r.ReadU16(message.op) || !r.ReadU32(message.status) || !r.ReadU16(count))
        return std::nullopt;
    std::span<const std::uint8_t> rest;
    r.ReadBytes(r.Remaining(), rest);
    std::size_t pos = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        const auto nul = std::find(rest.begin() + static_cast<std::ptrdiff_t>(pos), rest.end(), 0);
        if (nul == rest.end()) return std::nullopt;
        const std::size_t end = static_cast<std::size_t>(nul - rest.begin());
        message.strings.emplace_back(reinterpret_cast<const char*>(rest.data()) + pos, end - pos);
        pos = end + 1;
    }
    return message;
}

std::vector<std::uint8_t> BuildDocumentMessage(const DocumentMessage& message) {
    platform::ByteWriter w;
    w.PutU16(message.op);
    w.PutU32(message.status);
    w.PutU16(static_cast<std::uint16_t>(message.strings.size()));
    for (const std::string& s : message.strings) PutCString(w, s);
    return w.Take();
}

int DocumentUpload::Append(std::span<const std::uint8_t> data) {
    if (error_ != platform::kErrorSuccess) return error_;
    error_ = writer_.Write(data);
    return error_;
}

int DocumentUpload::Commit() {
    if (error_ != platform::kErrorSuccess) {
        writer_.Abandon();
        return error_;
    }
    return writer_.Commit();
}

DocumentStore::DocumentStore(fs::path folder) : root_(std::move(folder) / kStoreRootName) {}

int DocumentStore::Prepare() {
    if (prepared_) return platform::kErrorSuccess;
    std::error_code ec;
    fs::create_directories(root_, ec);
    for (std::string_view shared : kSharedFolders) {
        if (ec) break;
        fs::create_directory(root_ / shared, ec);
    }
    if (ec) return FromErrorCode(ec);
    prepared_ = true;
    return platform::kErrorSuccess;
}

std::optional<fs::path> DocumentStore::Resolve(const std::string& path, bool allowRoot,
                                               int& error) {
    error = Prepare();
    if (error != platform::kErrorSuccess) return std::nullopt;
    const auto parts = SplitStorePath(path);
    if (!parts || (!allowRoot && parts->empty())) {
        error = platform::kErrorAccessDenied;
        return std::nullopt;
    }
    return LocalStorePath(root_, *parts);
}

std::vector<std::uint8_t> DocumentStore::List(const std::string& path) {
    platform::ByteWriter w;
    w.PutU16(kDocList);
    int error = 0;
    const auto local = Resolve(path, true, error);
    std::error_code ec;
    if (!local || fs::symlink_status(*local, ec).type() != fs::file_type::directory) {
        w.PutU32(0);
        return w.Take();
    }
    struct Entry {
        std::string name;
        bool folder;
        std::uint64_t size;
        std::uint64_t modified;
        bool writeable;
    };
    std::vector<Entry> entries;
    for (fs::directory_iterator it(*local, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsTemporaryName(name)) continue;
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (st.type() == fs::file_type::directory)
            entries.push_back({name, true, 0, ModifiedMs1970(it->path()), OwnerMayWrite(it->path())});
        else if (st.type() == fs::file_type::regular)
            entries.push_back({name, false, static_cast<std::uint64_t>(it->file_size(ec)),
                               ModifiedMs1970(it->path()), OwnerMayWrite(it->path())});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    w.PutU32(static_cast<std::uint32_t>(entries.size() + 1));
    PutRecord(w, StorePathText(*SplitStorePath(path)), true, 0, ModifiedMs1970(*local),
              OwnerMayWrite(*local));
    for (const Entry& e : entries) PutRecord(w, e.name, e.folder, e.size, e.modified, e.writeable);
    return w.Take();
}

int DocumentStore::Read(const std::string& path, std::vector<std::vector<std::uint8_t>>& chunks) {
    chunks.clear();
    int error = 0;
    const auto local = Resolve(path, false, error);
    if (!local) return error;
    const int fd = ::open(local->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return platform::FromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return platform::kErrorAccessDenied;
    }
    std::vector<std::uint8_t> chunk(kDocumentChunk);
    std::size_t filled = 0;
    while (true) {
        const ssize_t n = ::read(fd, chunk.data() + filled, chunk.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = platform::FromErrno(errno);
            ::close(fd);
            chunks.clear();
            return error;
        }
        filled += static_cast<std::size_t>(n);
        if (n == 0 || filled == chunk.size()) {
            if (filled > 0) {
                chunk.resize(filled);
                chunks.push_back(std::move(chunk));
                chunk.assign(kDocumentChunk, 0);
                filled = 0;
            }
            if (n == 0) break;
        }
    }
    ::close(fd);
    return platform::kErrorSuccess;
}

int DocumentStore::BeginWrite(const std::string& path, std::unique_ptr<DocumentUpload>& upload) {
    upload.reset();
    int error = 0;
    const auto local = Resolve(path, false, error);
    if (!local) return error;
    std::error_code ec;
    if (fs::symlink_status(local->parent_path(), ec).type() != fs::file_type::directory)
        return platform::kErrorPathNotFound;
    const fs::file_type existing = fs::symlink_status(*local, ec).type();
    if (existing != fs::file_type::not_found && existing != fs::file_type::regular)
        return platform::kErrorAccessDenied;
    auto fresh = std::make_unique<DocumentUpload>();
    error = fresh->writer_.Open(*local);
    if (error != platform::kErrorSuccess) return error;
    fresh->storePath_ = path;
    upload = std::move(fresh);
    return platform::kErrorSuccess;
}

DocumentMessage DocumentStore::Delete(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        int error = 0;
        const auto local = Resolve(path, false, error);
        if (local && IsSharedFolder(*SplitStorePath(path))) error = platform::kErrorAccessDenied;
        if (error != platform::kErrorSuccess) return Reply(kDocDelete, error, path);
        std::error_code ec;
        if (fs::symlink_status(*local, ec).type() == fs::file_type::not_found)
            return Reply(kDocDelete, platform::kErrorFileNotFound, path);
        fs::remove_all(*local, ec);
        if (ec) return Reply(kDocDelete, FromErrorCode(ec), path);
    }
    return Reply(kDocDelete, platform::kErrorSuccess, "");
}

DocumentMessage DocumentStore::Rename(const std::string& from, const std::string& to) {
    int error = 0;
    const auto source = Resolve(from, false, error);
    if (source && IsSharedFolder(*SplitStorePath(from))) error = platform::kErrorAccessDenied;
    if (error != platform::kErrorSuccess) return Reply(kDocRename, error, from);
    const auto target = Resolve(to, false, error);
    if (!target) return Reply(kDocRename, error, to);
    std::error_code ec;
    if (fs::symlink_status(*source, ec).type() == fs::file_type::not_found)
        return Reply(kDocRename, platform::kErrorFileNotFound, from);
    if (fs::symlink_status(*target, ec).type() != fs::file_type::not_found)
        return Reply(kDocRename, platform::kErrorAlreadyExists, to);
    if (fs::symlink_status(target->parent_path(), ec).type() != fs::file_type::directory)
        return Reply(kDocRename, platform::kErrorPathNotFound, to);
    if (::rename(source->c_str(), target->c_str()) != 0)
        return Reply(kDocRename, platform::FromErrno(errno), from);
    return Reply(kDocRename, platform::kErrorSuccess, "");
}

DocumentMessage DocumentStore::NewFolder(const std::string& path) {
    int error = 0;
    const auto local = Resolve(path, false, error);
    if (!local) return Reply(kDocNewFolder, error, path);
    std::error_code ec;
    if (fs::symlink_status(local->parent_path(), ec).type() != fs::file_type::directory)
        return Reply(kDocNewFolder, platform::kErrorPathNotFound, path);
    if (::mkdir(local->c_str(), 0755) != 0)
        return Reply(kDocNewFolder, platform::FromErrno(errno), path);
    return Reply(kDocNewFolder, platform::kErrorSuccess, "");
}

DocumentMessage DocumentStore::Copy(const std::string& from, const std::string& to) {
    int error = 0;
    const auto source = Resolve(from, false, error);
    if (!source) return Reply(kDocCopy, error, from);
    const auto target = Resolve(to, false, error);
    if (!target) return Reply(kDocCopy, error, to);
    // A folder copied into itself would never end.
    const auto fromParts = *SplitStorePath(from);
    const auto toParts = *SplitStorePath(to);
    if (toParts.size() >= fromParts.size() &&
        std::equal(fromParts.begin(), fromParts.end(), toParts.begin()))
        return Reply(kDocCopy, platform::kErrorInvalidParameter, to);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(*source, ec).type();
    if (type != fs::file_type::regular && type != fs::file_type::directory)
        return Reply(kDocCopy, platform::kErrorFileNotFound, from);
    if (fs::symlink_status(*target, ec).type() != fs::file_type::not_found)
        return Reply(kDocCopy, platform::kErrorAlreadyExists, to);
    if (fs::symlink_status(target->parent_path(), ec).type() != fs::file_type::directory)
        return Reply(kDocCopy, platform::kErrorPathNotFound, to);
    if (type == fs::file_type::regular) {
        fs::copy_file(*source, *target, ec);
    } else {
        fs::copy(*source, *target, fs::copy_options::recursive | fs::copy_options::skip_symlinks,
                 ec);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove_all(*target, ignored);
        return Reply(kDocCopy, FromErrorCode(ec), to);
    }
    return Reply(kDocCopy, platform::kErrorSuccess, "");
}

}  // namespace testserver
