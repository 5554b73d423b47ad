/*
 * Runs a chat window, either the shared chat or a private one among a fixed set of users. Typed
 * text goes from OnInputKey to SendInput, which queues it for the connection's worker and echoes
 * it at once in the transcript. Received lines arrive as UM_CHANNEL_MESSAGE and pass through
 * OnChannelMessage to AppendMessage, which shows, routes or refuses them. Bold, italic and
 * underline travel as tags around the whole line, put on before sending and taken off before
 * showing. Work given to the worker carries copies of its data, so it does not touch the dialog
 * from another thread.
 */
#include "console/panes/chat_dlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/balloon_tip.h"
#include "console/shell/console_messages.h"
#include "console/shell/help_opener.h"
#include "console/shell/main_frame.h"
#include "console/shell/qt_text.h"
#include "console/shell/session_settings.h"
#include "platform/atomic_file.h"
#include "platform/qt/cp1252_input.h"
#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "platform/read_file.h"
#include "session/delivery/send_request.h"
#include "session/netsession.h"
#include "session/wire/wire_header.h"

namespace console {
namespace {

constexpr int kPropertyUserId = 0;
constexpr int kPropertyDisplayName = 25;
constexpr int kTypingInterval = 5;  // seconds between typing notices
constexpr std::uint32_t kChatStart = 2001;
constexpr std::uint32_t kChatStop = 2002;
constexpr std::uint32_t kChatLine = 3;
constexpr std::uint32_t kChatHistoryHeaderId = 1;
// FlashWindowEx: the tray button, repeatedly, until the window comes to the foreground.
constexpr std::uint32_t kFlashTray = 0x2, kFlashTimer = 0x4, kFlashTimerNoForeground = 0xC;
// 1,048,576 bytes, the limit for both loading the phrases and reading the file before adding to
// it.
constexpr std::size_t kPhrasesFileLimit = 1 << 20;
const QColor kOwnColour(0, 0, 0);
const QColor kPeerColour(255, 0, 0);

const char* const kStyleTips[3] = {
    "Enable/disable bolded text in chat input",
    "Enable/disable italicized text in chat input",
    "Enable/disable underlined text in chat input",
};
const char* const kCommandPhrases[3] = {
    "<Reload Phrases File>",
    "<Edit Phrases File>",
    "<Save Current Text To Phrases File>",
};

std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string Property(void* connection, int index) {
    // A missing connection or property becomes an empty string, since std::string cannot be built
    // from a null pointer. Callers take empty as not known yet.
    const char* text = connection ? GetProperty(connection, index) : nullptr;
    return text ? text : "";
}

// The message id of the wire header that a received message keeps (0 when it has none).
std::uint32_t WireMessageId(const _CLINK* link) {
    // A header pointer equal to the body counts as no separate header.
    if (!link->header || link->header == link->body) return 0;
    const std::uint8_t* id = link->header + netsession::kLinkOffsetMessageId;
    // The id is stored low byte first: bytes 0x2A, 0x01 give 42 + 256 = 298.
    return static_cast<std::uint32_t>(id[0] | (id[1] << 8));
}

std::filesystem::path DefaultPhrasesFile() {
    const QString folder = QCoreApplication::applicationDirPath();
    // With no application folder the name is relative, so the file is looked for in the current
    // directory.
    if (folder.isEmpty()) return "Phrases.txt";
    return std::filesystem::path(folder.toStdString()) / "phrases.txt";
}

// Routes the events of the chat's widgets to the dialog.
class ChatEvents final : public QObject {
  public:
    ChatEvents(CChatDlg* chat, QObject* parent) : QObject(parent), chat_(chat) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                // The input's keys are all decided by OnInputKey; its true result keeps the key
                // from the edit control.
                if (watched == chat_->Input())
                    return chat_->OnInputKey(key->key(), key->modifiers(), key->text());
                if (key->key() == Qt::Key_Escape) return true;  // swallowed everywhere
                return false;
            }
            case QEvent::Resize:
                if (watched == chat_->Widget()) chat_->OnWindowResized();
                return false;
            case QEvent::Move:
                if (watched == chat_->Widget()) chat_->OnWindowMoved();
                return false;
            case QEvent::MouseButtonPress:
                if (watched == chat_->ParticipantsLabelWidget()) chat_->OnLabelClicked();
                return false;
            case QEvent::Close:
                // Ignoring the event and returning true stop Qt from closing the private window
                // itself. OnCloseBox hides it and leaves the deletion to the frame. The shared
                // chat's close event passes on untouched.
                if (watched == chat_->Widget() && chat_->IsPrivate()) {
                    event->ignore();
                    chat_->OnCloseBox();
                    return true;
                }
                return false;
            default:
                return false;
        }
    }

  private:
    CChatDlg* chat_;
};

}  // namespace

