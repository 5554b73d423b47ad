// The drive list in its combo: both computers' drives from real drives replies (this PC's
// local engine and the other PC's answering engine), and scripted replies for drives that
// Linux never reports (A:, B:, a 1,457,664-byte drive), posted to the owner's window as the
// wait posts them.
#include <QComboBox>

#include "plugins/filexfer/manager/drive_combo.h"
#include "plugins/filexfer/manager/drive_list.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/tests/window_rig.h"

namespace ftx::testing {
namespace {

// The frame as far as the drive list sees it: documents, the shown document, the replies.
class Owner : public DriveListOwner {
  public:
    explicit Owner(ManagerRig& rig) : rig_(rig) {
        handle_ = platform::qt::BindWidget(&window_, [this](platform::WindowHandle, std::uint32_t m,
                                                            platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
            if (!list) return kResponseHandled;
            if (m == kMsgFindDriveResp) {
                if (w == kWaitReply)
                    list->FindDriveResp(TakePostedReply(l));
                else
                    list->ClearBusy(static_cast<int>(l));
            } else if (m == kMsgSetVolLabelResp) {
                if (w == kWaitReply)
                    list->LabelDriveResp(TakePostedReply(l));
                else
                    list->ClearBusy(static_cast<int>(l));
            }
            return kResponseHandled;
        });
    }
    std::string StartFolder(int computer) const override { return start[computer & 1]; }
    std::string SkipLetters() const override { return "AB"; }
    platform::WindowHandle ReplyWindow() const override { return handle_; }
    CPmxDoc* NewDocument(bool attendee) override {
        docs.push_back(std::make_unique<CPmxDoc>(rig_.front->Locale(), attendee));
        return docs.back().get();
    }
    void ShowDocument(CPmxDoc* doc, bool open) override { shown.push_back(doc); }
    bool HasAttendeeWindow() const override { return attendee != nullptr; }
    void OpenAttendeeWindow(CPmxDoc* doc) override { attendee = doc; }
    void SetRightCaption(const std::string& text) override { caption = text; }

    std::string start[2] = {"C:\\", "C:\\"};
    std::vector<std::unique_ptr<CPmxDoc>> docs;
    std::vector<CPmxDoc*> shown;
    CPmxDoc* attendee = nullptr;
    std::string caption;
    CDriveList* list = nullptr;

  private:
    ManagerRig& rig_;
    QWidget window_;
    platform::WindowHandle handle_{};
};

struct DriveListRig : ManagerRig {
    DriveListRig() {
        EXPECT_TRUE(SpinUntil([&] { return !ctrl->Computer(1).name.empty(); }));
        ctrl->GetSystemInfo(0);
        EXPECT_TRUE(SpinUntil([&] { return !ctrl->Computer(0).name.empty(); }));
        list = std::make_unique<CDriveList>(ctrl, combo, owner, beeper);
        owner.list = list.get();
        combo.Attach(list.get(), [this](CPmxDoc* d) { owner.ShowDocument(d, false); });
    }
    ~DriveListRig() {
        list.reset();
        owner.list = nullptr;
    }
    std::vector<std::string> Items() {
        std::vector<std::string> out;
        for (int i = 0; i < combo.count(); ++i) out.push_back(combo.itemText(i).toStdString());
        return out;
    }
    std::string Current() { return combo.currentText().toStdString(); }

