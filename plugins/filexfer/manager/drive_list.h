// The drive list: both computers and their drives in the drive combo. It asks each computer
// for its drives through a remote-file-operations session of its own, makes and refreshes
// one drive document per drive, keeps the combo's items in step with them (this PC's
// header, its drives in the order their replies came, the other PC's header, its drives),
// chooses the drive a computer shows first and sets drive labels. One drive or label
// request per computer is outstanding at a time: a second one only beeps.
//
// The frame owns the list (and the combo, through its toolbar) and the documents; the list
// lives on the GUI thread and stops its sessions when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/window_messages.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/beeper.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"

class QComboBox;

namespace ftx {

// What the drive list needs of the frame.
class DriveListOwner {
  public:
    virtual ~DriveListOwner() = default;
    // Upper-cased start folder of a computer (1 this PC, 0 the other PC), and the drives that
    // are listed without their details.
    virtual std::string StartFolder(int computer) const = 0;
    virtual std::string SkipLetters() const = 0;
    // Where the replies of the list's requests are posted (32837, 32852).
    virtual platform::WindowHandle ReplyWindow() const = 0;
    // A new drive document through the document template (owned by the frame).
    virtual CPmxDoc* NewDocument(bool attendeeDocument) = 0;
    // Shows the document in its computer's window; with `open`, opens that window when
    // there is none yet.
    virtual void ShowDocument(CPmxDoc* doc, bool open) = 0;
    virtual bool HasAttendeeWindow() const = 0;
    virtual void OpenAttendeeWindow(CPmxDoc* doc) = 0;
    // The right panel's caption, when a right panel is in use.
    virtual void SetRightCaption(const std::string& text) = 0;
};

class CDriveList {
  public:
    CDriveList(std::shared_ptr<CFTClientCtrl> ctrl, QComboBox& combo, DriveListOwner& owner, Beeper& beeper);
    ~CDriveList();
    CDriveList(const CDriveList&) = delete;
    CDriveList& operator=(const CDriveList&) = delete;

    void AddPcEntry(int computer);
    void RemoveOtherPc();
    // 1 when the request went out (the computer is then busy), else 0.
    int GetDrives(int computer, char letter, const std::string* path, std::uint32_t cookie);
    // Takes the reply (wParam 0) and frees it.
    void FindDriveResp(std::unique_ptr<RfoRecord> reply);
    void ClearBusy(int computer) { busy_[computer & 1] = false; }
    int LabelDrive(const std::string& rootPath, const std::string& label, int computer);
    void LabelDriveResp(std::unique_ptr<RfoRecord> reply);

    CPmxDoc* SelectDefaultDrive(int computer);
    // The selected item's document; a drive of type 2 (no details yet) is queried instead
    // when `fetch` is asked, and none is given.
    CPmxDoc* GetSelectedDoc(bool fetch, std::uint32_t cookie = 0);
    void SelectDriveItem(char letter, int computer);
    CPmxDoc* FindDriveItem(char letter, int computer, int* position = nullptr) const;

    // "This PC:  <name>" / "Other PC:  <name>", or "LOCAL" / "REMOTE" before the header is in.
    const std::string& HeaderText(int computer) const { return header_[computer & 1]; }
    bool Busy(int computer) const { return busy_[computer & 1]; }
    // The item text of a drive: "(C:) <Label>" ("Floppy" for A or B without a label).
    static std::string DriveItemText(const CPmxDoc& doc);

  private:
    int OtherHeaderPosition() const;  // -1 when the other PC has no header
    void ShowDrive(CPmxDoc* doc, int computer, bool open);
    void MakeAttendeeDocument();

    std::shared_ptr<CFTClientCtrl> ctrl_;
    QComboBox& combo_;
    DriveListOwner& owner_;
    Beeper& beeper_;
    std::array<std::string, 2> header_{"REMOTE", "LOCAL"};
    std::array<bool, 2> headerAdded_{false, false};
    std::array<std::shared_ptr<SRfo>, 2> session_;
    std::array<bool, 2> busy_{false, false};
};

}  // namespace ftx
