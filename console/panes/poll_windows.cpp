#include "console/panes/poll_windows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "console/panes/poll_rules.h"
#include "console/shell/qt_text.h"
#include "platform/qt/cp1252_input.h"

namespace console {
namespace {

constexpr int kNoMark = 0xFFFF;
constexpr int kButtonWidth = 44;
constexpr int kButtonHeight = 24;
constexpr int kChoiceStep = 25;
constexpr int kChoiceHeight = 20;
constexpr int kQuestionTop = 60;
constexpr int kQuestionHeight = 40;

QColor FromBgr(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QLabel* PlainLabel(QWidget* parent, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

int TextHeight(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(width, 10), 100000),
                                              Qt::TextWordWrap, text.isEmpty() ? " " : text);
    return bounds.height() + 2;
}

// ---- CPollScroller ----

CPollScroller::CPollScroller(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(kPollLineStep);
}

void CPollScroller::SetContentHeight(int height) {
    contentHeight_ = height;
    if (widget()) widget()->resize(viewport()->width(), height);
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
}

void CPollScroller::Home() { verticalScrollBar()->setValue(0); }

int CPollScroller::Position() const { return verticalScrollBar()->value(); }

ScrollAxis CPollScroller::Axis() const {
    ScrollAxis axis;
    axis.content = contentHeight_;
    const int extent = viewport()->height();
    axis.page = extent < contentHeight_ ? extent : 0;
    axis.position = verticalScrollBar()->value();
    return axis;
}

void CPollScroller::Apply(const ScrollAxis& axis) { verticalScrollBar()->setValue(axis.position); }

void CPollScroller::wheelEvent(QWheelEvent* event) {
    ScrollAxis axis = Axis();
    const int lines = wheelLines_ == -2 ? QApplication::wheelScrollLines() : wheelLines_;
    axis.Wheel(event->angleDelta().y(), lines);
    Apply(axis);
    event->accept();
}

void CPollScroller::keyPressEvent(QKeyEvent* event) {
    ScrollAxis axis = Axis();
    switch (event->key()) {
        case Qt::Key_PageUp: axis.Pages(-1); break;
        case Qt::Key_PageDown: axis.Pages(1); break;
        case Qt::Key_Up: axis.Lines(-1); break;
        case Qt::Key_Down: axis.Lines(1); break;
        default: QScrollArea::keyPressEvent(event); return;
    }
    Apply(axis);
    event->accept();
}

void CPollScroller::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (widget()) widget()->resize(viewport()->width(), contentHeight_);
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
    if (onResized) onResized();
}

// ---- CPollQuestionEditor ----

CPollQuestionEditor::CPollQuestionEditor(QWidget* parent, const QFont& font) : QWidget(parent) {
    setObjectName("PollQuestionEditor");
    setFont(font);
    questionLabel_ = PlainLabel(this, "Enter question below:", font);
    question_ = new platform::qt::Cp1252TextEdit(this);
    question_->setObjectName("PollQuestion");
    question_->setAcceptRichText(false);
    question_->setTabChangesFocus(true);
    connect(question_, &QTextEdit::textChanged, this, [this] {
        if (!loading_) UpdateSendButton(type_);
    });
    choicesLabel_ = PlainLabel(this, "Enter choices below:", font);
    send_ = Button(this, "Preview", "PollPreview");
    send_->setEnabled(false);
    connect(send_, &QPushButton::clicked, this, [this] {
        if (onSend) onSend();
    });
    Place();
}

QLineEdit* CPollQuestionEditor::AddChoiceBox(const QString& text) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString("PollChoice%1").arg(10001 + static_cast<int>(choices_.size())));
    platform::qt::InstallCp1252Check(box);
    box->setText(text);
    connect(box, &QLineEdit::textChanged, this, [this, box] { OnChoiceEdited(box); });
    box->setVisible(showChoices_);
    choices_.push_back(box);
    return box;
}

