// The file manager's small dialogs: "Go Directly To Drive and Directory", "Label Drive" and
// "Tag Files". Their texts leave in 8-bit form, so their fields refuse characters outside
// Windows-1252 as they are typed.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace ftx {

class CPmxDoc;

class CGoToDlg : public QDialog {
  public:
    // `isLocal` of the active computer (1 without one); the start folders by computer index.
    CGoToDlg(QWidget* parent, int isLocal, const std::string startFolders[2]);
    // Trimmed path (Windows-1252) and the computer chosen; valid after Accepted.
    std::string Path() const { return path_; }
    int IsLocal() const { return isLocal_; }

    QLineEdit* PathEdit() const { return edit_; }
    QRadioButton* ThisComputer() const { return thisPc_; }
    QRadioButton* OtherComputer() const { return otherPc_; }
    void accept() override;

  private:
    void Choose(int isLocal);
    std::string start_[2];
    QLineEdit* edit_;
    QRadioButton *thisPc_, *otherPc_;
    bool edited_ = false;
    std::string path_;
    int isLocal_ = 1;
};

class CLabelDriveDlg : public QDialog {
  public:
    static constexpr int kMaxLabel = 11;
    // `title` is the drive list's header of the drive's computer.
    CLabelDriveDlg(QWidget* parent, const CPmxDoc& doc, const std::string& title);
    std::string Label() const { return label_; }
    QLineEdit* LabelEdit() const { return edit_; }
    QLabel* Prompt() const { return prompt_; }
    void accept() override;

  private:
    QLabel* prompt_;
    QLineEdit* edit_;
    std::string label_;
};

class CTagFilesDlg : public QDialog {
  public:
    explicit CTagFilesDlg(QWidget* parent);
    std::string Pattern() const { return pattern_; }
    bool Select() const { return select_; }
    bool CaseSensitive() const { return caseSensitive_; }
    QLineEdit* PatternEdit() const { return edit_; }
    QRadioButton* UnselectButton() const { return unselect_; }
    QCheckBox* CaseBox() const { return case_; }
    void accept() override;

  private:
    QLineEdit* edit_;
    QRadioButton *select_button_, *unselect_;
    QCheckBox* case_;
    std::string pattern_;
    bool select_ = true, caseSensitive_ = false;
};

// 8-bit text of a field (its check keeps it within Windows-1252), trimmed at both ends.
std::string TrimmedFieldText(const QLineEdit& edit);

}  // namespace ftx
