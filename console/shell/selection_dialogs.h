// The two feature selection dialogs. Each writes the user's choice straight into the session
// values the moment it is made (a radio click, a new colour depth); the caller starts the
// feature only when the dialog ends with OK, but the choices stay in either case and are
// saved with the other preferences.
#pragma once

#include <QDialog>

class QComboBox;
class QRadioButton;

namespace console {

struct SelectionChoices;
struct ScreenSharingValues;

// "File Utility Selection": file transfer (FilesStart 0) or the document manager (1).
class CFileUtilityDlg final : public QDialog {
  public:
    CFileUtilityDlg(SelectionChoices& choices, QWidget* parent);

    QRadioButton* FileTransferRadio() const { return fileTransfer_; }
    QRadioButton* DocManagerRadio() const { return docManager_; }
    int Choice() const { return choice_; }

  private:
    SelectionChoices& choices_;
    QRadioButton* fileTransfer_;
    QRadioButton* docManager_;
    int choice_;
};

// "Sharing Mode Selection": desktop (SharingStart 0) or applications (1), and the colour
// depth, whose item index is the bits per pixel / 8 - 1.
class CSharingModeDlg final : public QDialog {
  public:
    CSharingModeDlg(SelectionChoices& choices, ScreenSharingValues& screen, QWidget* parent);

    QRadioButton* DesktopRadio() const { return desktop_; }
    QRadioButton* ApplicationRadio() const { return applications_; }
    QComboBox* ColoursBox() const { return colours_; }
    int Choice() const { return choice_; }

  private:
    SelectionChoices& choices_;
    ScreenSharingValues& screen_;
    QRadioButton* desktop_;
    QRadioButton* applications_;
    QComboBox* colours_;
    int choice_;
};

}  // namespace console
