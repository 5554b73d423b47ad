// CRequestPromptDlg: the prompt that asks the user to accept a representative's request
// (view the desktop, transfer files, recovery, system information, reboot). It refuses by
// itself when nobody answers: the counter runs down one tick at a time and the progress bar
// moves one step each `step` ticks; when the count reaches 0 the dialog rejects.
//
// The owner (the consent queue) opens it without a nested modal loop and reads its result
// from `finished`. A tick is one second; tests may shorten it through TANDELO_PROMPT_TICK_MS,
// honoured only while TANDELO_TEST is set.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace console {

class CRequestPromptDlg final : public QDialog {
  public:
    // `startMode` picks the banner picture.
    CRequestPromptDlg(const QString& text, const QString& title, int seconds, int step,
                      int startMode, QWidget* owner = nullptr);

    int SecondsLeft() const { return secondsLeft_; }
    QLabel* Counter() const { return counter_; }
    QProgressBar* Progress() const { return progress_; }
    QPlainTextEdit* Message() const { return message_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The tick length in ms (1000, or the test variable's value).
    static int TickMs();
    // One tick of the countdown (the timer's; public for tests that step it).
    void Tick();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int secondsLeft_;
    int step_;
    int stepCounter_;
    QLabel* counter_;
    QProgressBar* progress_;
    QPlainTextEdit* message_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QTimer* timer_;
};

// The banner picture's file for a start mode: "wcBanner.bmp" in modes 0 and 1,
// "rsBanner.bmp" in 2, 3 and 4, "banner.bmp" otherwise.
const char* PromptBannerFile(int startMode);

}  // namespace console
