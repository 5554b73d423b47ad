// Settle lets the event loop catch up. Screenshot saves the whole virtual display as a PNG in
// the build's screenshot folder, after the pending paints have run, so that a test's windows
// can be looked at afterwards.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <string>

namespace consoletest {

// Lets the pending events, timers and paints run for `rounds` short waits.
inline void Settle(int rounds = 10) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

inline void Screenshot(const std::string& name) {
    QCoreApplication::processEvents();
    QTest::qWait(150);
    std::filesystem::create_directories(TANDELO_SCREENSHOT_DIR);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

}  // namespace consoletest
