/*
 * Works out what a folder merge has to do by comparing two ready-made listings, and posts the
 * result as a stream of action records; it touches no files itself. BeginMerge puts an instance in
 * the caller's slot and starts a worker, which runs through the source list, then through the
 * destination entries that had no counterpart. Records go to the notify callback if one is set,
 * otherwise to a window, and a last call with 1 and no record marks a completed run. EndMerge
 * stops the worker and empties the slot.
 */
#include "plugins/filexfer/engine/merge_engine.h"

#include <algorithm>
#include <unordered_map>

#include "platform/nocase.h"
#include "plugins/common/debug_trace.h"
#include "plugins/common/send_to_window.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/worker_thread.h"

namespace ftx {

// Lays the entry out in 560 bytes: the path field first, three 8-byte times from 520, then four
// 4-byte values from 544. FromBytes reads the same offsets, so the two must change together.
std::array<std::uint8_t, kMergeEntrySize> SMergeEntry::ToBytes() const {
    std::array<std::uint8_t, kMergeEntrySize> b{};
    // A path that does not fit with room to spare is written as empty, because a shortened one
    // could name a different item.
    PutText(b, 0, kPathField, path.size() < kPathField ? path : std::string());
    PutU64(b, 520, creation);
    PutU64(b, 528, access);
    PutU64(b, 536, write);
    PutU32(b, 544, sizeHigh);
    PutU32(b, 548, sizeLow);
    PutU32(b, 552, attributes);
    PutU32(b, 556, matched);
    return b;
}

SMergeEntry SMergeEntry::FromBytes(std::span<const std::uint8_t> b) {
    SMergeEntry e;
    GetText(b, 0, kPathField, e.path);
    e.creation = GetU64(b, 520);
    e.access = GetU64(b, 528);
    e.write = GetU64(b, 536);
    e.sizeHigh = GetU32(b, 544);
    e.sizeLow = GetU32(b, 548);
    e.attributes = GetU32(b, 552);
    e.matched = GetU32(b, 556);
    return e;
}

std::array<std::uint8_t, kMergeActionSize> MergeAction::ToBytes() const {
    std::array<std::uint8_t, kMergeActionSize> b{};
    PutU32(b, 0, action);
    const auto s = source.ToBytes(), d = dest.ToBytes();
    // The 4-byte action is followed by two 560-byte entries, which puts the destination at 564 and
    // the value at 1124.
    std::copy(s.begin(), s.end(), b.begin() + 4);
    std::copy(d.begin(), d.end(), b.begin() + 564);
    PutU32(b, 1124, value);
    return b;
}

// Holds one merge run. It must be owned by a shared_ptr before Start, because the worker's
// function takes a shared reference that keeps the instance alive while it runs.
class MergeInstance : public std::enable_shared_from_this<MergeInstance> {
  public:
    explicit MergeInstance(std::shared_ptr<MergeParams> p) : params_(std::move(p)) {}

    void Start() {
        auto self = shared_from_this();
        worker_ = std::make_unique<WorkerThread>([self](platform::Event& quit) { self->Run(quit); });
    }
    void Stop() { worker_.reset(); }

