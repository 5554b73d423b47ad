// CChatDlg: the keyboard chat. One class serves as the public chat pane, which the main frame
// docks and makes the window of slot 1's hook, and as each private chat window, a top-level
// window for a chosen set of participants that the frame keeps in its list.
//
// Threads: everything runs on the GUI thread and checks that it does. The slot's messages
// arrive posted to the window handle; lines and typing notices go out as Send on the frame's
// connection through the console's worker, in order, and nothing waits for them. Text from
// peers is always shown as plain text: runs go into the transcript as text with a character
// format, never as markup.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/panes/chat_text.h"
#include "console/shell/pane_interfaces.h"

class QComboBox;
class QLabel;
class QMenu;
class QTextEdit;
class QToolButton;

namespace platform::qt {
class CBalloonTip;
class Cp1252TextEdit;
}

namespace console {


class CChatDlg final : public ChatPane {
  public:
    // Empty userIds: the public pane. Else a private window for those participants (their
    // display names in the same order), shown by the frame.
    CChatDlg(PaneHost& host, const std::vector<std::string>& userIds,
             const std::vector<std::string>& names);
    ~CChatDlg() override;

    // ---- PaneDialog ----
    QWidget* Widget() override;
    platform::WindowHandle Window() const override { return window_; }
    std::vector<QWidget*> WindowsToHide() const override;

    // ---- ChatPane ----
    void ClearText() override;
    bool AppendMessage(const std::string& label, const std::string& text, bool isPrivate,
                       const std::string& senderId) override;
    std::vector<std::string> Participants() const override { return userIds_; }

    // ---- The window's parts and actions, for the frame and for tests ----
    bool IsPrivate() const { return private_; }
    const std::vector<std::string>& ParticipantNames() const { return names_; }
    // UM_CHANNEL_MESSAGE: the slot-1 message, owned from here on.
    void OnChannelMessage(std::unique_ptr<CMessage> message);
    // Return in the input: sends and echoes the input's text.
    void SendInput();
    // The style switches (the buttons' presses).
    void SetStyle(const ChatStyle& style);
    ChatStyle Style() const { return style_; }
    // Writes the transcript's text to the file through a temporary beside it; false when it
    // could not (nothing is shown then).
    bool SaveTranscript(const std::filesystem::path& file) const;
    // The phrases: the file (beside the program), loading it, and the list's choices.
    const std::filesystem::path& PhrasesFile() const { return phrasesFile_; }
    void SetPhrasesFile(std::filesystem::path file) { phrasesFile_ = std::move(file); }
    void LoadPhrases();
    void OnPhraseChosen(int index);
    // The context menu of the transcript or the input, as a right click builds it.
    std::unique_ptr<QMenu> BuildContextMenu(QTextEdit* target);
    bool AutoScroll() const { return autoScroll_; }
    // The clock of the typing notices, in seconds.
    void SetClock(std::function<std::int64_t()> seconds);

    QTextEdit* Transcript() const { return transcript_; }
    QTextEdit* Input() const;
    QComboBox* PhraseList() const { return phrases_; }
    QToolButton* PhrasesButton() const { return phrasesButton_; }
    QToolButton* StyleButton(int index) const { return styleButtons_[index]; }  // B, I, U
    QLabel* ParticipantsLabelWidget() const { return label_; }
    platform::qt::CBalloonTip* UsersTip() const { return usersTip_; }

    // Event handling of the window's widgets (the filter calls these).
    bool OnInputKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    void OnWindowResized();
    void OnWindowMoved();
    void OnLabelClicked();
    void OnCloseBox();

  private:
    void BuildWidgets();
    void AppendRun(const std::string& text, const ChatStyle& style, const QColor& colour);
    void AppendLine(const std::string& label, const std::string& text, const QColor& colour);
    void SendLine(const std::string& tagged);
    void SendTypingNotice();
    void UpdateParticipantsLabel();
    void ReadOwnIdentity();
    void ToggleStyle(int index);
    void ShowUsersTip();
    static void RequireGuiThread();

    PaneHost& host_;
    const bool private_;
    std::vector<std::string> userIds_;  // sorted
    std::vector<std::string> names_;    // sorted on their own
    std::string ownName_;
    std::string ownId_;
    ChatStyle style_;
    bool autoScroll_ = true;
    bool transcriptWrap_ = true;
    bool inputWrap_ = true;
    bool shownChat_ = false;  // modes 6 and 7: the pane was shown by a 2001
    std::int64_t lastNotice_ = 0;
    std::function<std::int64_t()> clock_;
    std::filesystem::path phrasesFile_;

    std::unique_ptr<QWidget> widget_;
    QTextEdit* transcript_ = nullptr;
    platform::qt::Cp1252TextEdit* input_ = nullptr;
    QToolButton* styleButtons_[3] = {};
    QToolButton* saveButton_ = nullptr;
    QToolButton* phrasesButton_ = nullptr;
    QComboBox* phrases_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* label_ = nullptr;
    platform::qt::CBalloonTip* usersTip_ = nullptr;
    platform::WindowHandle window_{};
};

}  // namespace console
