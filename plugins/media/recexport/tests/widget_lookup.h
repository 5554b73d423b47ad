// Finding the export's widgets under Xvfb and waiting with the event loop running.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace recexporttest {

// A shown widget by object name: a top-level window or a visible child of one.
template <typename T>
T* FindShown(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto* w = qobject_cast<T*>(top); w != nullptr && top->objectName() == name) return w;
        if (auto* w = top->findChild<T*>(QString::fromLatin1(name)); w != nullptr && w->isVisible()) return w;
    }
    return nullptr;
}

template <typename Condition>
bool WaitWithEvents(Condition condition, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        QTest::qWait(20);
    }
    return condition();
}

}  // namespace recexporttest