    CDriveCombo combo;
    CountingBeeper beeper;
    Owner owner{*this};
    std::unique_ptr<CDriveList> list;
};

struct ScriptedDrive {
    int number;
    std::uint32_t type = 3;
    std::string label;
    std::string curDir = "\\";
    std::uint32_t totalClusters = 1000, bytesPerSector = 512, sectorsPerCluster = 8;
    std::string fsName = "ext4";
};

std::unique_ptr<RfoRecord> DriveReply(int computer, const ScriptedDrive& d) {
    auto r = std::make_unique<RfoRecord>();
    r->SetU32(kRfoTypeOffset, GET_DRIVES_RESP);
    r->SetU32(kRfoLocalOffset, computer);
    r->bytes[rfo::kDrvNumber] = static_cast<std::uint8_t>(d.number);
    r->SetU32(rfo::kDrvType, d.type);
    r->SetText(rfo::kDrvFsName, 260, d.fsName);
    r->SetText(rfo::kDrvDisplay, 260, d.label);
    r->SetText(rfo::kDrvCurDir, 260, d.curDir);
    r->SetU32(rfo::kDrvSectorsPerCluster, d.sectorsPerCluster);
    r->SetU32(rfo::kDrvBytesPerSector, d.bytesPerSector);
    r->SetU32(rfo::kDrvTotalClusters, d.totalClusters);
    r->length = 1392;
    return r;
}

std::unique_ptr<RfoRecord> LastReply(int computer, const std::string& skip, const std::string& path) {
    auto r = std::make_unique<RfoRecord>();
    r->SetU32(kRfoStatusOffset, kRfoComplete);
    r->SetU32(kRfoTypeOffset, GET_DRIVES_RESP);
    r->SetU32(kRfoLocalOffset, computer);
    r->SetText(rfo::kDrvRespSkip, 27, skip);
    r->SetText(rfo::kDrvRespPath, 520, path);
    return r;
}

// Posts a reply to the owner's window as the wait does, and lets it be handled.
void Post(DriveListRig& rig, std::unique_ptr<RfoRecord> reply, std::uint32_t message = kMsgFindDriveResp) {
    PostReply(rig.owner.ReplyWindow(), message, std::move(reply));
    QTest::qWait(20);
    QCoreApplication::processEvents();
}

TEST(DriveList, BothComputersAndTheirDrivesFromRealReplies) {
    DriveListRig rig;
    const std::string thisHeader = "This PC:  " + rig.ctrl->Computer(1).name;
    const std::string otherHeader = "Other PC:  " + rig.ctrl->Computer(0).name;
    // The other PC first: this PC's header and drives still come first.
    rig.list->AddPcEntry(0);
    EXPECT_EQ(rig.owner.caption, otherHeader);
    ASSERT_TRUE(SpinUntil([&] { return !rig.list->Busy(0) && rig.combo.count() >= 2; }));
    rig.list->AddPcEntry(1);
    ASSERT_TRUE(SpinUntil([&] { return !rig.list->Busy(1) && rig.combo.count() >= 4; }));
    const auto items = rig.Items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], thisHeader);
    // A drive's label is its mount point: C: is the root, also under the test root.
    EXPECT_EQ(items[1], "(C:) /");
    EXPECT_EQ(items[2], otherHeader);
    EXPECT_EQ(items[3], "(C:) /");
    // Each computer's default drive (its start folder's) was shown, this PC's last.
    ASSERT_EQ(rig.owner.shown.size(), 2u);
    EXPECT_EQ(rig.owner.shown[0]->IsLocal(), 0);
    EXPECT_EQ(rig.owner.shown[1]->IsLocal(), 1);
    EXPECT_NE(rig.owner.attendee, nullptr) << "this PC's drives make the attendee document";
    EXPECT_TRUE(rig.owner.attendee->IsAttendeeDocument());
    // The skip letters and start folder went out in the other PC's request.
    auto records = rig.other->RequestRecords();
    ASSERT_FALSE(records.empty());
    std::string skip, path;
    ASSERT_TRUE(GetText(records.back(), rfo::kDrvSkip, 27, skip));
    ASSERT_TRUE(GetText(records.back(), rfo::kDrvPath, 520, path));
    EXPECT_EQ(skip, "AB");
    EXPECT_EQ(path, "C:\\");
    // Icons: headers at 4 pixels, the real drive (fixed) at 20.
    const QString th = QString::fromStdString(thisHeader), oh = QString::fromStdString(otherHeader);
    EXPECT_EQ(ChooseDriveIcon(rig.combo.itemText(0), th, oh, nullptr).icon, kIconThisPc);
    EXPECT_EQ(ChooseDriveIcon(rig.combo.itemText(2), th, oh, nullptr).indent, 4);
    EXPECT_EQ(ChooseDriveIcon(rig.combo.itemText(2), th, oh, nullptr).icon, kIconOtherPc);
    rig.combo.show();
    rig.combo.setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.combo));
    Screenshot(&rig.combo, "drive-combo");
}

