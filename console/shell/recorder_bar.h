// CRecorderBar: the "Recorder" toolbar. Its transport buttons (Play, Stop, Pause, Record, the
// press-and-hold Fast Forward and Rewind), the labels of the file, the record number, the
// current time and the total, the position bar, the status icon and the Options popup (Open,
// Preferences, Export) drive netsession's recorder through RecorderLogic, whose view the bar
// is. Its window is hook 13's target: the recorder's status messages 1100 to 1106 arrive as
// UM_CHANNEL_MESSAGE with the CMessage in wParam, and the bar deletes each.
//
// The frame owns the bar (GUI thread); the host, which runs the recorder calls on the
// console's worker, outlives it.
#pragma once

#include <QToolBar>
#include <QToolButton>

#include <map>
#include <memory>

#include "console/shell/recorder_logic.h"
#include "platform/window_messages.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QTimer;

namespace console {

class CRecorderBar;

// The fast-forward button: while held over a loaded recording, it steps one record a tick.
// The tick is 5 ms; TANDELO_RECORDER_STEP_MS sets it longer for tests (only with TANDELO_TEST).
class CHoldButton final : public QToolButton {
  public:
    CHoldButton(CRecorderBar& bar, QWidget* parent);
    int StepMs() const;
    bool Held() const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A button disabled while held (the last record reached) gets no release: it lets go
    // here, so that the speaker's mute is given back.
    void changeEvent(QEvent* event) override;

  private:
    void Release();

    CRecorderBar& bar_;
    QTimer* timer_;
};

class CRecorderBar final : public QToolBar, public RecorderView {
  public:
    // `frame` takes the Options popup's commands (1049, 1050, 1051) and the close (1074).
    CRecorderBar(QWidget* parent, platform::WindowHandle frame, RecorderHost& host,
                 RecorderPreferences preferences, int startMode, const QFont& boldFont);
    ~CRecorderBar() override;

    platform::WindowHandle Window() const { return window_; }
    RecorderLogic& Logic() { return *logic_; }

    QToolButton* Button(int command) const;
    QLabel* FileLabel() const { return fileLabel_; }
    QLabel* NumberLabel() const { return numberLabel_; }
    QLabel* TimeLabel() const { return timeLabel_; }
    QLabel* TotalLabel() const { return totalLabel_; }
    QSlider* ProgressBar() const { return progress_; }
    QLabel* StatusIcon() const { return statusIcon_; }
    QMenu* OptionsMenu() const { return options_; }
    RecorderIcon Icon() const { return icon_; }

    // ---- RecorderView ----
    void EnableButton(int command, bool enabled) override;
    void ShowStatusIcon(RecorderIcon icon) override;
    void SetFileLabel(const std::string& text) override;
    void SetRecordNumber(const std::string& text) override;
    void SetCurrentTime(const std::string& text) override;
    void SetTotal(const std::string& text) override;
    void SetProgressRange(int maximum) override;
    int SetProgressPosition(int position) override;
    void ShowMessage(const std::string& caption, const std::string& text,
                     std::uint32_t style) override;
    ReplaceAnswer AskReplace(const std::string& text) override;
    std::optional<std::string> ChooseFile(bool save) override;
    std::optional<std::string> AskDescription(const std::string& initial) override;
    void SetBarVisible(bool visible) override;
    void PostPlay() override;

  private:
    platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM w, platform::LPARAM l);
    void Command(int command);
    QToolButton* AddTransport(int command, const QString& tip, const QIcon& icon);

    platform::WindowHandle frame_{};
    platform::WindowHandle window_{};
    std::unique_ptr<RecorderLogic> logic_;
    std::map<int, QToolButton*> buttons_;
    QHBoxLayout* transport_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* numberLabel_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QSlider* progress_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QMenu* options_ = nullptr;
    RecorderIcon icon_ = RecorderIcon::None;
};

}  // namespace console
