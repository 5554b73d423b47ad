// The dialog of a transfer job: the left list shows the job's actions as the merge engine
// produces them, each with an image the user clicks to leave the action out or take it back;
// the right list shows, for the other computer or for each attendee taking part, the status
// of every action. Below them the space the job requires (or frees) on the destination, and
// Start and Cancel (which reads "Done" once every expected outcome has come). The two lists
// scroll in step: their vertical scroll bars are connected.
//
// The dialog belongs to its job (CConf) and to the GUI thread; the job's transactions are
// the job's, and the dialog's rows name them by index.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QIcon>

#include "platform/window_messages.h"
#include "plugins/filexfer/engine/rfo_record.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/manager/model/locale_format.h"
#include "plugins/filexfer/manager/repaint_limiter.h"
#include "plugins/filexfer/manager/transaction.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ftx {

class CConf;

// The message by which the merge engine hands the dialog its actions.
inline constexpr std::uint32_t kMsgNextTransaction = 32847;
inline constexpr int kStartButton = 203;
// The lists repaint at most this often while rows change in a burst.
inline constexpr std::chrono::milliseconds kRepaintInterval{100};

// Images: bitmap 249 (the left list, by state) and bitmap 250 (the right list), 16 x 15.
QIcon TransactionImage(int state);
QIcon StatusImage(int image);
// The status texts of the two engines' codes.
std::string TransferRfoStatusText(std::uint32_t status);
// The job value (the transaction's index) that a smart-transfer progress or result names.
std::uint32_t JobValueOf(const SftMessage& message);

class CTransferDlg : public QDialog {
  public:
    struct Setup {
        std::uint32_t kind = 0;
        bool move = false;
        bool sessionUsers = false;
        bool firstIsThisPc = true, secondIsThisPc = false;
        std::string firstComputer, secondComputer;
        bool sameSide = false;  // both computers have the same is-local flag
        bool confirmTransfers = true;
        // The ticked attendees (display name, node name); one entry in single-user mode.
        std::vector<std::pair<std::string, std::string>> attendees;
        std::shared_ptr<const CLocaleFormat> locale;
    };

    CTransferDlg(CConf& conf, Setup setup);
    ~CTransferDlg() override;

    platform::WindowHandle Handle() const { return handle_; }

    // The merge engine's entries (message 32847): an action, then the end of the list.
    void AddAction(std::unique_ptr<MergeAction> action);
    void EndOfList();
    // Start (button 203).
    void Start();
    // At the start of each transaction.
    void MarkUnderWay(int index);
    void MarkFailed(int index);
    // Row updates from the engines' results (on the GUI thread, before the job passes them on).
    void RfoUpdate(const RfoRecord& reply, int index);
    void SftUpdate(const SftMessage& message);
    // An outcome that no engine reports (a skipped action): its status, one completion.
    void SkipWithError(int index, const std::string& status, const std::string& message);
    void MarkUserGone(const std::string& node);
    // A click on a left row's image.
    void Toggle(int row);

    // Places a status: by node name in session-users mode (empty: every attendee).
    void SetStatus(int index, const QString& text, const std::string& node);

    bool Started() const { return !notStarted_; }
    bool InFlight() const { return inFlight_; }
    bool ListComplete() const { return endOfList_; }
    int Completions() const { return completions_; }
    int Expected() const { return expected_; }
    bool Finished() const { return finished_; }
    QString FigureText() const;
    QTreeWidget* LeftList() const { return left_; }
    QTreeWidget* RightList() const { return right_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* LeftCaption() const { return leftCaption_; }
    QLabel* RightCaption() const { return rightCaption_; }
    const RepaintLimiter& ListRepaints() const { return *lists_; }
    // The left row's and the right rows' images, as the tests read them.
    int LeftImage(int row) const;
    // The status texts of a transaction's right row(s).
    QString StatusOf(int index, int attendee = 0) const;

    // Called when the user closes the dialog (Cancel or Done); the job ends.
    std::function<void()> onClosed;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

  private:
    void Layout(int cx, int cy);
    void WidenColumns();
    void ApplyFigure(double x, double y);
    void CountCompletion();
    void Finish();
    void ScrollBothTo(int row);
    void SetRightImage(QTreeWidgetItem* row, int image);
    const QIcon& StateIcon(int state);
    const QIcon& StatusIcon(int image);
    void ForEachStatusRow(int index, const std::string& node, const std::function<void(QTreeWidgetItem*)>& f);
    void SetToggle(int row, int newState);
    QString LeftText(const STransaction& t) const;
    QString RightText(const STransaction& t) const;
    platform::LRESULT OnMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

    CConf& conf_;
    Setup setup_;
    platform::WindowHandle handle_{};
    QTreeWidget* left_;
    QTreeWidget* right_;
    QLabel* leftCaption_;
    QLabel* rightCaption_;
    QLabel* figure_;
    QPushButton* start_;
    QPushButton* cancel_;
    RepaintLimiter* lists_;
    int labelHeight_ = 16;
    double totalA_ = 0, totalB_ = 0;
    bool notStarted_ = true;
    bool inFlight_ = false;
    bool endOfList_ = false;
    bool widened_ = false;
    bool pageFilled_ = false;
    bool finished_ = false;
    bool closing_ = false;
    int completions_ = 0, expected_ = 0;
    std::vector<std::pair<std::string, std::string>> shown_;  // attendees in the right list
    std::map<int, QIcon> leftImages_, rightImages_;              // drawn on first use
};

}  // namespace ftx