void CChatDlg::RequireGuiThread() {
    // Ends the process instead of returning, because Qt widgets must not be touched from another
    // thread.
    if (!platform::qt::OnGuiThread()) {
        std::fprintf(stderr, "chat: called off the GUI thread\n");
        std::abort();
    }
}

CChatDlg::CChatDlg(PaneHost& host, const std::vector<std::string>& userIds,
                   const std::vector<std::string>& names)
    : host_(host), private_(!userIds.empty()), clock_(NowSeconds) {
    RequireGuiThread();
    // Ids and names are put in order separately, so entry i of one list need not belong to entry i
    // of the other.
    userIds_ = SortParticipants(userIds);
    names_ = SortParticipants(names);
    // Counts as a notice just sent, so typing in a new window is not reported until more than
    // kTypingInterval seconds have passed.
    lastNotice_ = clock_();
    phrasesFile_ = DefaultPhrasesFile();
    ReadOwnIdentity();
    BuildWidgets();
    window_ = platform::qt::BindWidget(
        widget_.get(), [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                              platform::LPARAM) -> platform::LRESULT {
            // The message's w parameter carries ownership of a CMessage. The unique_ptr takes it
            // over here, so it is freed on every path of OnChannelMessage, and the poster must not
            // use it afterwards.
            if (message == UM_CHANNEL_MESSAGE && w != 0)
                OnChannelMessage(std::unique_ptr<CMessage>(reinterpret_cast<CMessage*>(w)));
            return 0;
        });
}

CChatDlg::~CChatDlg() = default;

QWidget* CChatDlg::Widget() { return widget_.get(); }

QTextEdit* CChatDlg::Input() const { return input_; }

// The users tip is listed too, because hiding the chat window alone need not hide it.
std::vector<QWidget*> CChatDlg::WindowsToHide() const { return {widget_.get(), usersTip_}; }

void CChatDlg::ReadOwnIdentity() {
    void* connection = host_.ConnectionHandle();
    ownName_ = Property(connection, kPropertyDisplayName);
    ownId_ = Property(connection, kPropertyUserId);
}