void CPollQuestionEditor::OnChoiceEdited(QLineEdit* box) {
    if (loading_) return;
    // One empty box always follows the last filled one.
    if (!choices_.empty() && box == choices_.back() && !box->text().isEmpty()) {
        AddChoiceBox({});
        Place();
    }
    UpdateSendButton(type_);
}

void CPollQuestionEditor::ShowForType(int type) {
    type_ = type;
    showChoices_ = IsPollSelectType(type);
    if (showChoices_ && choices_.empty()) {
        for (int i = 0; i < 3; ++i) AddChoiceBox({});
    }
    for (QLineEdit* box : choices_) box->setVisible(showChoices_);
    choicesLabel_->setVisible(showChoices_);
    Place();
    UpdateSendButton(type);
}

void CPollQuestionEditor::Load(const std::string& question, const std::vector<std::string>& choices,
                               int type) {
    loading_ = true;
    question_->setPlainText(FromCp1252(question));
    for (QLineEdit* box : choices_) delete box;
    choices_.clear();
    if (IsPollSelectType(type)) {
        for (const std::string& choice : choices) AddChoiceBox(FromCp1252(choice));
        AddChoiceBox({});
    }
    loading_ = false;
    ShowForType(type);
}

void CPollQuestionEditor::CompactChoices() {
    std::vector<QLineEdit*> kept;
    for (QLineEdit* box : choices_) {
        if (TrimRight(ToCp1252(box->text())).empty()) {
            delete box;
        } else {
            kept.push_back(box);
        }
    }
    choices_ = std::move(kept);
    Place();
}

