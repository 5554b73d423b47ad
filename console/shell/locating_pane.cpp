/*
 * Builds and places the panel shown while a representative is being located. Its two ways out, the
 * Cancel button and the label styled as a link, stop the animation timer and post a message to the
 * frame's window; the panel does not close itself. Positions are computed by hand whenever the
 * panel is shown or resized, from the sizes its widgets were given at construction.
 */
#include "console/shell/locating_pane.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "console/shell/connection_dialogs.h"
#include "console/shell/console_messages.h"

namespace console {
namespace {

constexpr int kAnimationMs = 200;

QLabel* Text(const QString& text, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = label->font();
        font.setPixelSize(14);
        font.setBold(true);
        label->setFont(font);
    }
    // LayOut centres by width() and uses no layout manager, so each label must have its final size
    // from the start.
    label->adjustSize();
    return label;
}

}  // namespace

CLocatingDlg::CLocatingDlg(platform::WindowHandle frame, QWidget* parent)
    : QWidget(parent), frame_(frame) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    indicator_ = new CBusyIndicator(this);
    title_ = Text("Locating a Representative", this, true);
    moment_ = Text("One Moment Please...", this, true);
    wait_ = Text("If you would prefer not to wait", this);
    please_ = Text("please", this);
    link_ = new QLabel(this);
    link_->setTextFormat(Qt::PlainText);
    link_->setText("click here");
    QPalette linkPalette = link_->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    link_->setPalette(linkPalette);
    QFont underlined = link_->font();
    underlined.setUnderline(true);
    link_->setFont(underlined);
    link_->setCursor(Qt::PointingHandCursor);
    link_->adjustSize();
    // A QLabel has no clicked signal, so this panel watches the label's events and eventFilter
    // treats a mouse release as the click.
    link_->installEventFilter(this);
    email_ = Text("to send an E-mail.", this);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setAutoDefault(false);
    cancel_->adjustSize();
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, indicator_, &CBusyIndicator::Step);
    timer_->start(kAnimationMs);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        timer_->stop();
        // The message is queued, so this click handler finishes before the frame acts on the
        // close.
        platform::PostMessage(frame_, WM_CLOSE, 0, 0);
    });
}

bool CLocatingDlg::Animating() const { return timer_->isActive(); }

bool CLocatingDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_ && event->type() == QEvent::MouseButtonRelease) {
        timer_->stop();
        platform::PostMessage(frame_, UM_SUPPORT_EMAIL, 0, 0);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CLocatingDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape do nothing here (and go nowhere else).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        // Accepting the event keeps Qt from passing the key on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Places the indicator and Cancel around a third of the height, the texts at fixed rows. With a
// height of 300 and an indicator 30 high, the indicator starts at 100 - 5 - 15 = 80 and Cancel at
// 125.
void CLocatingDlg::LayOut() {
    const int w = width();
    const int h = height();
    auto centre = [w](QWidget* widget, int y) { widget->move((w - widget->width()) / 2, y); };
    centre(title_, 10);
    centre(moment_, 30);
    centre(indicator_, h / 3 - 5 - indicator_->height() / 2);
    centre(cancel_, h / 3 + 25);
    centre(wait_, 140);
    const int gap = 4;
    // The three labels are centred as one row. For widths 40, 60 and 100 the row is 208 wide; in a
    // panel of 400 they start at 96, 140 and 204.
    const int line = please_->width() + gap + link_->width() + gap + email_->width();
    int x = (w - line) / 2;
    please_->move(x, 160);
    x += please_->width() + gap;
    link_->move(x, 160);
    x += link_->width() + gap;
    email_->move(x, 160);
}

void CLocatingDlg::resizeEvent(QResizeEvent*) { LayOut(); }

void CLocatingDlg::showEvent(QShowEvent*) { LayOut(); }

}  // namespace console
