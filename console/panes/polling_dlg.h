// CPollingDlg: the polling pane. The session's current host (role 1) writes a question in the
// editor, previews it, sends it and watches the answers come in; every other console shows a
// question that arrives and sends its answer back. The main frame docks it on UM_POLLING_PANE.
//
// Threads: everything runs on the GUI thread. Messages of slot 14 arrive through the polling
// callback's hand-over (OnQuestion, OnAnswer); sends go through the console's worker in order,
// and nothing waits for them. Poll files are saved and opened through netsession's Polling.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/pane_interfaces.h"

class QComboBox;
class QLabel;

namespace console {

class CPollAnswerWnd;
class CPollQuestionEditor;
class CPollResultsView;
class CPollScroller;

class CPollingDlg final : public PollingPane {
  public:
    explicit CPollingDlg(PaneHost& host);
    ~CPollingDlg() override;

    // ---- PaneDialog ----
    QWidget* Widget() override;
    platform::WindowHandle Window() const override { return window_; }
    std::vector<QWidget*> WindowsToHide() const override;

    // ---- PollingPane ----
    void OnQuestion(std::shared_ptr<CMessage> question) override;
    void OnAnswer(const CMessage& answer) override;

    // ---- Parts and actions, for tests ----
    bool Authoring() const { return editor_ != nullptr; }
    int Type() const { return type_; }
    QComboBox* TypeCombo() const { return combo_; }
    CPollQuestionEditor* Editor() const { return editor_; }
    CPollAnswerWnd* AnswerWindow() const { return answer_; }
    CPollResultsView* Results() const { return results_; }
    CPollScroller* Scroller() const { return scroller_; }
    // The combo's choice (5: "<Browse>").
    void OnTypeChosen(int index);
    void Preview();       // the editor's send button
    void BackToEditing();
    void SendQuestion();  // UM_POLL_SEND
    void EndAndNewQuestion();
    void EndAndEdit();
    void Submit();
    // The file choosers (a test sets them; an empty path is a cancel).
    std::function<QString()> chooseOpenFile;
    std::function<QString()> chooseSaveFile;
    std::function<QString()> chooseExportFile;
    // The preview's save and the results' export with a chosen path; 0 or the error.
    int SavePoll(const std::string& path);
    bool OpenPoll(const std::string& path);
    // Writes the results through a temporary; false after its error box.
    bool ExportResults(const std::string& path);

  private:
    struct Poll {
        int type = 2;
        std::string question;  // CR LF
        std::vector<std::string> choices;
        int answer = 0xFFFF;
    };

    void BuildWidgets();
    void MakeEditor();
    void ShowEditor(bool show);
    void FillPollFromEditor();
    int EncodeMarks(const std::vector<int>& marks);
    void ShowPreview();
    void Relayout();
    void SaveQuestionType(int type);
    void RemovePane();
    static void RequireGuiThread();

    PaneHost& host_;
    Poll poll_;
    int type_ = 2;
    int comboIndex_ = 2;
    bool updatingCombo_ = false;
    std::shared_ptr<CMessage> kept_;  // the question an attendee answers

    std::unique_ptr<QWidget> widget_;
    CPollScroller* scroller_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QComboBox* combo_ = nullptr;
    CPollQuestionEditor* editor_ = nullptr;
    CPollAnswerWnd* answer_ = nullptr;
    CPollResultsView* results_ = nullptr;
    platform::WindowHandle window_{};
};

}  // namespace console