std::vector<std::string> CPollQuestionEditor::CollectedChoices() const {
    std::vector<std::string> out;
    for (QLineEdit* box : choices_) {
        std::string text = TrimRight(ToCp1252(box->text()));
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> CPollQuestionEditor::ChoiceTexts() const {
    std::vector<std::string> out;
    for (QLineEdit* box : choices_) out.push_back(TrimRight(ToCp1252(box->text())));
    return out;
}

std::string CPollQuestionEditor::QuestionText() const {
    return ToCp1252(question_->toPlainText());
}

void CPollQuestionEditor::UpdateSendButton(int type) {
    send_->setEnabled(SendButtonEnabled(type, QuestionText(), ChoiceTexts()));
}

void CPollQuestionEditor::SetWidth(int width) {
    width_ = width;
    Place();
}

void CPollQuestionEditor::Place() {
    const int boxWidth = std::max(60, width_ - 37);
    questionLabel_->setGeometry(10, kQuestionTop - 20, std::max(140, boxWidth), 16);
    question_->setGeometry(18, kQuestionTop, boxWidth, kQuestionHeight);
    int bottom = kQuestionTop + kQuestionHeight;
    if (showChoices_) {
        choicesLabel_->setGeometry(10, bottom + 8, std::max(140, boxWidth), 16);
        for (std::size_t k = 0; k < choices_.size(); ++k) {
            choices_[k]->setGeometry(18, bottom + 30 + kChoiceStep * static_cast<int>(k), boxWidth,
                                     kChoiceHeight);
        }
        if (!choices_.empty()) bottom = choices_.back()->geometry().bottom() + 1;
    }
    send_->setGeometry(width_ / 2 - 30, bottom + 10, 60, kButtonHeight);
    const int height = send_->geometry().bottom() + 1 + 10;
    resize(width_, height);
    if (height != contentHeight_) {
        contentHeight_ = height;
        if (onChanged) onChanged();
    }
}

// ---- CPollAnswerWnd ----

CPollAnswerWnd::CPollAnswerWnd(QWidget* parent, const QFont& font, const QFont& bold, bool host)
    : QWidget(parent), font_(font), bold_(bold), host_(host) {
    setObjectName("PollAnswerWnd");
    question_ = PlainLabel(this, {}, bold_);
    question_->setObjectName("PollAnswerQuestion");
    if (host_) {
        save_ = Button(this, "Save", "PollSave");
        back_ = Button(this, "Edit", "PollBack");
        connect(save_, &QPushButton::clicked, this, [this] {
            if (onSave) onSave();
        });
        connect(back_, &QPushButton::clicked, this, [this] {
            if (onBack) onBack();
        });
    }
    send_ = Button(this, host_ ? "Send" : "Submit", host_ ? "PollSend" : "PollSubmit");
    send_->setEnabled(host_);
    connect(send_, &QPushButton::clicked, this, [this] {
        if (onSend) onSend();
    });
}

void CPollAnswerWnd::Clear() {
    for (QAbstractButton* button : buttons_) delete button;
    buttons_.clear();
    delete group_;
    group_ = nullptr;
    delete essay_;
    essay_ = nullptr;
    question_->clear();
}

void CPollAnswerWnd::Build(int type, const std::string& question,
                           const std::vector<std::string>& choices) {
    Clear();
    type_ = type;
    question_->setText(FromCp1252(question));
    group_ = new QButtonGroup(this);
    group_->setExclusive(type != kPollTypeMultipleSelect);
    std::vector<QString> labels;
    if (type == kPollTypeTrueFalse) labels = {"True", "False"};
    if (type == kPollTypeYesNo) labels = {"Yes", "No"};
    if (IsPollSelectType(type)) {
        for (const std::string& choice : choices) labels.push_back(FromCp1252(choice));
    }
    int id = 1200;
    for (const QString& label : labels) {
        QAbstractButton* button = type == kPollTypeMultipleSelect
                                      ? static_cast<QAbstractButton*>(new QCheckBox(label, this))
                                      : new QRadioButton(label, this);
        button->setObjectName(QString("PollChoiceButton%1").arg(id));
        button->setFont(font_);
        group_->addButton(button, id++);
        buttons_.push_back(button);
        button->show();
    }
    connect(group_, &QButtonGroup::buttonClicked, this, [this] { UpdateSubmitButton(); });
    if (type == kPollTypeEssay) {
        essay_ = new platform::qt::Cp1252TextEdit(this);
        essay_->setObjectName("PollEssayAnswer");
        essay_->setAcceptRichText(false);
        connect(essay_, &QTextEdit::textChanged, this, [this] { UpdateSubmitButton(); });
        essay_->show();
    }
    if (!buttons_.empty()) buttons_.front()->setFocus();
    if (essay_) essay_->setFocus();
    UpdateSubmitButton();
    Place();
}

std::vector<int> CPollAnswerWnd::Marks() const {
    std::vector<int> marks;
    if (type_ == kPollTypeTrueFalse || type_ == kPollTypeYesNo) {
        int code = kNoMark;
        if (buttons_.size() > 1 && buttons_[1]->isChecked()) code = 2;
        if (!buttons_.empty() && buttons_[0]->isChecked()) code = 1;
        marks.push_back(code);
    } else if (type_ == kPollTypeSingleSelect) {
        int index = kNoMark;
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            if (buttons_[i]->isChecked()) {
                index = static_cast<int>(i);
                break;
            }
        }
        marks.push_back(index);
    } else if (type_ == kPollTypeMultipleSelect) {
        for (QAbstractButton* button : buttons_) marks.push_back(button->isChecked() ? 1 : 0);
    }
    return marks;
}

void CPollAnswerWnd::SetMarks(const std::vector<int>& marks) {
    if (type_ == kPollTypeMultipleSelect) {
        for (std::size_t i = 0; i < buttons_.size() && i < marks.size(); ++i) {
            buttons_[i]->setChecked(marks[i] != 0);
        }
    } else if (!marks.empty() && marks[0] != kNoMark) {
        std::size_t index = static_cast<std::size_t>(marks[0]);
        if (type_ == kPollTypeTrueFalse || type_ == kPollTypeYesNo) index = marks[0] == 1 ? 0 : 1;
        if (index < buttons_.size()) buttons_[index]->setChecked(true);
    }
    UpdateSubmitButton();
}

std::string CPollAnswerWnd::EssayText() const {
    return essay_ ? ToCp1252(essay_->toPlainText()) : std::string();
}

void CPollAnswerWnd::UpdateSubmitButton() {
    if (host_) return;
    const bool any = std::any_of(buttons_.begin(), buttons_.end(),
                                 [](QAbstractButton* b) { return b->isChecked(); });
    send_->setEnabled(SubmitEnabled(type_, any, EssayText()));
}

void CPollAnswerWnd::SetWidth(int width) {
    width_ = width;
    Place();
}

void CPollAnswerWnd::Place() {
    const int textWidth = std::max(60, width_ - 20);
    const int questionHeight = TextHeight(question_->text(), bold_, textWidth);
    question_->setGeometry(10, 30, textWidth, questionHeight);
    int bottom = 30 + questionHeight;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const int height =
            std::max(22, TextHeight(buttons_[i]->text(), font_, std::max(60, width_ - 60)));
        buttons_[i]->setGeometry(10, bottom + (i == 0 ? 8 : 6), std::max(60, width_ - 40), height);
        bottom = buttons_[i]->geometry().bottom() + 1;
    }
    if (essay_) {
        essay_->setGeometry(10, bottom + 20, textWidth, 100);
        bottom = essay_->geometry().bottom() + 1;
    }
    const int row = bottom + 14;
    const int centre = width_ / 2 - kButtonWidth / 2;
    if (host_) {
        back_->setGeometry(centre, row, kButtonWidth, kButtonHeight);
        save_->setGeometry(centre - 50, row, kButtonWidth, kButtonHeight);
        send_->setGeometry(centre + kButtonWidth + 6, row, kButtonWidth, kButtonHeight);
    } else {
        send_->setGeometry(width_ / 2 - 30, row, 60, kButtonHeight);
    }
    contentHeight_ = row + kButtonHeight + 20;
    resize(width_, contentHeight_);
}

