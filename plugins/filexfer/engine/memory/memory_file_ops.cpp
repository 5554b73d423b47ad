/*
 * Keeps a file tree as a map from full path to node, with no nested folder objects; parent and
 * child relations are worked out from the path text. Open descriptors live in a second map and
 * share the byte buffer with the node, so reads and writes go on working after a rename or an
 * unlink. The public operations take the mutex and the private helpers expect it to be held
 * already, so a helper must not lock and a locked method must not call a public one. Failures are
 * errno values chosen to resemble those of a disk.
 */
#include "plugins/filexfer/engine/memory/memory_file_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace ftx {
namespace {

// Gives "/a" for "/a/b" and "/" for "/a". The root is its own parent, which callers that walk or
// list the tree have to allow for.
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// True only for strict descendants: "/a" covers "/a/b" but neither "/a" nor "/ab", because the
// prefix compared ends in a slash.
bool IsUnder(const std::string& folder, const std::string& path) {
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool Valid(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace

MemoryFileOps::MemoryFileOps() {
    Node root;
    root.isDir = true;
    root.mode = S_IFDIR | 0755;
    root.inode = 1;
    // The root takes inode 1, which is why nextInode_ starts at 2. RemoveDir refuses to erase this
    // entry, so a parent lookup for a top-level name finds a folder.
    nodes_["/"] = root;
}

void MemoryFileOps::AddFolder(const std::string& path) {
    if (path == "/" || !Valid(path)) return;
    // Parents are made before the lock is taken, since the mutex is not recursive. The recursion
    // ends at "/" or at a path that is not absolute.
    AddFolder(ParentOf(path));
    std::lock_guard lock(mutex_);
    if (nodes_.count(path)) return;
    Node n;
    n.isDir = true;
    n.mode = S_IFDIR | 0755;
    n.inode = nextInode_++;
    nodes_[path] = n;
}

void MemoryFileOps::AddFile(const std::string& path, std::vector<std::uint8_t> bytes) {
    AddFolder(ParentOf(path));
    std::lock_guard lock(mutex_);
    Node n;
    n.mode = S_IFREG | 0644;
    n.inode = nextInode_++;
    n.bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    // An existing entry is replaced by a new node with its own buffer; descriptors already open on
    // the old one keep the old bytes.
    nodes_[path] = n;
}

MemoryFileOps::Node* MemoryFileOps::Find(const std::string& path) {
    auto it = nodes_.find(path);
    return it == nodes_.end() ? nullptr : &it->second;
}

bool MemoryFileOps::ParentIsFolder(const std::string& path) {
    const Node* parent = Find(ParentOf(path));
    return parent && parent->isDir;
}

void MemoryFileOps::Facts(const Node& node, FileFacts& out) const {
    out = FileFacts{};
    out.isDir = node.isDir;
    out.size = node.bytes ? node.bytes->size() : 0;
    out.mode = node.mode;
    out.accessTime = node.access;
    out.writeTime = node.write;
    out.birthTime = node.write;
    out.device = 1;
    out.inode = node.inode;
    out.links = 1;
}

// Finds the node by buffer identity, since an open descriptor stores no path. Folders have a null
// buffer and open files never do, so a folder cannot match. The scan is linear in the number of
// entries.
MemoryFileOps::Node* MemoryFileOps::NodeOf(const Open& open) {
    for (auto& [path, node] : nodes_)
        if (node.bytes == open.bytes) return &node;
    return nullptr;
}

MemoryFileOps::Open* MemoryFileOps::FindOpen(int fd) {
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
}

int MemoryFileOps::Lstat(const std::string& path, FileFacts& out) {
    std::lock_guard lock(mutex_);
    const Node* n = Find(path);
    if (!n) return ENOENT;
    Facts(*n, out);
    return 0;
}

// The tree has no links, so following them or not gives the same answer.
int MemoryFileOps::Stat(const std::string& path, FileFacts& out) { return Lstat(path, out); }

int MemoryFileOps::ListDir(const std::string& path, std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    const Node* n = Find(path);
    if (!n) return ENOENT;
    if (!n->isDir) return ENOTDIR;
    names.clear();
    // IsUnder is needed beside the parent test because the root is its own parent and would
    // otherwise list itself under an empty name. Names come out in the map's sorted order.
    for (const auto& [p, node] : nodes_)
        if (IsUnder(path, p) && ParentOf(p) == path) names.push_back(p.substr(p.find_last_of('/') + 1));
    return 0;
}

int MemoryFileOps::MakeDir(const std::string& path, mode_t mode) {
    std::lock_guard lock(mutex_);
    if (!Valid(path)) return ENOENT;
    if (Find(path)) return EEXIST;
    // A parent that exists but is a file also gives ENOENT here, not ENOTDIR.
    if (!ParentIsFolder(path)) return ENOENT;
    Node n;
    n.isDir = true;
    n.mode = S_IFDIR | (mode & 07777);
    n.inode = nextInode_++;
    nodes_[path] = n;
    return 0;
}

int MemoryFileOps::RemoveDir(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Node* n = Find(path);
    if (!n) return ENOENT;
    if (!n->isDir) return ENOTDIR;
    if (path == "/") return EBUSY;
    // Any entry below the path makes the folder non-empty; erasing it anyway would leave entries
    // without a parent.
    for (const auto& entry : nodes_)
        if (IsUnder(path, entry.first)) return ENOTEMPTY;
    nodes_.erase(path);
    return 0;
}

int MemoryFileOps::Unlink(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Node* n = Find(path);
    if (!n) return ENOENT;
    if (n->isDir) return EISDIR;
    nodes_.erase(path);
    return 0;
}

int MemoryFileOps::Rename(const std::string& from, const std::string& to, bool noReplace) {
    std::lock_guard lock(mutex_);
    Node* src = Find(from);
    if (!src) return ENOENT;
    if (!Valid(to) || !ParentIsFolder(to)) return ENOENT;
    if (from == to) return 0;
    // A folder cannot move into its own subtree, such as "/a" to "/a/b".
    if (IsUnder(from, to)) return EINVAL;
    if (Node* dst = Find(to)) {
        if (noReplace) return EEXIST;
        // A file cannot replace a folder, nor a folder a file. A folder may replace another only
        // when the target is empty.
        if (dst->isDir != src->isDir) return dst->isDir ? EISDIR : ENOTDIR;
        if (dst->isDir)
            for (const auto& entry : nodes_)
                if (IsUnder(to, entry.first)) return ENOTEMPTY;
    }
    // The new entries are gathered apart and inserted after the old ones are gone, so the loop
    // never meets a path it has just created. Renaming "/a" to "/b" turns "/a/x/y" into "/b" plus
    // "/x/y". Nodes are copied with their shared buffers, so open descriptors follow the move.
    std::map<std::string, Node> moved;
    moved[to] = *src;
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        if (IsUnder(from, it->first)) {
            moved[to + it->first.substr(from.size())] = it->second;
            it = nodes_.erase(it);
        } else {
            ++it;
        }
    }
    nodes_.erase(from);
    for (auto& [p, n] : moved) nodes_[p] = n;
    return 0;
}

int MemoryFileOps::Chmod(const std::string& path, mode_t mode) {
    std::lock_guard lock(mutex_);
    Node* n = Find(path);
    if (!n) return ENOENT;
    // The file type bits stay as they are; only the permission and special bits come from the
    // caller.
    n->mode = (n->mode & S_IFMT) | (mode & 07777);
    return 0;
}

int MemoryFileOps::SetTimes(const std::string& path, const timespec& access, const timespec& write) {
    std::lock_guard lock(mutex_);
    Node* n = Find(path);
    if (!n) return ENOENT;
    n->access = access;
    n->write = write;
    return 0;
}

int MemoryFileOps::StatVolume(const std::string& path, VolumeFacts& out) {
    std::lock_guard lock(mutex_);
    if (!Find(path)) return ENOENT;
    out.blockSize = 4096;
    // Fixed figures that ignore what is stored: 64 MiB / 4096 is 16384 blocks, times 16 gives
    // 262144 blocks or 1 GiB in total, with half of it free.
    out.totalBlocks = kMaxFileSize / 4096 * 16;
    out.freeBlocks = kMaxFileSize / 4096 * 8;
    out.fsid = 0x4d454d;
    return 0;
}

int MemoryFileOps::Launch(const std::string& path) {
    std::lock_guard lock(mutex_);
    return platform::FromErrno(Find(path) ? ENOEXEC : ENOENT);
}

int MemoryFileOps::OpenRead(const std::string& path, int& fd) {
    std::lock_guard lock(mutex_);
    const Node* n = Find(path);
    if (!n) return ENOENT;
    if (n->isDir) return EISDIR;
    // Numbers come from a counter and are not reused after Close, so a stale one gives EBADF. They
    // mean nothing to system calls.
    fd = nextFd_++;
    open_[fd] = Open{n->bytes};
    return 0;
}

int MemoryFileOps::CreateExclusive(const std::string& path, mode_t mode, int& fd) {
    std::lock_guard lock(mutex_);
    if (!Valid(path)) return ENOENT;
    if (Find(path)) return EEXIST;
    if (!ParentIsFolder(path)) return ENOENT;
    Node n;
    // Applies a fixed umask of 022, so a mode of 0666 becomes 0644 whatever the process's own
    // umask is.
    n.mode = S_IFREG | (mode & 0777 & ~022);
    n.inode = nextInode_++;
    n.bytes = std::make_shared<std::vector<std::uint8_t>>();
    nodes_[path] = n;
    fd = nextFd_++;
    open_[fd] = Open{n.bytes};
    return 0;
}

int MemoryFileOps::ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::lock_guard lock(mutex_);
    const Open* o = FindOpen(fd);
    if (!o) return EBADF;
    const auto& bytes = *o->bytes;
    // Compares by subtraction, so a huge offset cannot wrap the sum. A range that passes the end
    // gives EIO and copies nothing.
    if (offset > bytes.size() || out.size() > bytes.size() - offset) return EIO;
    if (!out.empty()) std::memcpy(out.data(), bytes.data() + offset, out.size());
    return 0;
}

int MemoryFileOps::WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    Open* o = FindOpen(fd);
    if (!o) return EBADF;
    if (offset > kMaxFileSize || data.size() > kMaxFileSize - offset) return EFBIG;
    auto& bytes = *o->bytes;
    // Grows the file with zero bytes, so writing 10 bytes at offset 100 of a 20-byte file makes it
    // 110 long with zeros from 20 to 99. The limit check above comes first, so the sum cannot
    // overflow.
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
    if (!data.empty()) std::memcpy(bytes.data() + offset, data.data(), data.size());
    return 0;
}

