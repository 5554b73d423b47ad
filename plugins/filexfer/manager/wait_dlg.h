// The small progress dialog of a remote file operation that takes a while or fails: a group
// box captioned by the operation, a progress bar of 20 steps, the description, status and
// detail lines, and Cancel (which becomes Done once a failure is shown). Top-most, without
// a parent, placed over the asking window but never left of or above the screen's origin.
// It lives on the GUI thread; the wait that made it gets Close's answer through `onClose`.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ftx {

class CLocaleFormat;
struct RfoRecord;

class CWaitDlg : public QDialog {
  public:
    // `onClose` gets 1 (cancelled, no failure shown) or 2 (closed after a failure).
    CWaitDlg(bool isLocal, std::uint32_t message, std::function<void(int)> onClose);
    ~CWaitDlg() override;

    // Centres the dialog on `centre`, clamping a negative coordinate to 0.
    void PlaceAround(const QPoint& centre);
    // `filesListed`: the files of a listing so far, counted since the wait started.
    void ShowProgress(const RfoRecord& reply, bool error, const CLocaleFormat& locale, double filesListed);
    void ShowFilesListed(const CLocaleFormat& locale, double filesListed);

    QProgressBar* Bar() const { return bar_; }
    QGroupBox* Group() const { return group_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* Description() const { return description_; }
    QLabel* Status() const { return status_; }
    QLabel* Detail() const { return detail_; }
    bool ErrorShown() const { return errorShown_; }

  protected:
    void reject() override;  // Escape and the close box close as Cancel does

  private:
    void Step();
    void Close();

    std::function<void(int)> onClose_;
    QGroupBox* group_;
    QProgressBar* bar_;
    QLabel* description_;
    QLabel* status_;
    QLabel* detail_;
    QPushButton* cancel_;
    QTimer* removalTick_ = nullptr;
    bool errorShown_ = false;
    bool closed_ = false;
};

}  // namespace ftx