// ---- CPollResultsView ----

CPollResultsView::CPollResultsView(QWidget* parent, const QFont& font, int type,
                                   const std::vector<std::string>& choices, int barMaximum,
                                   bool showDetails)
    : QWidget(parent), font_(font) {
    setObjectName("PollResultsView");
    std::vector<std::string> labels = BarLabels(type, choices);
    labels.push_back("Responses");
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const bool responses = i + 1 == labels.size();
        BarItem item;
        item.label = PlainLabel(this, FromCp1252(labels[i]), font_);
        item.count = PlainLabel(this, QString::fromStdString(
                                          responses ? ResponsesText(0, barMaximum) : VoteCountText(0)),
                                font_);
        item.count->setWordWrap(false);
        item.count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        item.bar = new QProgressBar(this);
        item.bar->setObjectName(QString("PollBar%1").arg(1500 + static_cast<int>(i)));
        item.bar->setRange(0, barMaximum);
        item.bar->setValue(0);
        item.bar->setTextVisible(false);
        QPalette palette = item.bar->palette();
        palette.setColor(QPalette::Highlight, FromBgr(BarColour(static_cast<int>(i), responses)));
        item.bar->setPalette(palette);
        bars_.push_back(item);
    }
    export_ = Button(this, "Export", "PollExport");
    endEdit_ = Button(this, "Edit", "PollEndAndEdit");
    endNew_ = Button(this, "New", "PollEndAndNew");
    export_->setToolTip("Export the results");
    endEdit_->setToolTip("End the poll and edit the question");
    endNew_->setToolTip("End the poll and write a new question");
    connect(export_, &QPushButton::clicked, this, [this] {
        if (onExport) onExport();
    });
    connect(endEdit_, &QPushButton::clicked, this, [this] {
        if (onEndAndEdit) onEndAndEdit();
    });
    connect(endNew_, &QPushButton::clicked, this, [this] {
        if (onEndAndNew) onEndAndNew();
    });
    showDetails_ = new QCheckBox("Show Details", this);
    showDetails_->setObjectName("PollShowDetails");
    showDetails_->setChecked(showDetails);
    details_ = new QPlainTextEdit(this);
    details_->setObjectName("PollDetails");
    details_->setReadOnly(true);
    details_->setVisible(showDetails);
    QPalette palette = details_->palette();
    palette.setColor(QPalette::Base, Qt::white);
    details_->setPalette(palette);
    connect(showDetails_, &QCheckBox::toggled, this, [this](bool on) {
        details_->setVisible(on);
        Place();
        if (onShowDetails) onShowDetails(on);
    });
    Place();
}

