// The System Recovery button of the representative's console: the real console frame in this
// process with the real librescueconsole.so, and the user's PC a scripted agent, both through
// the loopback server. The button shows the sheet's run: running while it is open, idle again
// when it closes, and pressing it while running closes the sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <string>

#include "console/panes/tests/support_host_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "plugins/recovery/console/tests/scripted_agent.h"
#include "plugins/recovery/protocol/recovery_messages.h"
#include "session/netsession.h"

namespace recovery_console_buttons {
namespace {

namespace fs = std::filesystem;
using console::CRSButtonsBar;
using recovery::protocol::Bytes;
using recovery::protocol::RC_HELLO;

constexpr int kRecoverySlot = netsession::kSlotRecovery;

QWidget* ShownSheet() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "recoverySheet" && w->isVisible()) return w;
    return nullptr;
}
bool SheetExists() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "recoverySheet") return true;
    return false;
}

class RecoveryButton : public consoletest::ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        fs::create_directories(root / "host-plugins");
        fs::create_symlink(TANDELO_RESCUECONSOLE_LIBRARY, root / "host-plugins" / "librescueconsole.so");
        ::setenv(netsession::kPluginFolderVariable, (root / "host-plugins").c_str(), 1);
        agent_.SetScript([](const Bytes& request, int) -> std::vector<Bytes> {
            if (request.size() == 4 && request[0] == RC_HELLO)
                return {recoverytest::HelloAnswer(request, false)};
            return {};
        });
        ASSERT_TRUE(host_.Join(WebServer(), port, "S1", "tech"));
        ASSERT_EQ(agent_.Join(port, "S1", "uma"), 0);
        ASSERT_TRUE(host_.WaitState(CRSButtonsBar::kRecovery, 1));
    }
    void TearDown() override {
        host_.Leave();
        ConsoleTest::TearDown();
    }

    // Presses System Recovery; the user's PC accepts and the sheet opens with its pages.
    QWidget* Open() {
        host_.Click(CRSButtonsBar::kRecovery);
        if (!agent_.AcceptStart(kRecoverySlot)) return nullptr;
        QWidget* sheet = nullptr;
        if (!QTest::qWaitFor([&] { return (sheet = ShownSheet()); }, 60000)) return nullptr;
        auto* tabs = sheet->findChild<QTabWidget*>("tabs");
        if (!tabs || !QTest::qWaitFor([&] { return tabs->count() == 3; }, 30000)) return nullptr;
        return sheet;
    }
    bool SlotIdle() {
        return QTest::qWaitFor(
            [&] { return ::DllActive(host_.Frame().ConnectionHandle(), kRecoverySlot) == 0; }, 30000);
    }

    consoletest::SupportHostFrame host_;
    recoverytest::ScriptedAgent agent_;
};

TEST_F(RecoveryButton, IdleAgainWhenTheSheetClosesAndPressingItWhileRunningClosesTheSheet) {
    // The close box ends the run: the button is idle again and no widget of the sheet is left.
    QWidget* sheet = Open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(host_.WaitState(CRSButtonsBar::kRecovery, 2));
    EXPECT_EQ(sheet->findChild<QTabWidget*>("tabs")->widget(0)->objectName(), "page213");
    consoletest::Screenshot("recovery-console-running");
    sheet->close();
    EXPECT_TRUE(host_.WaitState(CRSButtonsBar::kRecovery, 1));
    ASSERT_TRUE(SlotIdle());
    EXPECT_FALSE(SheetExists());

    // Again, and the running button is pressed: the sheet closes the same way.
    sheet = Open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(host_.WaitState(CRSButtonsBar::kRecovery, 2));
    host_.Click(CRSButtonsBar::kRecovery);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownSheet() == nullptr; }, 10000));
    EXPECT_TRUE(host_.WaitState(CRSButtonsBar::kRecovery, 1));
    ASSERT_TRUE(SlotIdle());
    EXPECT_FALSE(SheetExists());
    consoletest::Screenshot("recovery-console-idle");
}

}  // namespace
}  // namespace recovery_console_buttons