void CChatDlg::BuildWidgets() {
    widget_ = std::make_unique<QWidget>();
    widget_->setObjectName(private_ ? "PrivateChat" : "Chat");
    auto* events = new ChatEvents(this, widget_.get());
    auto* layout = new QVBoxLayout(widget_.get());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    // Only a private chat gets the participants label. In the shared chat label_ stays null, and
    // the methods that use it return early.
    if (private_) {
        widget_->setWindowTitle(QStringLiteral("Private Chat"));
        widget_->setWindowIcon(widget_->style()->standardIcon(QStyle::SP_MessageBoxInformation));
        widget_->resize(320, 300);
        label_ = new QLabel(widget_.get());
        label_->setObjectName("ChatParticipants");
        label_->setTextFormat(Qt::PlainText);
        label_->setFont(host_.Fonts().bold);
        label_->setMinimumWidth(0);
        // The ignored width policy keeps a long list of names from widening the window;
        // UpdateParticipantsLabel fits the text to the width instead.
        label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        label_->installEventFilter(events);
        layout->addWidget(label_);
    }

    transcript_ = new QTextEdit(widget_.get());
    transcript_->setObjectName("ChatTranscript");
    transcript_->setReadOnly(true);
    transcript_->setAcceptRichText(false);
    transcript_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(transcript_, 4);

    auto* styleRow = new QHBoxLayout;
    const char* letters[3] = {"B", "I", "U"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(widget_.get());
        button->setText(QString::fromLatin1(letters[i]));
        QFont font = button->font();
        font.setBold(i == 0);
        font.setItalic(i == 1);
        font.setUnderline(i == 2);
        button->setFont(font);
        button->setCheckable(true);
        button->setToolTip(QString::fromLatin1(kStyleTips[i]));
        button->setFixedSize(24, 22);
        // The click has already flipped the button's own check state; SetStyle then sets it from
        // style_, which is what counts. Setting it there raises no clicked signal, so there is no
        // loop.
        QObject::connect(button, &QToolButton::clicked, widget_.get(), [this, i] { ToggleStyle(i); });
        styleButtons_[i] = button;
        styleRow->addWidget(button);
    }
    styleRow->addStretch(1);
    saveButton_ = new QToolButton(widget_.get());
    saveButton_->setObjectName("ChatSave");
    saveButton_->setIcon(widget_->style()->standardIcon(QStyle::SP_DialogSaveButton));
    saveButton_->setToolTip(QStringLiteral("Save the contents of this chat window"));
    saveButton_->setFixedSize(24, 22);
    QObject::connect(saveButton_, &QToolButton::clicked, widget_.get(), [this] {
        const QString file = QFileDialog::getSaveFileName(
            widget_.get(), QString(), QString(),
            QStringLiteral("Text Files (*.txt);;All Files (*.*)"));
        // A cancelled dialog gives an empty name. Otherwise "notes" becomes "notes.txt", while
        // "notes.log" stays as it is.
        if (!file.isEmpty()) {
            std::filesystem::path path = file.toStdString();
            if (!path.has_extension()) path += ".txt";
            SaveTranscript(path);
        }
    });
    styleRow->addWidget(saveButton_);
    layout->addLayout(styleRow);

    input_ = new platform::qt::Cp1252TextEdit(widget_.get());
    input_->setObjectName("ChatInput");
    input_->setContextMenuPolicy(Qt::CustomContextMenu);
    input_->installEventFilter(events);
    layout->addWidget(input_, 1);

    auto* bottomRow = new QHBoxLayout;
    phrasesButton_ = new QToolButton(widget_.get());
    phrasesButton_->setText(QStringLiteral("Phrases"));
    phrasesButton_->setToolTip(QStringLiteral("Create, use, or modify stock phrases"));
    phrases_ = new QComboBox(widget_.get());
    phrases_->setObjectName("ChatPhrases");
    // Sizes the combo by a fixed number of characters, so that long phrases do not stretch the
    // window.
    phrases_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    phrases_->setMinimumContentsLength(6);
    QObject::connect(phrasesButton_, &QToolButton::clicked, widget_.get(),
                     [this] { phrases_->showPopup(); });
    // The activated signal comes only from the user's choice, so refilling the combo or resetting
    // its index in code does not run OnPhraseChosen again.
    QObject::connect(phrases_, qOverload<int>(&QComboBox::activated), widget_.get(),
                     [this](int index) { OnPhraseChosen(index); });
    bottomRow->addWidget(phrasesButton_);
    bottomRow->addWidget(phrases_, 1);
    hint_ = new QLabel(QStringLiteral("Press Enter to Send"), widget_.get());
    hint_->setTextFormat(Qt::PlainText);
    bottomRow->addWidget(hint_);
    layout->addLayout(bottomRow);

    for (QTextEdit* edit : {transcript_, static_cast<QTextEdit*>(input_)}) {
        QObject::connect(edit, &QWidget::customContextMenuRequested, widget_.get(),
                         [this, edit](const QPoint& at) {
                             std::unique_ptr<QMenu> menu = BuildContextMenu(edit);
                             // exec returns when the menu closes, so the menu lives for as long as
                             // it is shown and is freed after that.
                             menu->exec(edit->viewport()->mapToGlobal(at));
                         });
    }
    widget_->installEventFilter(events);
    usersTip_ = new platform::qt::CBalloonTip(widget_.get(), QStringLiteral("UserList"), true, true);

    const CSessionSettings* settings = host_.Settings();
    // Phrases are off when there are no settings as well as when the setting says so. The file is
    // then not read, and the combo stays empty.
    if (settings && settings->Values().phrases) {
        LoadPhrases();
    } else {
        phrasesButton_->setEnabled(false);
        phrasesButton_->hide();
        phrases_->setEnabled(false);
        phrases_->hide();
    }
    if (host_.StartMode() == 6) {
        // The hidden recording client only shows what is said.
        for (QWidget* w : std::initializer_list<QWidget*>{input_, hint_, saveButton_,
                                                          styleButtons_[0], styleButtons_[1],
                                                          styleButtons_[2]})
            w->hide();
    }
    // The layout has not yet given the label its width, so this text is provisional;
    // OnWindowResized fits it again.
    if (private_) UpdateParticipantsLabel();
}

