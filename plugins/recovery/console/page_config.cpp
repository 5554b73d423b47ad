/*
 * Lets the user choose which system files, custom files and registry data the agent backs up, and
 * start a backup. Commands edit local lists or send a request through the host, and the agent's
 * answers come back through OnReply, which alone fills the lists from the agent. Ticks live in the
 * page state and reach the system list only when Save or Defaults synchronises them. changed_
 * gates Save: edits raise it, and a reload or a successful save clears it.
 */
#include "plugins/recovery/console/page_config.h"

#include <utility>

#include "platform/nocase.h"
#include "plugins/recovery/console/console_texts.h"

namespace recovery::console {
namespace {

using namespace protocol;

// Each row ties the file index exchanged with the agent to a check box id. An index has meaning
// only within its own table: 2 is PROTOCOL.INI here but AUTOEXEC.NT in the other.
const std::vector<SystemFile> kFiles98 = {
    {0, 226, "WIN.INI", "win.ini"},         {1, 225, "SYSTEM.INI", "system.ini"},
    {2, 224, "PROTOCOL.INI", "protocol.ini"}, {3, 221, "AUTOEXEC.BAT", "autoexec.bat"},
    {4, 222, "CONFIG.SYS", "config.sys"},   {5, 223, "MSDOS.SYS", "msdos.sys"},
};
const std::vector<SystemFile> kFilesNt = {
    {0, 226, "WIN.INI", "win.ini"},       {1, 225, "SYSTEM.INI", "system.ini"},
    {2, 221, "AUTOEXEC.NT", "autoexec.nt"}, {3, 222, "CONFIG.NT", "config.nt"},
    {4, 239, "BOOT.INI", "boot.ini"},
};
// Both tables give these two files the same box ids, so one pair of constants serves either part.
constexpr int kWinIniBox = 226;
constexpr int kAutoexecBox = 221;
constexpr std::size_t kMaxPathChars = 259;

// Filler lines stand in the list when there is no file to show. They can be selected like others,
// so Remove uses this to leave them alone.
bool IsFiller(const std::string& text) {
    return text == StringText(IDS_NO_CUSTOM_FILES) || text == StringText(IDS_REQUESTING);
}

}  // namespace

// Only input with a leading slash is converted: "/dos/a.txt" becomes "C:\dos\a.txt", while
// "D:\a.txt" and "dos/a.txt" stay as typed.
std::string UserPcPath(const std::string& typed) {
    if (typed.empty() || typed[0] != '/') return typed;
    std::string path = "C:" + typed;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

CPageConfig::CPageConfig(PageHost& host, SheetPart part) : host_(host), part_(part) {}

std::uint8_t CPageConfig::Tag() const {
    return part_ == SheetPart::Config98 ? kConfig98Tag : kConfigNtTag;
}

const std::vector<SystemFile>& CPageConfig::SystemFiles() const {
    return part_ == SheetPart::Config98 ? kFiles98 : kFilesNt;
}

// Also serves the refresh command, so edits that were not saved are dropped. The boxes keep their
// old ticks until the files reply resets them.
void CPageConfig::OnActivate() {
    changed_ = false;
    state_.texts[IDC_PATH].clear();
    system_.RemoveAll();
    custom_.RemoveAll();
    state_.lines = {{StringText(IDS_REQUESTING), -1}};
    state_.selected = -1;
    Changed();
    host_.Send(WriteHeader({RC_GET_FILES, kAgentTag, Tag(), 0}));
}

void CPageConfig::OnCommand(int id) {
    switch (id) {
        case IDC_ADD: Add(); return;
        case IDC_REMOVE: Remove(); return;
        case IDC_SAVE: Save(); return;
        case IDC_DEFAULTS: Defaults(); return;
        case IDC_REFRESH_SETTINGS: OnActivate(); return;
        case IDC_BACKUP: Backup(); return;
        case IDC_CONFIG_EXIT: host_.Exit(); return;
        default: return;
    }
}

// An id that is not on this part's page is ignored. A click counts as a change even when a second
// one puts the box back.
void CPageConfig::OnCheckClicked(int id, bool checked) {
    bool known = id == IDC_REGISTRY;
    for (const SystemFile& f : SystemFiles()) known = known || f.box == id;
    if (!known) return;
    state_.checked[id] = checked;
    changed_ = true;
}

void CPageConfig::OnSelectLine(int row) {
    state_.selected = row >= 0 && row < static_cast<int>(state_.lines.size()) ? row : -1;
}

// Does not raise changed_: a path counts only once it is verified, and the comment belongs to the
// backup and not to the file selection.
void CPageConfig::OnEditChanged(int id, std::string text) {
    if (id == IDC_PATH || id == IDC_COMMENT) state_.texts[id] = std::move(text);
}

void CPageConfig::OnReply(const Reply& reply) {
    switch (reply.header.type) {
        case RC_GET_FILES_REPLY:
            // A reply with only a status has no file list, and reading it as one would empty both
            // lists.
            if (!reply.statusOnly) OnFilesReply(reply);
            return;
        case RC_VERIFY_FILE_REPLY:
            OnVerifyReply(reply.header.status);
            return;
        case RC_SET_FILES_REPLY:
            OnSaveReply(reply.header.status);
            return;
        case RC_BACKUP_REPLY:
            // A backup that worked ends silently; one that failed says so.
            if (reply.header.status != 0)
                host_.Message(part_, StringText(IDS_BACKUP_FAILED, reply.header.status), Icon::Error);
            return;
        default:
            return;
    }
}

// Entries not marked custom go to the system list. One whose index no table row has ticks no box
// but stays in the list.
void CPageConfig::OnFilesReply(const Reply& reply) {
    registry_ = reply.files.registryFlag == 1;
    system_.RemoveAll();
    custom_.RemoveAll();
    for (const SFileEntry& e : reply.files.entries) {
        const CFileEntry entry{static_cast<int>(e.index), e.path, static_cast<int>(e.kind)};
        (e.kind == CFileEntry::kKindCustom ? custom_ : system_).AddEntry(entry);
    }
    ShowCustomList();
    for (const SystemFile& f : SystemFiles()) state_.checked[f.box] = false;
    state_.checked[IDC_REGISTRY] = false;
    for (const CFileEntry& entry : system_.Entries())
        for (const SystemFile& f : SystemFiles())
            if (f.index == entry.index) state_.checked[f.box] = true;
    state_.checked[IDC_REGISTRY] = registry_;
    Changed();
}

// Rebuilds the lines and tries to keep the selection, first on the entry with the same index, then
// on the same row number. If the last of three lines was selected and removed, row 2 no longer
// exists and the selection becomes -1. The old line's data must be read before the lines are
// cleared.
void CPageConfig::ShowCustomList() {
    const std::int64_t keptData =
        state_.selected >= 0 && state_.selected < static_cast<int>(state_.lines.size())
            ? state_.lines[state_.selected].data
            : -1;
    const int keptRow = state_.selected;
    state_.lines.clear();
    int noted = -1;
    for (const CFileEntry& entry : custom_.Entries()) {
        if (entry.index == keptData) noted = static_cast<int>(state_.lines.size());
        state_.lines.push_back({entry.path, entry.index});
    }
    if (!state_.lines.empty()) {
        const int row = noted >= 0 ? noted : keptRow;
        state_.selected = row >= 0 && row < static_cast<int>(state_.lines.size()) ? row : -1;
    } else {
        state_.lines.push_back({StringText(IDS_NO_CUSTOM_FILES), -1});
        state_.selected = -1;
    }
    Changed();
}

// Local checks come first, and the agent is asked about the file only when they pass. Nothing
// enters the list until OnVerifyReply sees status 0.
void CPageConfig::Add() {
    const std::string typed = state_.Text(IDC_PATH);
    if (typed.empty()) return;
    const std::string path = UserPcPath(typed);
    if (path.size() > kMaxPathChars) {
        host_.Message(part_, StringText(IDS_PATH_LENGTH), Icon::Error);
        return;
    }
    if (path.size() >= 2 && path[1] == ':' &&
        (path[0] == 'a' || path[0] == 'A' || path[0] == 'b' || path[0] == 'B')) {
        host_.Message(part_, StringText(IDS_DRIVE_LETTER), Icon::Error);
        return;
    }
    if (system_.ExistsByPath(path) || custom_.ExistsByPath(path)) {
        host_.Message(part_, StringText(IDS_PATH_EXISTS), Icon::Error);
        return;
    }
    // The verify reply is handled by its status alone, so the path has to be remembered here.
    keptPath_ = path;
    host_.Send(WriteFileQuery({RC_VERIFY_FILE, kAgentTag, Tag(), 0}, path));
}

void CPageConfig::OnVerifyReply(int status) {
    if (status == 0) {
        // With no path waiting, a success has nothing to add. After a failure the typed text stays
        // in its field, so the user can correct it.
        if (keptPath_.empty()) return;
        changed_ = true;
        custom_.InsertByPath(keptPath_, CFileEntry::kKindCustom);
        keptPath_.clear();
        state_.texts[IDC_PATH].clear();
        ShowCustomList();
    } else if (status == 8) {
        host_.Message(part_, StringText(IDS_FILE_NOT_FOUND), Icon::Error);
    } else {
        host_.Message(part_, StringText(IDS_VERIFY_FAILED, status), Icon::Error);
    }
}

// The row number serves as the entry index, so the two must agree; Renumber runs after the removal
// and before the list is shown again.
void CPageConfig::Remove() {
    if (state_.selected < 0 || state_.selected >= static_cast<int>(state_.lines.size())) return;
    if (IsFiller(state_.lines[state_.selected].text)) return;
    changed_ = true;
    custom_.RemoveByIndex(state_.selected);
    custom_.Renumber();
    ShowCustomList();
}

// Brings system_ and registry_ in line with the ticks. An entry already present is left as it is,
// so a path received from the agent is not replaced by the table's name. Unticking BOOT.INI, which
// is neither special box, removes the entry with index 4.
void CPageConfig::SynchroniseBoxes() {
    for (const SystemFile& f : SystemFiles()) {
        const bool checked = state_.Checked(f.box);
        // WIN.INI is looked up by its name both ways, AUTOEXEC by its name when it goes.
        const CFileEntry* byName = system_.FindByName(f.name);
        if (checked) {
            const bool present = f.box == kWinIniBox ? byName != nullptr : system_.ExistsByIndex(f.index);
            if (!present) system_.AddEntry(CFileEntry{f.index, f.name, CFileEntry::kKindSystem});
        } else if (f.box == kWinIniBox || f.box == kAutoexecBox) {
            if (byName != nullptr) system_.RemoveByIndex(byName->index);
        } else if (system_.ExistsByIndex(f.index)) {
            system_.RemoveByIndex(f.index);
        }
    }
    registry_ = state_.Checked(IDC_REGISTRY);
}

void CPageConfig::Save() {
    if (!changed_) {
        host_.Message(part_, StringText(IDS_NO_CHANGES), Icon::Warning);
        return;
    }
    // The system list may lag behind the boxes, so this has to run before the check for an empty
    // selection.
    SynchroniseBoxes();
    if (!registry_ && system_.Entries().empty() && custom_.Entries().empty()) {
        host_.Message(part_, StringText(IDS_NOTHING_SELECTED), Icon::Warning);
        return;
    }
    // System and custom entries travel in one list, each with its kind, by which OnFilesReply can
    // separate them again. changed_ stays set until the reply reports success, so a failed save
    // can be repeated.
    SFileListMsg message{{RC_SET_FILES, kAgentTag, Tag(), 0}, registry_ ? 1u : 0u, {}};
    for (const CFileList* list : {&system_, &custom_})
        for (const CFileEntry& e : list->Entries())
            message.entries.push_back({static_cast<std::uint32_t>(e.index),
                                       static_cast<std::uint32_t>(e.kind), e.path});
    host_.Send(WriteFileListMsg(message));
}

void CPageConfig::OnSaveReply(int status) {
    if (status == 0) {
        changed_ = false;
        host_.Message(part_, StringText(IDS_SAVED), Icon::Information);
    } else if (status == CFileList::kStatusWriteFailed) {
        host_.Message(part_, StringText(IDS_SAVE_WRITE_ERROR), Icon::Error);
    } else {
        host_.Message(part_, StringText(IDS_SAVE_FAILED, status), Icon::Error);
    }
}

// With no custom files the defaults apply at once; otherwise they wait for the answer, and a
// refusal changes nothing. The callback holds this page's address, so the page must still exist
// when it runs. Nothing is sent until Save.
void CPageConfig::Defaults() {
    auto apply = [this](bool ok) {
        if (!ok) return;
        changed_ = true;
        for (const SystemFile& f : SystemFiles()) state_.checked[f.box] = true;
        state_.checked[IDC_REGISTRY] = true;
        SynchroniseBoxes();
        custom_.RemoveAll();
        ShowCustomList();
    };
    if (custom_.Entries().empty()) {
        apply(true);
        return;
    }
    host_.Message(part_, StringText(IDS_ASK_REMOVE_CUSTOM), Icon::Question, apply, true);
}

// The request carries no file list, so selection changes that were not saved are not part of it. A
// comment longer than the description field is cut to fit.
void CPageConfig::Backup() {
    std::string comment = state_.Text(IDC_COMMENT);
    if (comment.empty()) comment = StringText(IDS_USER_BACKUP);
    if (comment.size() > kDescriptionField) comment.resize(kDescriptionField);
    host_.Send(WriteRecordMessage({RC_BACKUP, kAgentTag, Tag(), 0}, {0, comment, "", host_.Now()}));
    host_.SetBusy();
    state_.texts[IDC_COMMENT].clear();
    Changed();
}

}  // namespace recovery::console
