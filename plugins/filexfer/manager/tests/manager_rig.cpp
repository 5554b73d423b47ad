#include "plugins/filexfer/manager/tests/manager_rig.h"

#include <QGuiApplication>
#include <QScreen>

namespace ftx::testing {

void Screenshot(QWidget* w, const std::string& name) {
    fs::create_directories(TANDELO_SCREENSHOT_DIR);
    QTest::qWait(200);
    const QRect frame = w->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

}  // namespace ftx::testing
