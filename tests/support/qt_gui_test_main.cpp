// main() of the GUI test programs: before the first test, the program starts its own Xvfb
// (with -noreset) and a QApplication on it; both stay until the program ends. Listing the
// tests (ctest's discovery) starts neither.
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
        display_ = std::make_unique<testsupport::VirtualDisplay>("1280x1024x24");
        ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start";
        display_->Export();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_ACCESSIBILITY", "0", 1);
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