int MemoryFileOps::Reserve(int fd, std::uint64_t size) {
    std::lock_guard lock(mutex_);
    Open* o = FindOpen(fd);
    if (!o) return EBADF;
    if (size > kMaxFileSize) return EFBIG;
    // The reserved bytes count in the file's size at once, as with posix_fallocate; a larger file
    // is not cut.
    if (o->bytes->size() < size) o->bytes->resize(size);
    return 0;
}

int MemoryFileOps::Sync(int fd) {
    std::lock_guard lock(mutex_);
    return FindOpen(fd) ? 0 : EBADF;
}

int MemoryFileOps::SetFileTimes(int fd, const timespec& access, const timespec& write) {
    std::lock_guard lock(mutex_);
    Open* o = FindOpen(fd);
    if (!o) return EBADF;
    // An unlinked file has no node left, so there is nothing to stamp and the call still succeeds.
    if (Node* n = NodeOf(*o)) {
        n->access = access;
        n->write = write;
    }
    return 0;
}

int MemoryFileOps::SetFileMode(int fd, mode_t mode) {
    std::lock_guard lock(mutex_);
    Open* o = FindOpen(fd);
    if (!o) return EBADF;
    if (Node* n = NodeOf(*o)) n->mode = (n->mode & S_IFMT) | (mode & 07777);
    return 0;
}

int MemoryFileOps::Close(int fd) {
    std::lock_guard lock(mutex_);
    // The buffer is freed here only if no node and no other descriptor still shares it.
    return open_.erase(fd) ? 0 : EBADF;
}

int MemoryFileOps::SyncDir(const std::string& path) {
    std::lock_guard lock(mutex_);
    return Find(path) ? 0 : ENOENT;
}

}  // namespace ftx