void CChatDlg::SetClock(std::function<std::int64_t()> seconds) {
    clock_ = std::move(seconds);
    // The old time came from another clock and cannot be compared with the new one, so the
    // interval starts afresh.
    lastNotice_ = clock_();
}

void CChatDlg::ClearText() {
    RequireGuiThread();
    transcript_->clear();
    input_->clear();
}

void CChatDlg::AppendRun(const std::string& text, const ChatStyle& style, const QColor& colour) {
    // A cursor of its own writes at the end of the document, which leaves the user's selection
    // alone and works although the transcript is read-only for the user.
    QTextCursor cursor(transcript_->document());
    cursor.movePosition(QTextCursor::End);
    // Each property is set for every run; otherwise a plain run could be left with the look of the
    // one before it.
    QTextCharFormat format;
    format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.italic);
    format.setFontUnderline(style.underline);
    format.setFontStrikeOut(false);
    format.setForeground(colour);
    cursor.insertText(FromCp1252(text), format);
    // With auto scroll off, the view stays where the user is reading.
    if (autoScroll_) {
        QScrollBar* bar = transcript_->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void CChatDlg::AppendLine(const std::string& label, const std::string& text,
                          const QColor& colour) {
    AppendRun(label, ChatStyle{true, false, false}, colour);
    ChatStyle effects;
    // StripStyleTags returns the bare text and fills in the effects, which then apply to the whole
    // line. The colour argument marks only the bold label; the text itself is always black.
    const std::string shown = StripStyleTags(text, effects);
    AppendRun(shown + "\n", effects, kOwnColour);
}

bool CChatDlg::AppendMessage(const std::string& label, const std::string& text, bool isPrivate,
                             const std::string& senderId) {
    RequireGuiThread();
    // The shared chat does not show private lines. It hands them to the frame and reports them as
    // handled.
    if (!private_ && isPrivate) {
        host_.RouteChatMessage(label, text, senderId);
        return true;
    }
    // A private window answers false for a public line or a sender outside its group, and then
    // shows nothing.
    if (private_) {
        if (!isPrivate) return false;
        // The own id is tested separately, since userIds_ need not hold it; SendLine also adds it
        // to the list by itself.
        bool member = senderId == ownId_;
        for (const std::string& id : userIds_) member = member || id == senderId;
        if (!member) return false;
    }
    bool own;
    if (!senderId.empty()) {
        own = senderId == ownId_;
    } else {
        // Without a sender id the label is all there is to compare. For the own name Ann it must
        // be exactly "<Ann> ", with the closing space that OnChannelMessage also puts in.
        own = label == "<" + ownName_ + "> ";
    }
    AppendLine(label, text, own ? kOwnColour : kPeerColour);
    return true;
}

void CChatDlg::OnChannelMessage(std::unique_ptr<CMessage> message) {
    RequireGuiThread();
    if (!message || !message->link) return;
    const _CLINK* link = message->link;
    const int mode = host_.StartMode();
    if (mode == 6 || mode == 7) {
        if (link->messageId == kChatStart) {
            // Posted rather than called, so the frame changes the window after this message has
            // been dealt with.
            platform::PostMessage(host_.Window(), UM_SHOW_CHAT, 1, 0);
            shownChat_ = true;
            return;
        }
        if (link->messageId == kChatStop) {
            // Hides the chat only when an earlier start message showed it; a stop without a start
            // does nothing.
            if (shownChat_) platform::PostMessage(host_.Window(), UM_SHOW_CHAT, 0, 0);
            shownChat_ = false;
            return;
        }
    }
    if (link->kind != netsession::kClinkStringList || link->messageId != kChatLine) return;
    // The identity may have been unknown when the window was built, so the shared chat reads it
    // again before it has to tell own lines from others.
    if (!private_ && (ownName_.empty() || ownId_.empty())) ReadOwnIdentity();
    const bool replayed = (link->flags & netsession::kClinkReplayed) != 0;
    // A replayed line always counts as public, even without the public flag. A live line is
    // private when that flag is missing.
    const bool isPrivate = !replayed && (link->flags & netsession::kClinkPublic) == 0;
    const std::string sender = link->sender ? link->sender : "";
    for (int k = 0;; ++k) {
        // The strings come in groups of four, with the name second and the text fourth: indexes 1
        // and 3, then 5 and 7, then 9 and 11. The first missing name or text ends the loop.
        const char* name = GetString(link, 4 * k + 1);
        const char* text = GetString(link, 4 * k + 3);
        if (!name || !text) break;
        // The line has arrived, so the sender no longer counts as typing. The attendee pane may be
        // absent.
        if (AttendeeListPane* attendees = host_.AttendeeList()) attendees->SetChatIcon(sender, false);
        AppendMessage("<" + std::string(name) + "> ", std::string(text) + " \n\n", isPrivate,
                      sender);
    }
    // Chat history does not flash the window. A message without a wire header has id 0 and does
    // flash, once for the message however many lines it holds.
    if (WireMessageId(link) != kChatHistoryHeaderId)
        host_.FlashAttention(kFlashTray | kFlashTimer | kFlashTimerNoForeground);
}

bool CChatDlg::OnInputKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    if (key == Qt::Key_Escape) return true;
    // Shift+Enter is left to the edit control, which makes a new line of it.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier)) {
        SendInput();
        return true;
    }
    // Alt with a key that yields text adds a line break at the end of the input, wherever the
    // cursor stands.
    if ((modifiers & Qt::AltModifier) && !text.isEmpty()) {
        QTextCursor cursor(input_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\n"));
        return true;
    }
    SendTypingNotice();
    return false;
}

