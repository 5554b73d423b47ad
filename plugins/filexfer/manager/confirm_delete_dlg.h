// "Confirm Delete": asks before one file of a selection is deleted. Yes, No (the default)
// and Yes To All, which is disabled for a single item.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

namespace ftx {

class CConfirmDeleteDlg : public QDialog {
  public:
    enum Answer { kNo = 0, kYes = 1, kYesToAll = 2 };
    CConfirmDeleteDlg(QWidget* parent, const QString& name, bool folder, bool isLocal, bool single);
    // 1 yes, 0 no (also Escape and the close box), 2 yes to all.
    int Ask();

    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }
    QPushButton* YesToAllButton() const { return all_; }

  private:
    QPushButton *yes_, *no_, *all_;
};

}  // namespace ftx
