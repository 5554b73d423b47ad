// The background view (CClientView): the area of the main frame that the docked panes leave
// free. It shows the logo, unscaled and centred, or, once switched, tiles the area with the
// built-in pattern. Nothing is drawn until the frame's command bars exist.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace console {

class CClientView final : public QWidget {
  public:
    explicit CClientView(QWidget* parent = nullptr);

    // The frame's command bars exist: the view draws from now on.
    void SetReady();
    void SetPattern(bool on);
    bool Pattern() const { return pattern_; }
    // Where the logo is drawn (empty while nothing is drawn, or with the pattern).
    QRect LogoRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap logo_;
    QPixmap tile_;
    bool ready_ = false;
    bool pattern_ = false;
};

}  // namespace console