void CChatDlg::SendTypingNotice() {
    const std::int64_t now = clock_();
    // The gap must exceed 5 seconds: after a notice at 100, a key at 105 sends nothing and one at
    // 106 does.
    if (now - lastNotice_ <= kTypingInterval) return;
    lastNotice_ = now;
    if (!host_.ConnectionHandle()) return;
    // The worker runs this later on another thread, so the ids are copied into it. The char
    // pointers in the list point into that copy and stay valid during the call.
    host_.RunOnWorker([ids = userIds_](void* connection) -> std::intptr_t {
        if (!connection) return 0;
        std::vector<const char*> list;
        for (const std::string& id : ids) list.push_back(id.c_str());
        // The shared chat has no ids and passes a null list with count 0.
        return ::Send(connection, 1, netsession::kSendChatActivity,
                      list.empty() ? nullptr : list.data(), static_cast<int>(list.size()));
    });
}

void CChatDlg::SendLine(const std::string& tagged) {
    host_.RunOnWorker([ids = userIds_, own = ownId_, tagged](void* connection) -> std::intptr_t {
        if (!connection) return 0;
        if (ids.empty()) {
            // For the shared chat the data pointer is the text itself and the count is 0, unlike
            // the string list below.
            return ::Send(connection, 0, netsession::kSendChatLine,
                          const_cast<char*>(tagged.c_str()), 0);
        }
        std::vector<const char*> list;
        for (const std::string& id : ids) list.push_back(id.c_str());
        // The order is fixed: recipients, own id, text. Recipients a and b make a list of four: a,
        // b, own id, text.
        list.push_back(own.c_str());
        list.push_back(tagged.c_str());
        return ::Send(connection, 0, netsession::kSendChatLine, list.data(),
                      static_cast<int>(list.size()));
    });
}

