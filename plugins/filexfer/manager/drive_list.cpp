/*
 * Fills the combo from drive replies and finds drives again by their text and position in it.
 * AddPcEntry adds a computer's header, opens its session and calls GetDrives; the answers come
 * later to FindDriveResp, one record per drive and then a completing one that picks what to show.
 * The combo itself is the table of drives: item data holds the document's address, and the other
 * PC's header divides the two computers' items. Drive and label requests share one busy flag per
 * computer, set once a request is sent.
 */
#include "plugins/filexfer/manager/drive_list.h"

#include <QComboBox>
#include <QVariant>

#include "platform/codepage.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/manager/response_messages.h"

namespace ftx {
namespace {

// Item data beside the document: which computer's header an item is (1 + index), 0 for a drive.
constexpr int kHeaderRole = Qt::UserRole + 1;
constexpr std::size_t kSkipField = 27;

QString Qt8(const std::string& text) { return QString::fromStdString(platform::Cp1252ToUtf8(text)); }

CPmxDoc* DocAt(const QComboBox& combo, int i) {
    if (i < 0 || i >= combo.count()) return nullptr;
    return reinterpret_cast<CPmxDoc*>(combo.itemData(i).value<quintptr>());
}

void SetDoc(QComboBox& combo, int i, CPmxDoc* doc) {
    combo.setItemData(i, QVariant::fromValue(reinterpret_cast<quintptr>(doc)));
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool Alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

CDriveList::CDriveList(std::shared_ptr<CFTClientCtrl> ctrl, QComboBox& combo, DriveListOwner& owner,
                       Beeper& beeper)
    : ctrl_(std::move(ctrl)), combo_(combo), owner_(owner), beeper_(beeper) {}

CDriveList::~CDriveList() {
    ctrl_->StopRfo(session_[0]);
    ctrl_->StopRfo(session_[1]);
}

std::string CDriveList::DriveItemText(const CPmxDoc& doc) {
    const char letter = doc.Drive().Letter();
    std::string label = ProperCaseName(doc.Drive().label);
    if (label.empty() && (letter == 'A' || letter == 'B')) label = "Floppy";
    return std::string("(") + letter + ":) " + label;
}

// The header is known by its role value and not by its text, which AddPcEntry may rewrite. Drives
// have no such value and read as 0.
int CDriveList::OtherHeaderPosition() const {
    for (int i = 0; i < combo_.count(); ++i)
        if (combo_.itemData(i, kHeaderRole).toInt() == 1) return i;
    return -1;
}

void CDriveList::AddPcEntry(int computer) {
    computer &= 1;
    header_[computer] = (computer == 1 ? "This PC:  " : "Other PC:  ") + ctrl_->Computer(computer).name;
    if (computer == 0) owner_.SetRightCaption(header_[0]);
    int position = -1;
    for (int i = 0; i < combo_.count(); ++i)
        if (combo_.itemData(i, kHeaderRole).toInt() == computer + 1) position = i;
    if (position >= 0) {
        combo_.setItemText(position, Qt8(header_[computer]));
    } else {
        // This PC's header heads the list whenever it comes.
        position = computer == 1 ? 0 : combo_.count();
        combo_.insertItem(position, Qt8(header_[computer]));
        SetDoc(combo_, position, nullptr);
        combo_.setItemData(position, computer + 1, kHeaderRole);
    }
    headerAdded_[computer] = true;
    if (combo_.currentIndex() < 0) combo_.setCurrentIndex(position);
    if (!session_[computer]) session_[computer] = ctrl_->StartRfo(computer);
    GetDrives(computer, 0, nullptr, 0);
}

int CDriveList::GetDrives(int computer, char letter, const std::string* path, std::uint32_t cookie) {
    computer &= 1;
    if (busy_[computer]) {
        beeper_.Beep();
        return 0;
    }
    std::string skip, where;
    if (letter != 0) {
        // One drive is asked for by skipping the other 25: for 'c' the text becomes "AB
        // DEFGHIJKLMNOPQRSTUVWXYZ" and the path "C:\". Blanking the letter instead of removing it
        // keeps the length at 26, by which FindDriveResp recognises the request.
        skip = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (char& c : skip)
            if (c == Upper(letter)) c = ' ';
        where = std::string(1, Upper(letter)) + ":\\";
    } else {
        skip = owner_.SkipLetters();
        where = owner_.StartFolder(computer);
    }
    if (path) where = *path;
    const auto& s = session_[computer];
    if (!s) return 0;
    int rc = kEngineNoInstance;
    {
        // The engine pointer is tested and used under the session's lock. When the call is not
        // made, rc keeps kEngineNoInstance and the request counts as not sent.
        std::lock_guard own(s->hOwnRfo);
        // Texts that do not fit their fields are refused, never cut.
        if (s->engine && skip.size() < kSkipField && where.size() <= kMaxWirePath)
            rc = RfoGetDrives(s->engine, skip, where, cookie, computer == 1);
    }
    if (rc != 0) return 0;
    // Set after the request was accepted: a refused one has no reply that would clear the flag.
    busy_[computer] = true;
    ctrl_->StartWaitDlg(s, computer, owner_.ReplyWindow(), kMsgFindDriveResp, false);
    return 1;
}

void CDriveList::FindDriveResp(std::unique_ptr<RfoRecord> reply) {
    if (!reply) return;
    if (reply->Type() != GET_DRIVES_RESP) {
        plugin::DebugLog(plugin::kTraceImportant, "CDriveList::FindDriveResp(), Rfo Type not GET_DRIVES_RESP (eRfoType=%d)!\n",
                         static_cast<int>(reply->Type()));
        return;
    }
    const int computer = reply->U32(kRfoLocalOffset) ? 1 : 0;
    if (reply->Status() == kRfoComplete) {
        busy_[computer] = false;
        std::string skip, path;
        if (!reply->Text(rfo::kDrvRespSkip, kSkipField, skip)) skip.clear();
        if (!reply->Text(rfo::kDrvRespPath, kPathField, path)) path.clear();
        // A skip text of 26 characters marks a request for one drive, and the path's first letter
        // says which to show. Otherwise the list is complete and the computer's default drive is
        // chosen.
        if (skip.size() == 26) {
            CPmxDoc* doc = path.empty() ? nullptr : FindDriveItem(path[0], computer);
            if (doc && doc->TotalBytes() != 0) ShowDrive(doc, computer, true);
        } else if (CPmxDoc* doc = SelectDefaultDrive(computer)) {
            ShowDrive(doc, computer, true);
        }
        if (computer == 1 && !owner_.HasAttendeeWindow()) MakeAttendeeDocument();
        return;
    }
    // The drive number names a letter and is looked up: one outside 1 to 26 is not read.
    auto drive = ReadDriveInfo(*reply);
    if (!drive) {
        plugin::DebugLog(plugin::kTraceImportant, "CDriveList::FindDriveResp(), Bad drive record!\n");
        return;
    }
    int position = -1;
    CPmxDoc* doc = FindDriveItem(drive->Letter(), computer, &position);
    const bool known = doc != nullptr;
    // A drive already listed is refreshed in its existing document, so a header item that points
    // to that document stays valid.
    if (!doc) doc = owner_.NewDocument(false);
    if (!doc) return;
    // A drive without a current folder counts as type 2, which makes GetSelectedDoc ask for its
    // details when the user chooses it.
    if (drive->curDir.empty()) drive->type = 2;
    doc->Init(*drive, computer == 1, header_[computer]);
    if (drive->fsName == "OLDMODE") ctrl_->SetOldLayout(true);
    const QString text = Qt8(DriveItemText(*doc));
    if (known) {
        combo_.removeItem(position);
    } else if (computer == 1) {
        // A new drive of this PC goes just before the other PC's header, because FindDriveItem
        // tells the computers apart by that position. With the header at 2, the drive becomes item
        // 2 and the header moves to 3.
        position = OtherHeaderPosition();
        if (position < 0) position = combo_.count();
    } else {
        position = combo_.count();
    }
    combo_.insertItem(position, text);
    SetDoc(combo_, position, doc);
    combo_.setCurrentIndex(position);
}

CPmxDoc* CDriveList::SelectDefaultDrive(int computer) {
    computer &= 1;
    const int header = computer == 1 ? (headerAdded_[1] ? 0 : -1) : OtherHeaderPosition();
    const std::string start = owner_.StartFolder(computer);
    const char startLetter = start.empty() ? 0 : Upper(start[0]);
    if (header >= 0) {
        // A header that has a document keeps it, so a repeated listing does not change the drive
        // shown; just the combo's selection moves to the start folder's letter.
        if (CPmxDoc* shown = DocAt(combo_, header)) {
            if (startLetter) SelectDriveItem(startLetter, computer);
            return shown;
        }
    }
    std::string order;
    // The start folder's letter is tried before the alphabet: for "D:\WORK" the order is D, A, B,
    // C, D and so on. The second D changes nothing.
    if (Alpha(startLetter)) order += startLetter;
    for (char c = 'A'; c <= 'Z'; ++c) order += c;
    for (char c : order) {
        int position = -1;
        CPmxDoc* doc = FindDriveItem(c, computer, &position);
        if (doc && doc->TotalBytes() != 0) {
            if (header >= 0) SetDoc(combo_, header, doc);
            combo_.setCurrentIndex(position);
            return doc;
        }
    }
    return nullptr;
}

CPmxDoc* CDriveList::GetSelectedDoc(bool fetch, std::uint32_t cookie) {
    CPmxDoc* doc = DocAt(combo_, combo_.currentIndex());
    if (!doc) return nullptr;
    // Removable drives have type 2 as well, so they are asked again at each choice with fetch. The
    // caller gets null now, and FindDriveResp shows the document when the reply completes,
    // provided the drive has a size.
    if (doc->Drive().type == 2 && fetch && !doc->IsAttendeeDocument()) {
        GetDrives(doc->IsLocal() == 1 ? 1 : 0, doc->Drive().Letter(), nullptr, cookie);
        return nullptr;
    }
    return doc;
}

void CDriveList::SelectDriveItem(char letter, int computer) {
    int position = -1;
    FindDriveItem(letter, computer, &position);
    if (position >= 0) combo_.setCurrentIndex(position);
}

CPmxDoc* CDriveList::FindDriveItem(char letter, int computer, int* position) const {
    if (position) *position = -1;
    const QString prefix = QStringLiteral("(%1:) ").arg(Alpha(letter) ? QChar(Upper(letter)) : QChar(' '));
    const int other = OtherHeaderPosition();
    const int count = combo_.count();
    if (count == 0) return nullptr;
    // Like the combo's own prefix search: from after the start, round the end.
    const int start = (computer & 1) == 0 ? other : -1;
    int found = -1;
    // Take This PC at 0, (C:) at 1, Other PC at 2 and (C:) at 3. For the other PC the search
    // starts after 2 and meets item 3 first; for this PC it starts at 0 and finds item 1.
    for (int step = 1; step <= count; ++step) {
        const int i = (start + step + count) % count;
        if (combo_.itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            found = i;
            break;
        }
    }
    if (found < 0) return nullptr;
    // The search can wrap into the wrong computer's items: when the other PC has no D: but this PC
    // does, this PC's D: is found. The side test rejects it, and the caller gets null.
    const bool thisSide = other < 0 || found < other;
    if (((computer & 1) == 1) != thisSide) return nullptr;
    CPmxDoc* doc = DocAt(combo_, found);
    if (!doc) return nullptr;
    if (position) *position = found;
    return doc;
}

void CDriveList::ShowDrive(CPmxDoc* doc, int computer, bool open) {
    (void)computer;
    owner_.ShowDocument(doc, open);
}

void CDriveList::MakeAttendeeDocument() {
    CPmxDoc* doc = owner_.NewDocument(true);
    if (doc) owner_.OpenAttendeeWindow(doc);
}

void CDriveList::RemoveOtherPc() {
    const int header = OtherHeaderPosition();
    // The other PC's items run from its header to the end of the combo. Removing from the back
    // keeps the indices still to be visited right.
    if (header >= 0)
        for (int i = combo_.count() - 1; i >= header; --i) combo_.removeItem(i);
    headerAdded_[0] = false;
    // Dropped even if a request is outstanding, so that the next AddPcEntry for this computer can
    // ask for its drives.
    busy_[0] = false;
    ctrl_->StopRfo(session_[0]);
    SelectDefaultDrive(1);
}

int CDriveList::LabelDrive(const std::string& rootPath, const std::string& label, int computer) {
    computer &= 1;
    if (busy_[computer]) {
        beeper_.Beep();
        return 0;
    }
    const auto& s = session_[computer];
    if (!s) return 0;
    int rc = kEngineNoInstance;
    {
        std::lock_guard own(s->hOwnRfo);
        if (s->engine && rootPath.size() <= kMaxWirePath && label.size() <= kMaxWirePath)
            rc = RfoSetVolumeLabel(s->engine, rootPath, label, computer == 1);
    }
    if (rc != 0) return 0;
    busy_[computer] = true;
    ctrl_->StartWaitDlg(s, computer, owner_.ReplyWindow(), kMsgSetVolLabelResp, false);
    return 1;
}

void CDriveList::LabelDriveResp(std::unique_ptr<RfoRecord> reply) {
    if (!reply) return;
    if (reply->Type() != SET_VOL_LABEL_RESP) {
        plugin::DebugLog(plugin::kTraceImportant, "CDriveList::LabelDriveResp(), Rfo Type not SET_VOL_LABEL_RESP!\n");
        return;
    }
    const int computer = reply->U32(kRfoLocalOffset) ? 1 : 0;
    // Cleared before the status is looked at, so a failed label request also frees the computer
    // for the next one.
    busy_[computer] = false;
    if (reply->Status() != kRfoComplete) return;
    std::string root;
    if (!reply->Text(rfo::kLabelRoot, kPathField, root) || root.empty()) return;
    int position = -1;
    CPmxDoc* doc = FindDriveItem(root[0], computer, &position);
    if (!doc) return;
    doc->LabelDriveResp(*reply);
    if (position >= 0) {
        combo_.setItemText(position, Qt8(DriveItemText(*doc)));
        combo_.setCurrentIndex(position);
    }
}

}  // namespace ftx
