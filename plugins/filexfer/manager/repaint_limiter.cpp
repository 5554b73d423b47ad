/*
 * Changing either lets a change paint or turns updates off and starts a one-shot timer; Release,
 * run by that timer or called directly, turns them back on and restarts the interval.
 */
#include "plugins/filexfer/manager/repaint_limiter.h"

namespace ftx {

RepaintLimiter::RepaintLimiter(std::vector<QWidget*> widgets, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval) {
    for (QWidget* w : widgets) widgets_.emplace_back(w);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Release(); });
}

void RepaintLimiter::Changing() {
    if (held_) return;
    if (lastLet_.isValid() && lastLet_.elapsed() < interval_.count()) {
        held_ = true;
        SetUpdates(false);
        // Only the remainder is waited: with a 100 ms interval and 30 ms gone, 70 ms.
        timer_.start(static_cast<int>(interval_.count() - lastLet_.elapsed()));
        return;
    }
    lastLet_.restart();
}

void RepaintLimiter::Release() {
    timer_.stop();
    if (!held_) return;
    held_ = false;
    SetUpdates(true);  // each widget repaints whole
    lastLet_.restart();
}

void RepaintLimiter::SetUpdates(bool enabled) {
    for (const QPointer<QWidget>& w : widgets_)
        if (w) w->setUpdatesEnabled(enabled);
}

}  // namespace ftx
