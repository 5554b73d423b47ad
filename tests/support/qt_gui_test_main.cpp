// main() of the GUI test programs: before the first test, the program starts its own Xvfb
// (with -noreset; 1280 x 1024, or the size in TANDELO_TEST_SCREEN, e.g. "1024x768x24") and a
// QApplication on it; both stay until the program ends. Listing the tests (ctest's
// discovery) starts neither.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "tests/support/virtual_display.h"

namespace {

class QtGuiEnvironment final : public ::testing::Environment {
  public:
    QtGuiEnvironment(int* argc, char** argv) : argc_(argc), argv_(argv) {}

    void SetUp() override {
        const char* screen = std::getenv("TANDELO_TEST_SCREEN");
        display_ = std::make_unique<testsupport::VirtualDisplay>(
            screen && *screen ? screen : "1280x1024x24");
        ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start";
        display_->Export();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_ACCESSIBILITY", "0", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", testsupport::SessionBusAddress().c_str(), 1);
        // Programs with a browser view need the shared drawing contexts; others lose nothing.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app_ = std::make_unique<QApplication>(*argc_, argv_);
    }

    void TearDown() override {
        app_.reset();
        display_.reset();
    }

  private:
    int* argc_;
    char** argv_;
    std::unique_ptr<testsupport::VirtualDisplay> display_;
    std::unique_ptr<QApplication> app_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment(&argc, argv));
    return RUN_ALL_TESTS();
}
