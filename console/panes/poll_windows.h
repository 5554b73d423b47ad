// The polling pane's child windows: the question editor (the host writes a question and its
// choices), the answer window (an attendee answers; the host previews and marks the expected
// answer), the results view (one bar per choice, "Responses", essay lines, the details box),
// and the scroller that gives the pane its vertical scrolling.
//
// Threads: all on the GUI thread. Text from peers and files is shown as plain text; typed text
// goes through the Windows-1252 input check.
#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "console/panes/poll_scroller.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace platform::qt {
class Cp1252TextEdit;
}

namespace console {

inline constexpr int kPollBackground = 0xE6E6FA;  // RGB(230, 230, 250)

// CPollScroller: a scroll area whose line step is 60 pixels and whose wheel and page keys
// follow ScrollAxis.
class CPollScroller final : public QScrollArea {
  public:
    explicit CPollScroller(QWidget* parent = nullptr);
    // The content's height (the content widget is resized to it).
    void SetContentHeight(int height);
    int ContentHeight() const { return contentHeight_; }
    void Home();
    int Position() const;
    // The system's wheel lines; the application's setting unless a test sets it.
    void SetWheelLines(int lines) { wheelLines_ = lines; }
    std::function<void()> onResized;

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    ScrollAxis Axis() const;
    void Apply(const ScrollAxis& axis);

    int contentHeight_ = 0;
    int wheelLines_ = -2;  // -2: the application's
};

// CPollQuestionEditor: the question box and the choice boxes below the type combo.
class CPollQuestionEditor final : public QWidget {
  public:
    CPollQuestionEditor(QWidget* parent, const QFont& font);

    // Shows the fields of a type: the question only (0, 1, 4) or with choices (2, 3; three
    // empty boxes the first time).
    void ShowForType(int type);
    // The question and, for the select types, one box per choice and an empty one.
    void Load(const std::string& question, const std::vector<std::string>& choices, int type);
    // Empty choice boxes are removed and the others move up.
    void CompactChoices();
    // The non-empty choice texts, trailing blanks removed, in order.
    std::vector<std::string> CollectedChoices() const;
    std::vector<std::string> ChoiceTexts() const;  // every box, as typed
    std::string QuestionText() const;
    void UpdateSendButton(int type);
    // The editor's height for the scroller.
    int ContentHeight() const { return contentHeight_; }
    void SetWidth(int width);

    platform::qt::Cp1252TextEdit* QuestionBox() const { return question_; }
    const std::vector<QLineEdit*>& ChoiceBoxes() const { return choices_; }
    QPushButton* SendButton() const { return send_; }
    std::function<void()> onSend;
    std::function<void()> onChanged;  // the content height changed

  private:
    QLineEdit* AddChoiceBox(const QString& text);
    void OnChoiceEdited(QLineEdit* box);
    void Place();

    platform::qt::Cp1252TextEdit* question_ = nullptr;
    QLabel* questionLabel_ = nullptr;
    QLabel* choicesLabel_ = nullptr;
    std::vector<QLineEdit*> choices_;
    QPushButton* send_ = nullptr;
    bool showChoices_ = false;
    bool loading_ = false;
    int type_ = 2;
    int width_ = 240;
    int contentHeight_ = 0;
};

// CPollAnswerWnd: a question with its choice buttons.
class CPollAnswerWnd final : public QWidget {
  public:
    // host: the preview's save, back-to-editing and send buttons; else one submit button.
    CPollAnswerWnd(QWidget* parent, const QFont& font, const QFont& bold, bool host);

    void Clear();
    void Build(int type, const std::string& question, const std::vector<std::string>& choices);
    // Types 0 and 1: 1, 2 or 0xFFFF; Single Select: the index or 0xFFFF; Multiple Select one
    // 0/1 per choice; nothing for an essay.
    std::vector<int> Marks() const;
    // Checks the buttons of marks (as Marks gives them).
    void SetMarks(const std::vector<int>& marks);
    std::string EssayText() const;
    void UpdateSubmitButton();
    int ContentHeight() const { return contentHeight_; }
    void SetWidth(int width);
    int Type() const { return type_; }

    QLabel* QuestionLabel() const { return question_; }
    const std::vector<QAbstractButton*>& ChoiceButtons() const { return buttons_; }
    platform::qt::Cp1252TextEdit* EssayBox() const { return essay_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* BackButton() const { return back_; }
    QPushButton* SendButton() const { return send_; }  // host: send; attendee: submit

    std::function<void()> onSave, onBack, onSend;

  private:
    void Place();

    QFont font_, bold_;
    bool host_;
    int type_ = 0;
    QLabel* question_ = nullptr;
    QButtonGroup* group_ = nullptr;
    std::vector<QAbstractButton*> buttons_;
    platform::qt::Cp1252TextEdit* essay_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* send_ = nullptr;
    int width_ = 240;
    int contentHeight_ = 0;
};

// CPollResultsView: the bars, the essay lines, the buttons and the details box.
class CPollResultsView final : public QWidget {
  public:
    CPollResultsView(QWidget* parent, const QFont& font, int type,
                     const std::vector<std::string>& choices, int barMaximum, bool showDetails);

    void CountVote(int choice);
    void CountResponse();
    // A line for the answer (one for every answer; the response is counted by the caller).
    void AddEssayLine(const std::string& line);
    void AppendDetails(const std::string& line);
    std::string DetailsText() const;
    int ContentHeight() const { return contentHeight_; }
    void SetWidth(int width);

    int BarCount() const { return static_cast<int>(bars_.size()); }  // "Responses" last
    QProgressBar* Bar(int index) const { return bars_[static_cast<std::size_t>(index)].bar; }
    QLabel* CountLabel(int index) const { return bars_[static_cast<std::size_t>(index)].count; }
    QLabel* BarLabel(int index) const { return bars_[static_cast<std::size_t>(index)].label; }
    const std::vector<QLabel*>& EssayLines() const { return essays_; }
    QCheckBox* ShowDetailsBox() const { return showDetails_; }
    QPlainTextEdit* DetailsBox() const { return details_; }
    QPushButton* ExportButton() const { return export_; }
    QPushButton* EndAndEditButton() const { return endEdit_; }
    QPushButton* EndAndNewButton() const { return endNew_; }

    std::function<void()> onExport, onEndAndEdit, onEndAndNew, onChanged;
    std::function<void(bool)> onShowDetails;

  private:
    struct BarItem {
        QLabel* label = nullptr;
        QLabel* count = nullptr;
        QProgressBar* bar = nullptr;
        int votes = 0;
    };
    void Place();

    QFont font_;
    std::vector<BarItem> bars_;
    std::vector<QLabel*> essays_;
    QPushButton* export_ = nullptr;
    QPushButton* endEdit_ = nullptr;
    QPushButton* endNew_ = nullptr;
    QCheckBox* showDetails_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    int responses_ = 0;
    int width_ = 240;
    int contentHeight_ = 0;
};

// The height a text needs at a width in a font (word-wrapped).
int TextHeight(const QString& text, const QFont& font, int width);

}  // namespace console