TEST(DriveList, ScriptedRepliesOrderTextsAndIcons) {
    DriveListRig rig;
    rig.other->answering_ = false;
    rig.list->AddPcEntry(1);
    ASSERT_TRUE(SpinUntil([&] { return !rig.list->Busy(1); }));
    rig.list->AddPcEntry(0);  // request goes out, nothing answers: the test does
    rig.list->ClearBusy(0);
    const int before = rig.combo.count();
    Post(rig, DriveReply(0, {1, 2, "", "", 0}));                                 // A: listed without details
    Post(rig, DriveReply(0, {2, 2, "", "", 2847, 512, 1}));                     // B: 1,457,664 bytes
    Post(rig, DriveReply(0, {4, 5, "cdrom", "\\", 1233652, 512, 1}));            // 631,629,824 bytes
    Post(rig, DriveReply(0, {5, 4, "share"}));
    Post(rig, DriveReply(0, {6, 6, "ram"}));
    Post(rig, DriveReply(0, {7, 3, "odd", "\\", 2847, 512, 1}));                // 1,457,664 bytes, fixed
    Post(rig, DriveReply(0, {8, 0, "unknown"}));
    Post(rig, DriveReply(0, {9, 3, "", "\\", 1440, 512, 1}));                   // 737,280 bytes
    // This PC's late drive goes above the other PC's header.
    Post(rig, DriveReply(1, {25, 3, "late"}));
    Post(rig, DriveReply(1, {24, 3, "/"}));  // a drive's label is its mount point
    // Drive numbers outside 1 to 26 are not read.
    Post(rig, DriveReply(0, {0, 3, "zero"}));
    Post(rig, DriveReply(0, {27, 3, "beyond"}));
    auto items = rig.Items();
    ASSERT_EQ(static_cast<int>(items.size()), before + 10);
    const int other = before + 1;  // the other PC's header, moved down by this PC's late drives
    EXPECT_EQ(items[other - 2], "(Y:) Late");
    EXPECT_EQ(items[other - 1], "(X:) /");
    EXPECT_EQ(items[other].rfind("Other PC:  ", 0), 0u);
    const std::vector<std::string> expected = {"(A:) Floppy", "(B:) Floppy", "(D:) Cdrom", "(E:) Share",
                                               "(F:) Ram",    "(G:) Odd",    "(H:) Unknown", "(I:) "};
    EXPECT_EQ(std::vector<std::string>(items.begin() + other + 1, items.end()), expected);

    struct Case {
        char letter;
        int icon;
    } icons[] = {{'A', kIconRemovable}, {'B', kIconFloppy144}, {'D', kIconCdRom},   {'E', kIconNetwork},
                 {'F', kIconRamDisk},   {'G', kIconFloppy144}, {'H', kIconRemovable}, {'I', kIconFloppy720}};
    const QString th = QString::fromStdString(rig.list->HeaderText(1));
    const QString oh = QString::fromStdString(rig.list->HeaderText(0));
    for (const auto& c : icons) {
        int position = -1;
        CPmxDoc* doc = rig.list->FindDriveItem(c.letter, 0, &position);
        ASSERT_NE(doc, nullptr) << c.letter;
        const auto choice = ChooseDriveIcon(rig.combo.itemText(position), th, oh, doc);
        EXPECT_EQ(choice.icon, c.icon) << c.letter;
        EXPECT_EQ(choice.indent, 20);
    }
    EXPECT_EQ(rig.list->FindDriveItem('A', 0)->Drive().type, 2u) << "no current folder: removable";
    EXPECT_EQ(rig.list->FindDriveItem('Y', 0), nullptr) << "this PC's drive is not the other PC's";
    EXPECT_FALSE(rig.ctrl->OldLayout());
    Post(rig, DriveReply(0, {10, 3, "old", "\\", 1000, 512, 8, "OLDMODE"}));
    EXPECT_TRUE(rig.ctrl->OldLayout()) << "an OLDMODE drive marks the peer as old";
    rig.combo.showPopup();
    QTest::qWait(100);
    Screenshot(rig.combo.view()->window(), "drive-combo-open");
    rig.combo.hidePopup();
}

