/*
 * Runs the polling pane for both sides of a poll, switching one scrolled content widget between
 * its child windows. On the authoring side a question goes from the editor to the preview, and
 * sending it replaces the preview with a results view that incoming answers update; ending the
 * poll brings the editor back. On the answering side a received message is kept, shown in the
 * answer window and given up when the answer is submitted. poll_ holds the question being
 * previewed, sent or answered, and must be filled before the preview, save, send or tally steps
 * read it. Everything here touches widgets on the GUI thread, while network sends go through
 * RunOnWorker with data the closure owns.
 */
#include "console/panes/polling_dlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "console/panes/poll_rules.h"
#include "console/panes/poll_windows.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/message_boxes.h"
#include "console/shell/session_settings.h"
#include "platform/atomic_file.h"
#include "platform/qt/cp1252_input.h"
#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "session/netsession.h"
#include "session/polls/polls_codec.h"

namespace console {
namespace {

constexpr int kBrowseItem = 5;
// Stands for no marked choice, and is also the multiple-select code when there is no connection to
// encode with.
constexpr int kNoMark = 0xFFFF;
constexpr int kPollSlot = 14;
constexpr int kSendEndOfPoll = 36;
constexpr int kSendAnswer = 25;
constexpr int kPollingSend = 0;
constexpr int kPollingSave = 1;
constexpr int kPollingLoad = 2;
constexpr int kPollingFree = 3;
constexpr int kPollingEncode = 4;
constexpr int kPollingDecode = 5;
constexpr const char* kPollFilter = "Polling Files (*.poll)";

// An item's position is the question type it selects, so the order is fixed: positions 0 to 4 are
// passed on as types, and position kBrowseItem opens a file instead.
const char* const kTypeItems[] = {
    "Single Choice   - True/False",        "Single Choice   - Yes/No",
    "Multiple Choice - Single Selection", "Multiple Choice - Multiple Selection",
    "Essay",                               "<Browse>",
};

// Gives -1 for a missing link or a body under 4 bytes, so a short message is turned away by the
// caller's type check before the type field is read.
int QuestionType(const _CLINK* link) {
    if (!link || !link->body || link->length < 4) return -1;
    return bytesToInt(link->body, 2, 2);
}

// Turns a missing string into an empty one, since a std::string can't be built from null. Loops
// looking for the end of the list must call GetString itself, because here missing and empty look
// the same.
std::string StringAt(const _CLINK* link, int index) {
    const char* text = GetString(link, index);
    return text ? text : "";
}

// The record's owned storage: the pointers of a _POLLING into strings that live as long.
struct PollRecord {
    std::string question;
    std::vector<std::string> choices;
    std::vector<char*> pointers;
    std::vector<int> marks;
    std::string path;
    _POLLING record{};