  private:
    // The one place where case sensitivity is decided; both the lookup index and the prefix tests
    // use it, so they agree on which paths are equal.
    std::string Key(const std::string& path) const {
        return params_->caseSensitive ? path : platform::FoldCase(path);
    }
    bool SamePath(const std::string& a, const std::string& b) const { return Key(a) == Key(b); }
    bool StartsWith(const std::string& prefix, const std::string& path) const {
        return path.size() >= prefix.size() && SamePath(prefix, path.substr(0, prefix.size()));
    }
    // The part of path below base (with its backslash), or false when path does not lie under
    // base or the part could leave the folder it is joined to.
    bool Relative(const std::string& base, const std::string& path, std::string& rel) const {
        const std::string prefix = AddBackslash(base);
        if (!StartsWith(prefix, path)) return false;
        rel = path.substr(prefix.size());
        // A colon could introduce a drive or stream name and a slash is a second separator, so
        // neither may appear in the part that gets joined to the other folder.
        if (rel.empty() || rel.find(':') != std::string::npos || rel.find('/') != std::string::npos)
            return false;
        std::string rest = rel;
        while (!rest.empty()) {
            std::string part = PopPathComponent(rest);
            if (!part.empty() && part.back() == '\\') part.pop_back();
            // With base "C:\src", the path "C:\src\a\..\b" passes the prefix test but is refused
            // here because of its ".." component.
            if (part.empty() || part == "." || part == "..") return false;
        }
        return true;
    }
    // True for items strictly below a folder in removal_. The added backslash keeps "C:\a" from
    // covering "C:\ab".
    bool UnderScheduled(const std::string& path) const {
        for (const auto& folder : removal_)
            if (StartsWith(AddBackslash(folder), path)) return true;
        return false;
    }
    bool Post(std::uint32_t action, const SMergeEntry& s, const SMergeEntry& d, std::uint32_t value);
    void Run(platform::Event& quit);

