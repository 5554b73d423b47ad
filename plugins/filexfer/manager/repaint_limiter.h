// Keeps a few widgets from repainting more often than once an interval. A change that comes
// within the interval of the last one let through holds their updates until the interval is
// over; then they repaint once, whole. A change after a quiet spell paints at once.
//
// For lists whose rows change faster than anyone can read them (a job copying a folder of
// small files): painting every change would take the GUI thread from the work itself.
#pragma once

#include <chrono>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ftx {

class RepaintLimiter : public QObject {
  public:
    RepaintLimiter(std::vector<QWidget*> widgets, std::chrono::milliseconds interval, QObject* parent = nullptr);

    // Before each change to the widgets.
    void Changing();
    // Lets held widgets repaint now; later changes paint at once until the next burst.
    void Release();
    bool Holding() const { return held_; }

  private:
    void SetUpdates(bool enabled);

    std::vector<QPointer<QWidget>> widgets_;
    const std::chrono::milliseconds interval_;
    QElapsedTimer lastLet_;
    QTimer timer_;
    bool held_ = false;
};

}  // namespace ftx
