// Without a QApplication every GUI-thread service fails at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <thread>

#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WindowHandle;
using platform::WPARAM;

void ExpectEveryCallFailsAtOnce() {
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(platform::qt::GuiExecutor(), nullptr);
    EXPECT_FALSE(platform::qt::OnGuiThread());
    bool ran = false;
    EXPECT_EQ(platform::qt::RunOnGuiThread([&ran] { ran = true; }, 30000),
              platform::qt::GuiCallStatus::NoGui);
    std::thread([] {
        EXPECT_EQ(platform::qt::RunOnGuiThread([] {}, 30000), platform::qt::GuiCallStatus::NoGui);
    }).join();
    EXPECT_FALSE(ran);
    // No widget can exist without a QApplication; binding refuses before it looks at one.
    alignas(QWidget) unsigned char notAWidget[sizeof(QWidget)] = {};
    EXPECT_EQ(platform::qt::BindWidget(reinterpret_cast<QWidget*>(notAWidget),
                                       [](WindowHandle, std::uint32_t, WPARAM, LPARAM) {
                                           return LRESULT{0};
                                       }),
              WindowHandle{});
    EXPECT_EQ(platform::qt::NativeWindowId(static_cast<WindowHandle>(1), 30000), 0u);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(Headless, WithoutAnyApplication) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ExpectEveryCallFailsAtOnce();
}

TEST(Headless, WithACoreApplicationOnly) {
    int argc = 1;
    char name[] = "headless";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ExpectEveryCallFailsAtOnce();
}

}  // namespace