    // The record borrows its pointers from the members beside it, so those strings must not be
    // changed or resized afterwards. A copied PollRecord would still point into the original;
    // build it in place or share it by pointer. marks and path stay null until a caller sets them.
    PollRecord(int type, std::string q, std::vector<std::string> c, int answer)
        : question(std::move(q)), choices(std::move(c)) {
        for (std::string& choice : choices) pointers.push_back(choice.data());
        record.type = type;
        record.question = question.data();
        record.answer = answer;
        record.choiceCount = static_cast<int>(choices.size());
        record.choices = pointers.empty() ? nullptr : pointers.data();
    }
};

}  // namespace

void CPollingDlg::RequireGuiThread() {
    if (!platform::qt::OnGuiThread()) {
        std::fprintf(stderr, "polling: called off the GUI thread\n");
        std::abort();
    }
}

CPollingDlg::CPollingDlg(PaneHost& host) : host_(host) {
    RequireGuiThread();
    BuildWidgets();
    // Binding needs the widget, so BuildWidgets has to run first. The handle it yields is what the
    // preview's send button posts to.
    window_ = platform::qt::BindWidget(
        widget_.get(), [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM,
                              platform::LPARAM) -> platform::LRESULT {
            if (message == UM_POLL_SEND) SendQuestion();
            return 0;
        });
}

CPollingDlg::~CPollingDlg() = default;

QWidget* CPollingDlg::Widget() { return widget_.get(); }

std::vector<QWidget*> CPollingDlg::WindowsToHide() const { return {widget_.get()}; }

void CPollingDlg::BuildWidgets() {
    widget_ = std::make_unique<QWidget>();
    widget_->setObjectName("Polling");
    auto* layout = new QVBoxLayout(widget_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    scroller_ = new CPollScroller(widget_.get());
    scroller_->setObjectName("PollScroller");
    layout->addWidget(scroller_);
    content_ = new QWidget;
    content_->setObjectName("PollContent");
    content_->setAutoFillBackground(true);
    QPalette palette = content_->palette();
    palette.setColor(QPalette::Window, QColor(230, 230, 250));
    palette.setColor(QPalette::WindowText, Qt::black);
    content_->setPalette(palette);
    content_->setFont(host_.Fonts().normal);
    scroller_->setWidget(content_);
    scroller_->onResized = [this] { Relayout(); };
    content_->resize(240, 200);

    const bool author = host_.Role() == 1;
    answer_ = new CPollAnswerWnd(content_, host_.Fonts().normal, host_.Fonts().bold, author);
    answer_->hide();
    answer_->onSend = [this] {
        if (Authoring()) {
            // Posted rather than called, so the button's click handler has returned before
            // SendQuestion hides the window that the button sits in.
            platform::PostMessage(window_, UM_POLL_SEND, 0, 0);
        } else {
            Submit();
        }
    };
    answer_->onBack = [this] { BackToEditing(); };
    answer_->onSave = [this] {
        const QString path = chooseSaveFile
                                 ? chooseSaveFile()
                                 : QFileDialog::getSaveFileName(widget_.get(), {}, {}, kPollFilter);
        // An empty path means the dialog was cancelled.
        if (path.isEmpty()) return;
        std::string file = path.toStdString();
        // Only a path without any dot gets the extension: "quiz" becomes "quiz.poll", while
        // "quiz.txt" is kept as typed.
        if (!path.endsWith(".poll", Qt::CaseInsensitive) && !path.contains('.')) file += ".poll";
        SavePoll(file);
    };
    // answer_ has to exist by now: MakeEditor reaches Relayout through OnTypeChosen, and Relayout
    // uses answer_ without a null check. editor_ stays null for everyone but the author, which is
    // why the editing methods test it first.
    if (author) MakeEditor();
    Relayout();
}

void CPollingDlg::MakeEditor() {
    typeLabel_ = new QLabel("Question type", content_);
    typeLabel_->setTextFormat(Qt::PlainText);
    typeLabel_->setGeometry(10, 12, 90, 16);
    combo_ = new QComboBox(content_);
    combo_->setObjectName("PollType");
    for (const char* item : kTypeItems) combo_->addItem(item);
    editor_ = new CPollQuestionEditor(content_, host_.Fonts().normal);
    editor_->onSend = [this] { Preview(); };
    editor_->onChanged = [this] { Relayout(); };
    // The editor is a sibling placed at the same origin and created later, so it would cover the
    // combo and its label unless they are raised.
    combo_->raise();
    typeLabel_->raise();
    int saved = 2;
    if (const CSessionSettings* settings = host_.Settings()) {
        saved = static_cast<int>(settings->Values().polling.questionType);
    }
    // A stored value that isn't a known type falls back to 2, the single-selection question.
    if (!IsKnownPollType(saved)) saved = 2;
    updatingCombo_ = true;
    combo_->setCurrentIndex(saved);
    updatingCombo_ = false;
    // activated fires for a user's pick, even of the item already shown, but not for
    // setCurrentIndex. Setting the combo from code therefore doesn't re-enter OnTypeChosen, and
    // the first type has to be applied by the direct call below.
    QObject::connect(combo_, QOverload<int>::of(&QComboBox::activated), combo_,
            [this](int index) { OnTypeChosen(index); });
    OnTypeChosen(saved);
}

void CPollingDlg::SaveQuestionType(int type) {
    if (CSessionSettings* settings = host_.Settings()) {
        settings->Values().polling.questionType = static_cast<std::uint32_t>(type);
        settings->Save(host_.Role());
    }
}

// Handles a pick from the combo and the initial type. Browse returns before anything is stored, so
// it never becomes the current or saved type.
void CPollingDlg::OnTypeChosen(int index) {
    if (!editor_) return;
    if (index == kBrowseItem) {
        const QString path =
            chooseOpenFile ? chooseOpenFile()
                           : QFileDialog::getOpenFileName(widget_.get(), {}, {}, kPollFilter);
        // After a cancelled dialog or a failed load the combo goes back to the last real type; a
        // successful OpenPoll has already set it.
        if (path.isEmpty() || !OpenPoll(path.toStdString())) {
            updatingCombo_ = true;
            combo_->setCurrentIndex(comboIndex_);
            updatingCombo_ = false;
        }
        return;
    }
    if (!IsKnownPollType(index)) return;
    type_ = index;
    comboIndex_ = index;
    if (combo_->currentIndex() != index) {
        updatingCombo_ = true;
        combo_->setCurrentIndex(index);
        updatingCombo_ = false;
    }
    SaveQuestionType(index);
    editor_->ShowForType(index);
    editor_->QuestionBox()->update();
    Relayout();
}

// The label and combo are not children of the editor, so they must be shown and hidden along with
// it. Relayout then drops or adds the editor's height.
void CPollingDlg::ShowEditor(bool show) {
    if (!editor_) return;
    typeLabel_->setVisible(show);
    combo_->setVisible(show);
    editor_->setVisible(show);
    Relayout();
}

// Copies the editor into poll_ using type_, so type_ must be current. The answer is left alone; it
// is encoded from the preview's marks when the poll is sent or saved.
void CPollingDlg::FillPollFromEditor() {
    poll_.type = type_;
    poll_.question = QuestionWithCrLf(editor_->QuestionText());
    poll_.choices = IsPollSelectType(type_) ? editor_->CollectedChoices() : std::vector<std::string>{};
}

void CPollingDlg::ShowPreview() {
    answer_->Build(poll_.type, poll_.question, poll_.choices);
    answer_->show();
    Relayout();
}

void CPollingDlg::Preview() {
    if (!editor_) return;
    editor_->CompactChoices();
    FillPollFromEditor();
    ShowEditor(false);
    ShowPreview();
}

void CPollingDlg::BackToEditing() {
    if (!editor_) return;
    answer_->hide();
    // Both texts are read into temporaries before Load refills the same boxes. The question comes
    // from the editor rather than poll_, whose copy has been through QuestionWithCrLf.
    editor_->Load(editor_->QuestionText(), editor_->CollectedChoices(), type_);
    ShowEditor(true);
}

// Reduces the preview's marks to the single answer number of a record. For the one-answer types it
// is the mark itself: with the third choice of a single-select question checked, marks is {2} and
// the result is 2. Multiple select has the session library pack its 0/1 list, and an essay has no
// expected answer, so it gives 0.
int CPollingDlg::EncodeMarks(const std::vector<int>& marks) {
    switch (poll_.type) {
        case kPollTypeTrueFalse:
        case kPollTypeYesNo:
        case kPollTypeSingleSelect:
            return marks.empty() ? kNoMark : marks[0];
        case kPollTypeMultipleSelect: {
            PollRecord rec(poll_.type, poll_.question, poll_.choices, kNoMark);
            rec.marks = marks;
            // One mark per choice, with any that are lacking filled as 0, so the array is as long
            // as choiceCount says.
            rec.marks.resize(poll_.choices.size());
            rec.record.marks = rec.marks.empty() ? nullptr : rec.marks.data();
            void* connection = host_.ConnectionHandle();
            const int code = connection ? ::Polling(connection, &rec.record, kPollingEncode) : kNoMark;
            return code & 0xFFFF;
        }
        default:
            return 0;
    }
}

void CPollingDlg::SendQuestion() {
    if (!editor_) return;
    poll_.answer = EncodeMarks(answer_->Marks());
    // Shared with the worker closure, so the strings behind the record outlive this method and
    // don't change when the GUI thread edits poll_.
    auto rec = std::make_shared<PollRecord>(poll_.type, poll_.question, poll_.choices, poll_.answer);
    host_.RunOnWorker([rec](void* handle) -> std::intptr_t {
        return handle ? ::Polling(handle, &rec->record, kPollingSend) : 6;
    });
    ShowEditor(false);
    answer_->hide();
    // Relayout reads results_, so nothing between this delete and the assignment below may call
    // it.
    delete results_;
    const AttendeeListPane* attendees = host_.AttendeeList();
    const int rows = attendees ? attendees->RowCount() : 0;
    bool showDetails = false;
    if (const CSessionSettings* settings = host_.Settings()) {
        showDetails = settings->Values().polling.showDetails;
    }
    // The bar maximum is worked out from the attendee rows at the moment of sending; later
    // arrivals don't change it here.
    results_ = new CPollResultsView(content_, host_.Fonts().normal, poll_.type, poll_.choices,
                                    BarMaximum(rows), showDetails);
    results_->onChanged = [this] { Relayout(); };
    results_->onEndAndNew = [this] { EndAndNewQuestion(); };
    results_->onEndAndEdit = [this] { EndAndEdit(); };
    results_->onExport = [this] {
        const QString path =
            chooseExportFile ? chooseExportFile()
                             : QFileDialog::getSaveFileName(
                                   widget_.get(), {}, {},
                                   "Text Files (*.txt *.csv);;All Files (*)");
        if (path.isEmpty()) return;
        std::string file = path.toStdString();
        if (!path.contains('.')) file += ".txt";
        ExportResults(file);
    };
    results_->onShowDetails = [this](bool on) {
        if (CSessionSettings* settings = host_.Settings()) {
            settings->Values().polling.showDetails = on;
            settings->Save(host_.Role());
        }
    };
    results_->show();
    scroller_->Home();
    Relayout();
}

void CPollingDlg::EndAndNewQuestion() {
    host_.RunOnWorker([](void* handle) -> std::intptr_t {
        return handle ? ::Send(handle, kPollSlot, kSendEndOfPoll, nullptr, 0) : 6;
    });
    delete results_;
    // OnAnswer, Relayout and ExportResults all test this pointer; with it null, answers arriving
    // after the end of the poll are dropped.
    results_ = nullptr;
    if (!editor_) return;
    editor_->Load({}, {}, type_);
    ShowEditor(true);
}

void CPollingDlg::EndAndEdit() {
    host_.RunOnWorker([](void* handle) -> std::intptr_t {
        return handle ? ::Send(handle, kPollSlot, kSendEndOfPoll, nullptr, 0) : 6;
    });
    delete results_;
    results_ = nullptr;
    if (!editor_) return;
    // The choices come back as they were sent, from poll_, so the author can correct the question
    // and preview it again.
    editor_->Load(editor_->QuestionText(), poll_.choices, type_);
    ShowEditor(true);
}

int CPollingDlg::SavePoll(const std::string& path) {
    poll_.answer = EncodeMarks(answer_->Marks());
    // A local record is enough because this call runs directly on the GUI thread instead of being
    // handed to a worker.
    PollRecord rec(poll_.type, poll_.question, poll_.choices, poll_.answer);
    rec.path = path;
    rec.record.path = rec.path.data();
    void* connection = host_.ConnectionHandle();
    return connection ? ::Polling(connection, &rec.record, kPollingSave) : 6;
}

// Loads a poll file straight into the preview. The stored question type setting is not changed,
// unlike a pick from the combo.
bool CPollingDlg::OpenPoll(const std::string& path) {
    void* connection = host_.ConnectionHandle();
    if (!connection || !editor_) return false;
    std::string file = path;
    _POLLING loaded{};
    loaded.path = file.data();
    const int result = ::Polling(connection, &loaded, kPollingLoad);
    // Frees the loaded record on every return below, including the failed ones. Whatever is needed
    // later must be copied out before the method ends.
    struct Release {
        void* connection;
        _POLLING* poll;
        ~Release() { ::Polling(connection, poll, kPollingFree); }
    } release{connection, &loaded};
    // A damaged file, an empty one or a type outside 0 to 4 loads nothing.
    if (result != 0 || loaded.loaded == nullptr || !IsKnownPollType(loaded.type)) return false;
    const std::string question = loaded.question ? loaded.question : "";
    std::vector<std::string> choices;
    if (IsPollSelectType(loaded.type)) {
        for (int i = 0; i < loaded.choiceCount && loaded.choices; ++i) {
            choices.emplace_back(loaded.choices[i] ? loaded.choices[i] : "");
        }
    }
    std::vector<int> marks;
    // Keeps the low 16 bits, so a stored -1 turns into 65535, which equals kNoMark and means
    // nothing is marked.
    const int code = loaded.answer & 0xFFFF;
    if (loaded.type == kPollTypeMultipleSelect) {
        marks.assign(choices.size(), 0);
        loaded.marks = marks.empty() ? nullptr : marks.data();
        if (!marks.empty()) ::Polling(connection, &loaded, kPollingDecode);
        // The marks vector is declared after the release guard and so is destroyed before it; the
        // borrowed pointer must be gone by the time kPollingFree runs.
        loaded.marks = nullptr;
    } else if (loaded.type != kPollTypeEssay) {
        marks.push_back(code);
    }
    answer_->Clear();
    type_ = loaded.type;
    comboIndex_ = loaded.type;
    updatingCombo_ = true;
    combo_->setCurrentIndex(loaded.type);
    updatingCombo_ = false;
    // The order matters: the editor is loaded first, poll_ is filled from it, the preview builds
    // its buttons from poll_, and only then are there buttons for SetMarks to check.
    editor_->Load(question, choices, loaded.type);
    FillPollFromEditor();
    ShowEditor(false);
    ShowPreview();
    answer_->SetMarks(marks);
    return true;
}

bool CPollingDlg::ExportResults(const std::string& path) {
    if (!results_) return false;
    // Sending hides the answer window without clearing it, so its marks still give the expected
    // answer.
    const std::string text = ExportText(poll_.type, poll_.question, answer_->Marks(), poll_.choices,
                                        results_->DetailsText());
    platform::AtomicFileWriter writer;
    if (writer.Open(path) != 0) {
        ShowMessageBox(widget_.get(), "Polling", "Unable to create file", 0);
        return false;
    }
    // A failed Write skips Commit, and either failure abandons the new file.
    if (writer.Write(text) != 0 || writer.Commit() != 0) {
        writer.Abandon();
        ShowMessageBox(widget_.get(), "Polling", "Unable to write details", 0);
        return false;
    }
    return true;
}

void CPollingDlg::OnQuestion(std::shared_ptr<CMessage> question) {
    if (!question || !question->link) return;
    const _CLINK* link = question->link;
    const int type = QuestionType(link);
    // Rejected before kept_ is touched, so an unknown type leaves the question on screen as it
    // was.
    if (!IsKnownPollType(type)) return;
    // A second question releases the first and rebuilds the answer window.
    kept_ = std::move(question);
    poll_ = {};
    poll_.type = type;
    poll_.question = ReceivedQuestionText(StringAt(link, 0));
    if (IsPollSelectType(type)) {
        // String 0 is the question and the choices follow from 1 up to the first null.
        for (int i = 1; GetString(link, i) != nullptr; ++i) poll_.choices.push_back(StringAt(link, i));
    }
    answer_->Build(poll_.type, poll_.question, poll_.choices);
    answer_->show();
    scroller_->Home();
    Relayout();
}

// Turns the marks into the payload for the question's type and sends it with the question's link.
void CPollingDlg::Submit() {
    if (!kept_ || Authoring()) return;
    // Emptying kept_ makes a second click on submit do nothing, so a question is answered once.
    std::shared_ptr<CMessage> question = std::move(kept_);
    const std::vector<int> marks = answer_->Marks();
    const int type = poll_.type;
    std::string essay = answer_->EssayText();
    // The select types answer one int per choice the question carries.
    std::vector<int> perChoice;
    if (IsPollSelectType(type)) {
        // The question takes one of the link's strings, hence count - 1. Taking the larger of both
        // counts keeps the array at least as long as the choices the link carries.
        const std::size_t listed = question->link->count > 0 ? question->link->count - 1 : 0;
        perChoice.assign(std::max(listed, poll_.choices.size()), 0);
        if (type == kPollTypeMultipleSelect) {
            for (std::size_t i = 0; i < marks.size() && i < perChoice.size(); ++i) perChoice[i] = marks[i];
        } else if (!marks.empty() && marks[0] != kNoMark &&
                   static_cast<std::size_t>(marks[0]) < perChoice.size()) {
            // A single selection becomes a 0/1 list: index 2 of three choices gives {0, 0, 1}.
            // With nothing marked the list stays all zeros.
            perChoice[static_cast<std::size_t>(marks[0])] = 1;
        }
    }
    // Used for the two-button types only: mark 1 sends 1, while mark 2 or no mark sends 0.
    const std::intptr_t firstChosen = !marks.empty() && marks[0] == 1 ? 1 : 0;
    // essay and perChoice are captured by value, so the pointers put into pair refer to the
    // closure's own copies; mutable is needed to get non-const pointers to them.
    host_.RunOnWorker([question, type, perChoice, essay, firstChosen](void* handle) mutable
                      -> std::intptr_t {
        if (!handle) return 6;
        void* pair[2] = {question->link, nullptr};  // the question stays alive with this call
        if (type == kPollTypeEssay) {
            pair[1] = essay.data();
        } else if (IsPollSelectType(type)) {
            pair[1] = perChoice.data();
        } else {
            pair[1] = reinterpret_cast<void*>(firstChosen);
        }
        return ::Send(handle, kPollSlot, kSendAnswer, pair, 2);
    });
    RemovePane();
}

void CPollingDlg::OnAnswer(const CMessage& answer) {
    if (!results_ || !answer.link) return;
    const _CLINK* link = answer.link;
    std::vector<std::string> strings;
    for (int i = 1; GetString(link, i) != nullptr; ++i) strings.push_back(StringAt(link, i));
    const AnswerTally tally = TallyAnswer(poll_.type, static_cast<int>(poll_.choices.size()),
                                          StringAt(link, 0), strings);
    if (!tally.counted) return;
    // One answer can vote for several choices but is one response: votes {0, 2} raise two bars by
    // one each and "Responses" by one.
    for (int vote : tally.votes) results_->CountVote(vote);
    if (tally.essayLine) results_->AddEssayLine(*tally.essayLine);
    results_->AppendDetails(tally.details);
    results_->CountResponse();
}

void CPollingDlg::RemovePane() {
    // Posted, so Submit has returned before the host acts on the removal.
    platform::PostMessage(host_.Window(), UM_POLLING_PANE, 0, 0);
}

// Stacks the visible windows at the same origin and makes the content as tall as the tallest. Call
// it after any change of visibility or content.
void CPollingDlg::Relayout() {
    const int width = std::max(200, scroller_->viewport()->width());
    int height = 0;
    // isHidden reports only the window's own hide flag. isVisible would also be false while a
    // parent is not yet shown, and the layout would come out with no height.
    if (editor_ && !editor_->isHidden()) {
        editor_->SetWidth(width);
        editor_->move(0, 0);
        // The combo starts at 105 and leaves 10 pixels on the right: a width of 300 gives 185,
        // ending at 290.
        combo_->setGeometry(105, 8, std::max(120, width - 115), 22);
        // Read after SetWidth, since wrapped text makes the height depend on the width.
        height = std::max(height, editor_->ContentHeight());
    }
    if (!answer_->isHidden()) {
        answer_->SetWidth(width);
        answer_->move(0, 0);
        height = std::max(height, answer_->ContentHeight());
    }
    if (results_ && !results_->isHidden()) {
        results_->SetWidth(width);
        results_->move(0, 0);
        height = std::max(height, results_->ContentHeight());
    }
    scroller_->SetContentHeight(height);
}

}  // namespace console