    std::shared_ptr<MergeParams> params_;
    // Folders noted during the run; items below them get no removal record of their own. This
    // works only when a folder is listed before its contents.
    std::vector<std::string> removal_;
    // Belongs to the worker and is set at the start of Run, so Post must not be called before
    // that.
    platform::Event* quit_ = nullptr;
    std::unique_ptr<WorkerThread> worker_;
};

// Copies both entries into a record and gives its ownership to the receiver. A false result makes
// Run return at once without the completion call.
bool MergeInstance::Post(std::uint32_t action, const SMergeEntry& s, const SMergeEntry& d,
                         std::uint32_t value) {
    auto record = std::make_unique<MergeAction>();
    record->action = action;
    record->source = s;
    record->dest = d;
    record->value = value;
    if (params_->notify) return params_->notify(0, std::move(record));
    return plugin::SendToWindow(params_->notifyWindow, params_->notifyMessage, 0, std::move(record),
                                quit_);
}

void MergeInstance::Run(platform::Event& quit) {
    quit_ = &quit;
    const MergeParams& p = *params_;
    auto empty = [](const std::string& path) {
        SMergeEntry e;
        e.path = path;
        return e;
    };
    std::unordered_map<std::string, std::size_t> index;
    // Runs parallel to p.dest: the source pass sets a 1 for each destination entry it meets, and
    // the second pass handles those still 0.
    std::vector<std::uint32_t> matched(p.dest.size(), 0);
    for (std::size_t i = 0; i < p.dest.size(); ++i) {
        if (quit.IsSet()) return;
        index.emplace(Key(p.dest[i].path), i);
    }
    // When the first source entry is the source folder itself, it is not below that folder and
    // Relative would refuse it. Taking the base from GetDriveDir lets the folder be merged too.
    const bool chosenFolder = !p.source.empty() && p.sourceFolder == p.source.front().path;
    const std::string base = chosenFolder ? GetDriveDir(p.sourceFolder) : p.sourceFolder;
    const bool moving = p.mode == kMergeTransfer && p.move;

    for (const SMergeEntry& s : p.source) {
        if (quit.IsSet()) return;
        std::string rel;
        if (!Relative(base, s.path, rel)) continue;
        const std::string destPath = AddBackslash(p.destFolder) + rel;
        auto found = index.find(Key(destPath));
        if (found != index.end()) {
            matched[found->second] = 1;
            // Works on a copy, so the flag reaches the receiver while the shared parameters stay
            // unchanged.
            SMergeEntry d = p.dest[found->second];
            d.matched = 1;
            if (!s.IsFolder()) {
                std::uint32_t value = 1;
                // The times are in 100 ns units, so the division compares whole seconds: 29999999
                // and 20000000 both give 2 and count as equal. Value 0 is sent only when the
                // destination is newer by that measure; a tie keeps 1.
                if (p.mode == kMergeSynchronise && s.write / 10000000 < d.write / 10000000) value = 0;
                if (!Post(kMergeTransferFile, s, d, value)) return;
                if (moving && !UnderScheduled(s.path) && !Post(kMergeRemoveFile, s, SMergeEntry{}, 1))
                    return;
            } else if (moving && !UnderScheduled(s.path)) {
                // A folder on both sides is removed after its files, never before them.
                removal_.push_back(s.path);
            }
        } else {
            // Nothing exists at this path yet, so the destination entry carries the path alone,
            // with zero times and sizes.
            const SMergeEntry d = empty(destPath);
            if (s.IsFolder()) {
                if (!Post(kMergeCreateFolder, s, d, 0)) return;
                if (moving && !UnderScheduled(s.path)) removal_.push_back(s.path);
            } else {
                if (!Post(kMergeTransferFile, s, d, 1)) return;
                if (moving && !UnderScheduled(s.path) && !Post(kMergeRemoveFile, s, SMergeEntry{}, 1))
                    return;
            }
        }
    }
    for (std::size_t i = 0; i < p.dest.size(); ++i) {
        if (quit.IsSet()) return;
        // Only entries missing from the source remain. Synchronise posts a copy toward the source
        // and clone a removal; a plain transfer posts nothing for them.
        if (matched[i]) continue;
        const SMergeEntry& d = p.dest[i];
        std::string rel;
        if (!Relative(p.destFolder, d.path, rel)) continue;
        const SMergeEntry s = empty(AddBackslash(p.sourceFolder) + rel);
        if (p.mode == kMergeSynchronise) {
            // The values are the reverse of those for source-only items: a folder gets 1 and a
            // file 0, since here the destination is the side that has the item.
            if (!Post(d.IsFolder() ? kMergeCreateFolder : kMergeTransferFile, s, d, d.IsFolder() ? 1 : 0))
                return;
        } else if (p.mode == kMergeClone && !UnderScheduled(d.path)) {
            if (d.IsFolder()) {
                // Noting the folder first lets one record stand for its whole subtree: after
                // "D:\x", the entry "D:\x\a.txt" is skipped by UnderScheduled.
                removal_.push_back(d.path);
                if (!Post(kMergeRemoveFolder, s, d, 0)) return;
            } else if (!Post(kMergeRemoveFile, s, d, 0)) {
                return;
            }
        }
    }
    // Posted after all the transfers, so a receiver that handles records in order still finds the
    // files it has to read.
    if (moving && !p.source.empty() && platform::EqualNoCase(p.sourceFolder, p.source.front().path)) {
        if (!Post(kMergeRemoveFolder, p.source.front(), SMergeEntry{}, 1)) return;
    }
    // A stopped run ends without the completion call, so a receiver must not count on getting one
    // after EndMerge.
    if (quit.IsSet()) return;
    if (p.notify)
        p.notify(1, nullptr);
    else
        plugin::SendToWindow(p.notifyWindow, p.notifyMessage, 1, std::unique_ptr<MergeAction>(), &quit);
}

// Returns 1 once the worker is started. A slot in use or missing parameters give 0 and leave the
// slot unchanged.
int BeginMerge(MergeSlot& slot, std::shared_ptr<MergeParams> params) {
    if (slot) {
        plugin::DebugLog(plugin::kTraceImportant, "BeginMerge(), *ppInstanceMemory != NULL!\n");
        return 0;
    }
    if (!params) {
        plugin::DebugLog(plugin::kTraceImportant, "BeginMerge(), pcMerge == NULL!\n");
        return 0;
    }
    slot = std::make_shared<MergeInstance>(std::move(params));
    slot->Start();
    return 1;
}

int EndMerge(MergeSlot& slot) {
    if (!slot) {
        plugin::DebugLog(plugin::kTraceImportant, "EndMerge(), *ppInstanceMemory == NULL!\n");
        return 0;
    }
    // Stop has to come before the reset: the worker's function may hold its own reference, so
    // emptying the slot alone need not end the run. Afterwards the slot can take a new BeginMerge.
    slot->Stop();
    slot.reset();
    return 1;
}

}  // namespace ftx