void CChatDlg::SendInput() {
    RequireGuiThread();
    // The text must be taken before the input is cleared on the next line.
    const std::string text = ToCp1252(input_->toPlainText());
    input_->clear();
    // Zero makes the last notice look long past, so the first key of the next line reports typing
    // at once.
    lastNotice_ = 0;
    if (text.empty()) return;
    if (!host_.ConnectionHandle()) return;  // nothing sent, nothing echoed
    if (ownName_.empty() || ownId_.empty()) ReadOwnIdentity();
    // One style covers the whole line, whatever the input showed for single words, because only
    // plain text is read from it.
    const std::string tagged = WrapStyleTags(text, style_);
    SendLine(tagged);
    // Echoes the same tagged string that was queued, so the own transcript shows the style as
    // sent. It does not wait for the worker's result.
    AppendLine("<" + ownName_ + "> ", tagged, kOwnColour);
}

void CChatDlg::SetStyle(const ChatStyle& style) {
    style_ = style;
    const bool on[3] = {style.bold, style.italic, style.underline};
    // Keeps the buttons right for callers that set the style without a click.
    for (int i = 0; i < 3; ++i) styleButtons_[i]->setChecked(on[i]);
    QTextCharFormat format;
    format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.italic);
    format.setFontUnderline(style.underline);
    // Changes the selection, or else what is typed next; text already in the input keeps its look.
    input_->mergeCurrentCharFormat(format);
}

void CChatDlg::ToggleStyle(int index) {
    ChatStyle next = style_;
    // The order must match the style buttons: 0 bold, 1 italic, 2 underline.
    bool* flags[3] = {&next.bold, &next.italic, &next.underline};
    *flags[index] = !*flags[index];
    SetStyle(next);
    input_->setFocus();
}

bool CChatDlg::SaveTranscript(const std::filesystem::path& file) const {
    // Only the plain text is saved, in code page 1252; styles and colours are lost.
    const std::string text = ToCp1252(transcript_->toPlainText());
    return platform::WriteFileAtomic(file, text) == 0;
}

void CChatDlg::LoadPhrases() {
    phrases_->clear();
    QFont bold = phrases_->font();
    bold.setBold(true);
    // The three commands must come first, since OnPhraseChosen knows them by indexes 0 to 2. The
    // user's phrases start at 3.
    for (const char* command : kCommandPhrases) {
        phrases_->addItem(QString::fromLatin1(command));
        phrases_->setItemData(phrases_->count() - 1, bold, Qt::FontRole);
    }
    std::string text;
    // When the file cannot be read, the commands remain, so the user can still reload or edit.
    if (platform::ReadWholeFile(phrasesFile_, kPhrasesFileLimit, text) != 0) return;
    for (const std::string& phrase : ParsePhrases(text)) phrases_->addItem(FromCp1252(phrase));
}

void CChatDlg::OnPhraseChosen(int index) {
    switch (index) {
        case 0:
            LoadPhrases();
            break;
        case 1:
            // Does not wait for the editor; changes made there appear after the user chooses the
            // reload command.
            OpenLocalFile(phrasesFile_.string());
            break;
        case 2: {
            std::string contents;
            // The file must exist already; it gets the input's text at its end.
            if (platform::ReadWholeFile(phrasesFile_, kPhrasesFileLimit, contents) == 0) {
                // A file holding "Hi" and an input of "Hello" give "Hi", a line break, "Hello" and
                // a last line break. The whole file is then written anew.
                contents += "\n" + ToCp1252(input_->toPlainText()) + "\n";
                platform::WriteFileAtomic(phrasesFile_, contents);
                input_->clear();
            }
            LoadPhrases();
            break;
        }
        default:
            // A phrase is only added to the end of the input, so the user can change it before
            // sending.
            if (index > 2 && index < phrases_->count()) {
                QTextCursor cursor(input_->document());
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(phrases_->itemText(index));
                input_->setFocus();
            }
            break;
    }
    // Leaves no entry selected, so the combo does not go on showing a command or phrase already
    // used.
    phrases_->setCurrentIndex(-1);
}

