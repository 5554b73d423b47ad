// CAboutDlg: the About box with the program's icon, its name, a notice and the build line
// ("(Build <Version>)", empty without a version). Two hidden click sequences on the title
// labels: 1140, 1141, 1143, 1142 once switches the background view to the pattern; the same
// sequence twice asks the video panel for its other look. Either closes the box with a beep.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace console {

class CAboutDlg final : public QDialog {
  public:
    enum class Effect { kNone, kPattern, kVideoLook };

    CAboutDlg(const std::string& version, QWidget* parent = nullptr);

    // Label ids: 1140, 1141, 1143 (the name), 1142 (the notice), 1836 (the build line).
    QLabel* Label(int id) const;
    // A click on one of the title labels; the effect, once a sequence is complete.
    void Click(int id);
    Effect Chosen() const { return effect_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Finish();

    QLabel* name_;
    QLabel* product_;
    QLabel* client_;
    QLabel* notice_;
    QLabel* build_;
    std::vector<int> clicks_;
    Effect effect_ = Effect::kNone;
};

// The title labels' ids in the order of the hidden sequence.
std::vector<int> AboutSequence();

}  // namespace console
