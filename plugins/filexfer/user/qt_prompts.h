// The user's prompts as Qt dialogs: "Confirm Incoming File Transfer" and "Confirm Replace".
// Each is created on the GUI thread by a queued call, shown application-modal, topmost,
// raised and activated, and answers through its callback when it closes; no thread waits
// for it. Close ends every open dialog (as Cancel) on the GUI thread and destroys it before
// it returns (within a bound), so no widget of the plug-in outlives its Start.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "plugins/filexfer/user/prompts.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ftxuser {

// "Confirm Incoming File Transfer": the destination folder, with Browse and its write probe.
class ConfirmTransferDlg final : public QDialog {
  public:
    // proposal: a local folder, shown as it is.
    explicit ConfirmTransferDlg(const QString& proposal, QWidget* parent = nullptr);
    // The folder taken by OK (local, checked, existing).
    const std::string& ChosenFolder() const { return chosen_; }

    QLineEdit* FolderEdit() const { return edit_; }

  private:
    void OnOk();
    void OnBrowse();
    void TakeBrowsed(const QString& folder);
    void ShowStop(const QString& text, const QString& caption);

    QLineEdit* edit_ = nullptr;
    std::string chosen_;
};

// "Confirm Replace": Yes, Yes to All, No, Cancel; the close box is Cancel.
class ConfirmReplaceDlg final : public QDialog {
  public:
    explicit ConfirmReplaceDlg(const QString& text, QWidget* parent = nullptr);
    ReplaceAnswer Answer() const { return answer_; }

  private:
    ReplaceAnswer answer_ = ReplaceAnswer::kCancel;
};

class QtPrompts final : public Prompts {
  public:
    QtPrompts();
    ~QtPrompts() override;
    void AskDestination(std::string proposal,
                        std::function<void(DestinationAnswer)> answer) override;
    void AskReplace(std::string text, std::function<void(ReplaceAnswer)> answer) override;
    void Close() override;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ftxuser