std::unique_ptr<QMenu> CChatDlg::BuildContextMenu(QTextEdit* target) {
    auto menu = std::make_unique<QMenu>();
    const bool isInput = target == input_;
    if (!isInput) {
        QAction* scroll = menu->addAction(QStringLiteral("Auto &Scroll"));
        scroll->setCheckable(true);
        scroll->setChecked(autoScroll_);
        QObject::connect(scroll, &QAction::triggered, widget_.get(), [this] {
            // Takes effect with the next run added; the view does not jump at once.
            autoScroll_ = !autoScroll_;
        });
    }
    // The reference is bound to a member, not to a local, so the handler below may keep it after
    // this method returns.
    bool& wrap = isInput ? inputWrap_ : transcriptWrap_;
    QAction* wrapAction = menu->addAction(QStringLiteral("Word &Wrap"));
    wrapAction->setCheckable(true);
    wrapAction->setChecked(wrap);
    QObject::connect(wrapAction, &QAction::triggered, widget_.get(), [target, &wrap] {
        wrap = !wrap;
        target->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    });
    menu->addSeparator();
    if (isInput) {
        QObject::connect(menu->addAction(QStringLiteral("C&ut")), &QAction::triggered, target,
                         &QTextEdit::cut);
    }
    QObject::connect(menu->addAction(QStringLiteral("&Copy")), &QAction::triggered, target,
                     &QTextEdit::copy);
    if (isInput) {
        QObject::connect(menu->addAction(QStringLiteral("&Paste")), &QAction::triggered, target,
                         &QTextEdit::paste);
        // Removes the selection without putting it on the clipboard, unlike Cut.
        QObject::connect(menu->addAction(QStringLiteral("&Delete")), &QAction::triggered, target,
                         [target] { target->textCursor().removeSelectedText(); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Select &All")), &QAction::triggered, target,
                     &QTextEdit::selectAll);
    return menu;
}

void CChatDlg::UpdateParticipantsLabel() {
    if (!label_) return;
    const QFontMetrics metrics(label_->font());
    // The label's width and the measuring function are both in pixels of the label's font, so the
    // text can be fitted to what is really visible.
    const std::string text =
        ParticipantsLabel(names_, label_->width(), [&](const std::string& s) {
            return metrics.horizontalAdvance(FromCp1252(s));
        });
    label_->setText(FromCp1252(text));
}

// The widget is the timer's context, so destroying the window first cancels the delayed call.
void CChatDlg::OnWindowResized() {
    // The label's width follows the window in the layout pass that comes with this event.
    QTimer::singleShot(0, widget_.get(), [this] {
        UpdateParticipantsLabel();
        if (usersTip_ && usersTip_->Visible()) ShowUsersTip();
    });
}

void CChatDlg::OnWindowMoved() {
    // The tip is placed in screen coordinates and does not move with the window, so it is shown
    // again at the label's new position.
    if (usersTip_ && usersTip_->Visible()) ShowUsersTip();
}

void CChatDlg::OnLabelClicked() { ShowUsersTip(); }

void CChatDlg::ShowUsersTip() {
    if (!label_) return;
    std::string text = "Private Chat Users\n--------------------------------\n";
    // Lists every name in full, which the fitted label may not have room for.
    for (const std::string& name : names_) text += name + "\n";
    const QPoint at = label_->mapToGlobal(QPoint(0, 0));
    usersTip_->Show(at.x(), at.y(), FromCp1252(text), 0, true);
}

void CChatDlg::OnCloseBox() {
    widget_->hide();
    // The tip is hidden as well, or it could stay on the screen during the wait for the frame.
    usersTip_->Hide();
    // The frame deletes this window: after the close event has been handled.
    PaneHost* host = &host_;
    // Captures the frame's interface and a copy of the ids, not this object, which the call gets
    // deleted. The ids tell the frame which private chat to close.
    QTimer::singleShot(0, qApp, [host, ids = userIds_] { host->ClosePrivateChat(ids); });
}

}  // namespace console