void CPollResultsView::CountVote(int choice) {
    if (choice < 0 || choice + 1 >= static_cast<int>(bars_.size())) return;
    BarItem& item = bars_[static_cast<std::size_t>(choice)];
    ++item.votes;
    item.bar->setValue(std::min(item.votes, item.bar->maximum()));
    item.count->setText(QString::fromStdString(VoteCountText(item.votes)));
}

void CPollResultsView::CountResponse() {
    BarItem& item = bars_.back();
    ++responses_;
    item.bar->setValue(std::min(responses_, item.bar->maximum()));
    item.count->setText(QString::fromStdString(ResponsesText(responses_, item.bar->maximum())));
}

void CPollResultsView::AddEssayLine(const std::string& line) {
    QLabel* label = PlainLabel(this, FromCp1252(line), font_);
    label->setObjectName("PollEssayLine");
    label->show();
    essays_.push_back(label);
    Place();
}

void CPollResultsView::AppendDetails(const std::string& line) {
    // appendPlainText separates by a line end; the details are kept with CR LF.
    QString text = details_->toPlainText();
    if (!text.isEmpty()) text += "\r\n";
    text += FromCp1252(line);
    details_->setPlainText(text);
}

std::string CPollResultsView::DetailsText() const {
    // QPlainTextEdit turns CR LF into its own paragraph breaks; give the lines CR LF again.
    std::string out;
    const QStringList lines = details_->toPlainText().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        if (i) out += "\r\n";
        out += ToCp1252(line);
    }
    return out;
}

void CPollResultsView::SetWidth(int width) {
    width_ = width;
    Place();
}

void CPollResultsView::Place() {
    const int inner = std::max(60, width_ - 20);
    int y = 30;
    for (const QLabel* essay : essays_) {
        const int height = TextHeight(essay->text(), font_, inner);
        const_cast<QLabel*>(essay)->setGeometry(10, y, inner, height);
        y += height + 10;
    }
    if (!essays_.empty()) y += 20;  // "Responses" 30 pixels below the last line
    for (BarItem& item : bars_) {
        const int countWidth = 70;
        const int labelHeight = TextHeight(item.label->text(), font_, inner - countWidth);
        item.label->setGeometry(10, y, inner - countWidth, labelHeight);
        item.count->setGeometry(10 + inner - countWidth, y, countWidth, 17);
        item.bar->setGeometry(10, y + labelHeight + 5, inner, 8);
        y = item.bar->geometry().bottom() + 1 + 10;
    }
    const int row = y;
    const int centre = width_ / 2 - kButtonWidth / 2;
    endEdit_->setGeometry(centre, row, kButtonWidth, kButtonHeight);
    export_->setGeometry(centre - 50, row, kButtonWidth, kButtonHeight);
    endNew_->setGeometry(centre + kButtonWidth + 6, row, kButtonWidth, kButtonHeight);
    showDetails_->setGeometry(10, row + 30, 150, 20);
    details_->setGeometry(10, row + 50, std::max(60, width_ - 37), 100);
    const int bottom = showDetails_->isChecked() ? details_->geometry().bottom() + 1
                           : showDetails_->geometry().bottom() + 1;
    const int height = bottom + 40;
    resize(width_, height);
    if (height != contentHeight_) {
        contentHeight_ = height;
        if (onChanged) onChanged();
    }
}

}  // namespace console