TEST(DriveList, ChoosingADriveWithoutDetailsQueriesThatDrive) {
    DriveListRig rig;
    rig.other->answering_ = false;
    rig.list->AddPcEntry(0);
    rig.list->ClearBusy(0);
    Post(rig, DriveReply(0, {1, 2, "", "", 0}));
    Post(rig, DriveReply(0, {3, 3, "main"}));
    Post(rig, LastReply(0, "AB", "C:\\"));
    ASSERT_FALSE(rig.owner.shown.empty());
    EXPECT_EQ(rig.owner.shown.back()->Drive().Letter(), 'C');
    rig.owner.shown.clear();
    // The user picks A: a query for A alone goes out and nothing is shown yet.
    int position = -1;
    rig.list->FindDriveItem('A', 0, &position);
    ASSERT_GE(position, 0);
    rig.combo.setCurrentIndex(position);
    const std::size_t sent = rig.other->RequestRecords().size();
    emit rig.combo.activated(position);
    EXPECT_TRUE(rig.owner.shown.empty());
    EXPECT_TRUE(rig.list->Busy(0));
    ASSERT_TRUE(SpinUntil([&] { return rig.other->RequestRecords().size() > sent; }));
    std::string skip, path;
    const auto last = rig.other->RequestRecords().back();
    ASSERT_TRUE(GetText(last, rfo::kDrvSkip, 27, skip));
    ASSERT_TRUE(GetText(last, rfo::kDrvPath, 520, path));
    EXPECT_EQ(skip, " BCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(path, "A:\\");
    // A second request while it is outstanding only beeps.
    EXPECT_EQ(rig.list->GetDrives(0, 'A', nullptr, 0), 0);
    EXPECT_EQ(rig.beeper.beeps, 1);
    // No disk: the size stays 0 and the window is not switched.
    Post(rig, DriveReply(0, {1, 2, "", "", 0}));
    Post(rig, LastReply(0, " BCDEFGHIJKLMNOPQRSTUVWXYZ", "A:\\"));
    EXPECT_FALSE(rig.list->Busy(0));
    EXPECT_TRUE(rig.owner.shown.empty());
    // With a disk in it: switched.
    emit rig.combo.activated(position);
    Post(rig, DriveReply(0, {1, 2, "", "\\", 2847, 512, 1}));
    Post(rig, LastReply(0, " BCDEFGHIJKLMNOPQRSTUVWXYZ", "A:\\"));
    ASSERT_EQ(rig.owner.shown.size(), 1u);
    EXPECT_EQ(rig.owner.shown[0]->Drive().Letter(), 'A');
    // A wait closed with wParam 1 clears the busy flag.
    EXPECT_EQ(rig.list->GetDrives(0, 'C', nullptr, 0), 1);
    EXPECT_TRUE(rig.list->Busy(0));
    platform::PostMessage(rig.owner.ReplyWindow(), kMsgFindDriveResp, kWaitCancelled, 0);
    ASSERT_TRUE(SpinUntil([&] { return !rig.list->Busy(0); }));
}

TEST(DriveList, TheDefaultDriveIsTheStartFoldersOrTheFirstWithASize) {
    DriveListRig rig;
    rig.other->answering_ = false;
    rig.owner.start[0] = "E:\\WORK";
    rig.list->AddPcEntry(0);
    rig.list->ClearBusy(0);
    Post(rig, DriveReply(0, {1, 2, "", "", 0}));
    Post(rig, DriveReply(0, {4, 3, "d"}));
    Post(rig, DriveReply(0, {5, 5, "empty cd", "\\", 0}));  // the start folder's drive has no size
    Post(rig, DriveReply(0, {3, 3, "c"}));
    Post(rig, LastReply(0, "AB", "E:\\WORK"));
    ASSERT_EQ(rig.owner.shown.size(), 1u);
    EXPECT_EQ(rig.owner.shown[0]->Drive().Letter(), 'C') << "A to Z: C before D (order of the letters)";
    EXPECT_EQ(rig.Current(), "(C:) C");
    // With a size, the start folder's drive wins.
    DriveListRig second;
    second.other->answering_ = false;
    second.owner.start[0] = "E:\\WORK";
    second.list->AddPcEntry(0);
    second.list->ClearBusy(0);
    Post(second, DriveReply(0, {3, 3, "c"}));
    Post(second, DriveReply(0, {5, 3, "e"}));
    Post(second, LastReply(0, "AB", "E:\\WORK"));
    ASSERT_EQ(second.owner.shown.size(), 1u);
    EXPECT_EQ(second.owner.shown[0]->Drive().Letter(), 'E');
}

TEST(DriveList, LabelChangesAndTheOtherPcLeaving) {
    DriveListRig rig;
    rig.list->AddPcEntry(1);
    ASSERT_TRUE(SpinUntil([&] { return !rig.list->Busy(1); }));
    rig.list->AddPcEntry(0);
    ASSERT_TRUE(SpinUntil([&] { return !rig.list->Busy(0) && rig.combo.count() == 4; }));
    rig.other->answering_ = false;
    // A label request goes to the other PC; a second one only beeps.
    EXPECT_EQ(rig.list->LabelDrive("C:\\", "NEWNAME", 0), 1);
    EXPECT_EQ(rig.list->LabelDrive("C:\\", "OTHER", 0), 0);
    EXPECT_EQ(rig.beeper.beeps, 1);
    auto reply = std::make_unique<RfoRecord>();
    reply->SetU32(kRfoStatusOffset, kRfoComplete);
    reply->SetU32(kRfoTypeOffset, SET_VOL_LABEL_RESP);
    reply->SetText(rfo::kLabelRoot, 520, "C:\\");
    reply->SetText(rfo::kLabelText, 520, "NEWNAME");
    Post(rig, std::move(reply), kMsgSetVolLabelResp);
    EXPECT_FALSE(rig.list->Busy(0));
    auto items = rig.Items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3], "(C:) Newname") << "replaced in place";
    EXPECT_EQ(rig.combo.currentIndex(), 3) << "and selected";
    EXPECT_EQ(items[1], "(C:) /") << "this PC's C: is another drive";
    // The other PC leaves: its header and drives go, this PC's drive shows again.
    rig.list->RemoveOtherPc();
    items = rig.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], "(C:) /");
    EXPECT_EQ(rig.combo.currentIndex(), 1);
}

}  // namespace
}  // namespace ftx::testing
