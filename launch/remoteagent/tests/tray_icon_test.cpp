// The agent's tray as a panel meets it: the StatusNotifierItem and its exported menu on a
// private session bus, read and driven through a fake watcher and notification server; the
// options dialog and the warning boxes on the test's display.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/tests/screenshot.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/agent_options.h"
#include "launch/remoteagent/agent_options_dlg.h"
#include "launch/remoteagent/tests/fake_desktop.h"
#include "launch/remoteagent/tray_icon.h"
#include "launch/remoteagent/tray_return.h"
#include "launch/remoteagent/tray_texts.h"

namespace remoteagent::testing {
namespace {

using namespace std::chrono_literals;

// The test program's session bus, up before the QApplication so that Qt's session-bus
// connection is made to it.
class TrayBusEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        bus_ = std::make_unique<PrivateSessionBus>();
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().c_str(), 1);
    }
    void TearDown() override { bus_.reset(); }
    static std::string Address() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return address ? address : "";
    }

  private:
    std::unique_ptr<PrivateSessionBus> bus_;
};

// Registered before main() adds the display and the QApplication, so it is set up first.
[[maybe_unused]] ::testing::Environment* const gTrayBus =
    ::testing::AddGlobalTestEnvironment(new TrayBusEnvironment);

// The control object's side: records the tray's returns, and is the service's end for option
// writes: the record goes over a socket pair as the session part sends it, and is applied to
// the test's machine store as the service applies it (or refused with `refuseWith`).
class ReturnsRecorder final : public TrayReturns {
  public:
    explicit ReturnsRecorder(platform::RegistryStore& machine) : machine_(machine) {}

    void WaitForConnection() override { calls.push_back("wait"); }
    void StopWaiting() override { calls.push_back("stop-waiting"); }
    void Disconnect() override { calls.push_back("disconnect"); }
    void Exit() override { calls.push_back("exit"); }
    void OptionsAccepted(const AgentOptions& options) override {
        calls.push_back("accepted");
        accepted.push_back(options);
    }
    void WriteOptions(const AgentOptions& options) override {
        calls.push_back("write");
        PairRecord request;
        request.kind = PairKind::OptionWrite;
        request.options = options;
        PairRecord received;
        ASSERT_EQ(DecodePairRecord(EncodePairRecord(request), received), 0);
        std::uint32_t result = refuseWith;
        if (result == 0) {
            const std::pair<std::string, platform::RegValue> values[] = {
                {kAutoWaitValue, platform::RegValue::FromNumber(received.options.autoWait)},
                {kDisableInputValue, platform::RegValue::FromNumber(received.options.disableInput)},
                {kDisableSaverValue, platform::RegValue::FromNumber(received.options.disableSaver)},
                {kBlankMonitorValue, platform::RegValue::FromNumber(received.options.blankMonitor)}};
            result = static_cast<std::uint32_t>(machine_.SetValues(kParametersKey, values));
        }
        written.push_back(received.options);
        if (tray != nullptr) tray->OptionsWritten(result);
    }

    AgentTray* tray = nullptr;
    std::uint32_t refuseWith = 0;
    std::vector<std::string> calls;
    std::vector<AgentOptions> written;
    std::vector<AgentOptions> accepted;

  private:
    platform::RegistryStore& machine_;
};

std::uint32_t StoredNumber(const platform::RegistryStore& machine, const char* name) {
    platform::RegValue value;
    if (machine.GetValue(kParametersKey, name, value) != 0) return 0xFFFFFFFFu;
    return value.Number().value_or(0xFFFFFFFFu);
}

std::vector<QWidget*> VisibleTopLevels(const QString& title) {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title) found.push_back(widget);
    }
    return found;
}

QMessageBox* WaitForBox(const QString& text) {
    QMessageBox* found = nullptr;
    QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && box->text() == text) found = box;
            }
            return found != nullptr;
        },
        5000);
    return found;
}

void CloseAllTopLevels() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) widget->close();
    }
    consoletest::Settle(3);
}

class TrayIconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("tandelo-tray-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        machine_ = std::make_unique<platform::RegistryStore>(root_);
        returns_ = std::make_unique<ReturnsRecorder>(*machine_);
    }

    void TearDown() override {
        tray_.reset();
        CloseAllTopLevels();
        desktop_.reset();
        std::filesystem::remove_all(root_);
    }

    // The Parameters key as -install leaves it, with the three kept values set to 1.
    void WriteParameters() {
        ASSERT_EQ(machine_->SetNumber(kParametersKey, kAutoWaitValue, 1), 0);
        ASSERT_EQ(machine_->SetNumber(kParametersKey, kDisableInputValue, 1), 0);
        ASSERT_EQ(machine_->SetNumber(kParametersKey, kDisableSaverValue, 1), 0);
        ASSERT_EQ(machine_->SetNumber(kParametersKey, kBlankMonitorValue, 1), 0);
    }

    void StartDesktop(bool withWatcher = true) {
        desktop_ = std::make_unique<FakeDesktop>();
        ASSERT_TRUE(desktop_->Start(TrayBusEnvironment::Address(), withWatcher))
            << desktop_->Error();
    }

    // The tray, registered with the watcher, and a probe on its item.
    void MakeTray() {
        const std::size_t before = desktop_->Registrations().size();
        tray_ = std::make_unique<CTrayIcon>(*returns_, *machine_);
        returns_->tray = tray_.get();
        ASSERT_TRUE(tray_->IconAdded());
        ASSERT_TRUE(desktop_->WaitForRegistrations(before + 1, 10s));
        probe_ = std::make_unique<TrayItemProbe>(TrayBusEnvironment::Address(),
                                                 desktop_->Registrations().back());
    }

    // The labels of the enabled items, in menu order.
    std::vector<QString> EnabledItems() {
        std::vector<QString> enabled;
        for (const MenuEntry& entry : probe_->Menu()) {
            if (!entry.separator && entry.enabled) enabled.push_back(entry.label);
        }
        return enabled;
    }

    std::filesystem::path root_;
    std::unique_ptr<platform::RegistryStore> machine_;
    std::unique_ptr<ReturnsRecorder> returns_;
    std::unique_ptr<FakeDesktop> desktop_;
    std::unique_ptr<CTrayIcon> tray_;
    std::unique_ptr<TrayItemProbe> probe_;
};

// First in the program, before any tray has found a watcher: without one there is no tray;
// once the watcher comes, a new tray registers with it.
TEST_F(TrayIconTest, WithoutAWatcherThereIsNoTrayUntilItComes) {
    WriteParameters();
    StartDesktop(false);
    {
        CTrayIcon lost(*returns_, *machine_);
        EXPECT_FALSE(lost.IconAdded());
    }
    std::unique_ptr<AgentTray> none = MakeTrayFactoryFor(*machine_)(*returns_);
    EXPECT_EQ(none, nullptr);

    int returned = 0;
    QObject control;
    WatchForTrayReturn(&control, [&] { ++returned; });
    ASSERT_TRUE(desktop_->StartWatcher());
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned == 1; }, 5000));
    MakeTray();
    tray_->SetConnectedTo("host-3");
    tray_->SetState(TrayState::Connected);
    consoletest::Settle(3);
    EXPECT_EQ(probe_->ToolTipTitle(), QStringLiteral("Halvern Remote Client\nConnected to:host-3"));
}

TEST_F(TrayIconTest, StatesShowTheirPictureTipAndEnabledItems) {
    WriteParameters();
    StartDesktop();
    MakeTray();
    EXPECT_EQ(probe_->Status(), QStringLiteral("Active"));

    struct Case {
        TrayState state;
        QString tip;
        std::vector<QString> enabled;
    };
    const Case cases[] = {
        {TrayState::NotWaiting, QStringLiteral("Halvern Remote Client\nNot Waiting for Connection"),
         {"Options", "Wait for Connection", "Exit"}},
        {TrayState::Waiting, QStringLiteral("Halvern Remote Client\nWaiting for Connection"),
         {"Options", "Stop Waiting for Connection", "Exit"}},
        {TrayState::Connected, QStringLiteral("Halvern Remote Client\nConnected to:host-7"),
         {"Options", "Disconnect", "Exit"}},
    };
    tray_->SetConnectedTo("host-7");
    std::vector<QImage> pictures;
    for (const Case& c : cases) {
        tray_->SetState(c.state);
        consoletest::Settle(3);
        EXPECT_EQ(probe_->ToolTipTitle(), c.tip) << static_cast<int>(c.state);
        EXPECT_EQ(EnabledItems(), c.enabled) << static_cast<int>(c.state);
        pictures.push_back(probe_->IconPicture());
        EXPECT_FALSE(pictures.back().isNull()) << static_cast<int>(c.state);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);

    // 300 characters of connected-to text: the tip is the first 127 of the whole.
    const std::string longText(300, 'h');
    tray_->SetConnectedTo(longText);
    tray_->SetState(TrayState::Connected);
    consoletest::Settle(3);
    const QString whole = QStringLiteral("Halvern Remote Client\nConnected to:") +
                          QString::fromStdString(longText);
    EXPECT_EQ(probe_->ToolTipTitle(), whole.left(127));
}

TEST_F(TrayIconTest, MenuHasThePartsOrderIdsAndOptionsAsDefault) {
    WriteParameters();
    StartDesktop();
    MakeTray();
    std::vector<QString> labels;
    for (const MenuEntry& entry : probe_->Menu()) {
        labels.push_back(entry.separator ? QStringLiteral("-") : entry.label);
    }
    EXPECT_EQ(labels, (std::vector<QString>{"Options", "-", "Wait for Connection",
                                            "Stop Waiting for Connection", "Disconnect", "-",
                                            "Exit"}));
    std::vector<int> ids;
    for (QAction* action : tray_->Menu().actions()) {
        if (!action->isSeparator()) ids.push_back(action->data().toInt());
    }
    EXPECT_EQ(ids, (std::vector<int>{40003, 40004, 40001, 40005, 40002}));
    EXPECT_EQ(tray_->Menu().defaultAction()->text(), QStringLiteral("Options"));

    // The menu as the panel would pop it up.
    tray_->SetState(TrayState::Waiting);
    tray_->Menu().popup(QPoint(200, 200));
    consoletest::Settle(5);
    consoletest::Screenshot("remoteagent_tray_menu_waiting");
    tray_->Menu().hide();
}

TEST_F(TrayIconTest, MenuCommandsReturnToTheAgentOnlyWhenEnabled) {
    WriteParameters();
    StartDesktop();
    MakeTray();
    struct Case {
        TrayState state;
        QString label;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {TrayState::NotWaiting, QStringLiteral("Wait for Connection"), {"wait"}},
        {TrayState::NotWaiting, QStringLiteral("Disconnect"), {}},
        {TrayState::Waiting, QStringLiteral("Stop Waiting for Connection"), {"stop-waiting"}},
        {TrayState::Waiting, QStringLiteral("Wait for Connection"), {}},
        {TrayState::Connected, QStringLiteral("Disconnect"), {"disconnect"}},
        {TrayState::Connected, QStringLiteral("Stop Waiting for Connection"), {}},
        {TrayState::Connected, QStringLiteral("Exit"), {"exit"}},
    };
    for (const Case& c : cases) {
        tray_->SetState(c.state);
        returns_->calls.clear();
        EXPECT_TRUE(probe_->Click(c.label)) << c.label.toStdString();
        consoletest::Settle(5);
        EXPECT_EQ(returns_->calls, c.calls) << c.label.toStdString();
        // The tray changes no state of its own on a command.
        EXPECT_EQ(tray_->State(), c.state);
    }
}

TEST_F(TrayIconTest, ActivationOpensOneDialogAndEveryRequestWritesAfterItCloses) {
    WriteParameters();
    StartDesktop();
    MakeTray();
    const QString title = QStringLiteral("Remote Client Properties");
    ASSERT_TRUE(probe_->Activate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleTopLevels(title).size() == 1; }, 5000));
    QWidget* dialog = VisibleTopLevels(title).front();
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("checkbox_1002"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Wait for Connection Automatically"));
    EXPECT_TRUE(box->isChecked());
    consoletest::Screenshot("remoteagent_options_dialog");

    // A second activation and "Options" from the menu open no second dialog.
    ASSERT_TRUE(probe_->Activate());
    ASSERT_TRUE(probe_->Click(QStringLiteral("Options")));
    consoletest::Settle(5);
    EXPECT_EQ(VisibleTopLevels(title).size(), 1u);
    EXPECT_TRUE(returns_->written.empty());

    // Cancel: the unchanged values are written, once for each request, and nothing accepted.
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    box->setChecked(false);
    buttons->button(QDialogButtonBox::Cancel)->click();
    consoletest::Settle(5);
    EXPECT_TRUE(VisibleTopLevels(title).empty());
    ASSERT_EQ(returns_->written.size(), 3u);
    for (const AgentOptions& written : returns_->written) {
        EXPECT_EQ(written.autoWait, 1u);
        EXPECT_EQ(written.disableInput, 1u);
    }
    EXPECT_TRUE(returns_->accepted.empty());
    EXPECT_EQ(StoredNumber(*machine_, kAutoWaitValue), 1u);
}

TEST_F(TrayIconTest, OkWithTheBoxClearedWritesAutowaitZeroAndKeepsTheOtherThree) {
    WriteParameters();
    StartDesktop();
    MakeTray();
    tray_->SetState(TrayState::Waiting);
    tray_->OnCommand(tray::kCommandOptions);
    CAgentOptionsDlg* dialog = tray_->OpenDialog();
    ASSERT_NE(dialog, nullptr);
    auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("checkbox_1002"));
    ASSERT_NE(box, nullptr);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    QTest::keyClick(dialog, Qt::Key_Return);  // the default button
    consoletest::Settle(5);

    EXPECT_EQ(tray_->OpenDialog(), nullptr);
    EXPECT_EQ(StoredNumber(*machine_, kAutoWaitValue), 0u);
    EXPECT_EQ(StoredNumber(*machine_, kDisableInputValue), 1u);
    EXPECT_EQ(StoredNumber(*machine_, kBlankMonitorValue), 1u);
    EXPECT_EQ(StoredNumber(*machine_, kDisableSaverValue), 1u);
    ASSERT_EQ(returns_->accepted.size(), 1u);
    EXPECT_EQ(returns_->accepted[0].autoWait, 0u);
    EXPECT_EQ(returns_->calls, (std::vector<std::string>{"write", "accepted"}));
    EXPECT_EQ(tray_->Options().autoWait, 0u);
    EXPECT_EQ(tray_->Options().disableInput, 1u);
}

TEST_F(TrayIconTest, RefusedWriteAndMissingParametersWarn) {
    StartDesktop();
    // No Parameters key: the warning, and the defaults.
    MakeTray();
    QMessageBox* box = WaitForBox(QStringLiteral("WARNING: Unable to read service parameters from registry."));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Halvern Remote Client"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->parentWidget(), nullptr);
    box->close();
    const AgentOptions options = tray_->Options();
    EXPECT_EQ(options.autoWait, 1u);
    EXPECT_EQ(options.disableInput, 0u);
    EXPECT_EQ(options.disableSaver, 0u);
    EXPECT_EQ(options.blankMonitor, 0u);

    // The service refuses the write: the other warning.
    returns_->refuseWith = 5;
    tray_->OnCommand(tray::kCommandOptions);
    ASSERT_NE(tray_->OpenDialog(), nullptr);
    tray_->OpenDialog()->reject();
    box = WaitForBox(QStringLiteral("WARNING: Unable to write parameters into registry."));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Halvern Remote Client"));
    consoletest::Screenshot("remoteagent_write_warning");
}

TEST(AgentOptionsRead, ValuesThatAreNotFourByteNumbersKeepTheirCurrentValue) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("tandelo-agent-options-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    platform::RegistryStore machine(root);
    CAgentOptions options;
    EXPECT_EQ(options.Read(machine), 2);
    EXPECT_EQ(options.values.autoWait, 1u);

    ASSERT_EQ(machine.SetNumber(kParametersKey, kAutoWaitValue, 0), 0);
    ASSERT_EQ(machine.SetString(kParametersKey, kDisableInputValue, "1"), 0);
    const std::uint8_t four[] = {1, 0, 0, 0};
    const std::uint8_t two[] = {1, 0};
    ASSERT_EQ(machine.SetBinary(kParametersKey, kBlankMonitorValue, four), 0);
    ASSERT_EQ(machine.SetBinary(kParametersKey, kDisableSaverValue, two), 0);
    options.values.disableInput = 7;
    options.values.blankMonitor = 8;
    options.values.disableSaver = 9;
    EXPECT_EQ(options.Read(machine), 0);
    EXPECT_EQ(options.values.autoWait, 0u);
    EXPECT_EQ(options.values.disableInput, 7u);   // a string
    EXPECT_EQ(options.values.blankMonitor, 8u);   // binary, not a number
    EXPECT_EQ(options.values.disableSaver, 9u);   // two bytes
    std::filesystem::remove_all(root);
}

TEST_F(TrayIconTest, BalloonsReachTheNotificationServerAsPlainText) {
    WriteParameters();
    StartDesktop();
    MakeTray();
    tray_->ShowBalloon("User Connected! IP:<b>x</b>&", "", 1000, BalloonIcon::Information);
    tray_->ShowBalloon("User Disconnected!", "", 1000, BalloonIcon::Information);
    ASSERT_TRUE(desktop_->WaitForNotifications(2, 10s));
    const std::vector<ReceivedNotification> received = desktop_->Notifications();
    EXPECT_EQ(received[0].summary, QString());
    EXPECT_EQ(received[0].body, QStringLiteral("User Connected! IP:&lt;b&gt;x&lt;/b&gt;&amp;"));
    EXPECT_EQ(received[0].appIcon, QStringLiteral("dialog-information"));
    EXPECT_EQ(received[0].timeoutMs, 1000);
    EXPECT_EQ(received[1].body, QStringLiteral("User Disconnected!"));
}

TEST_F(TrayIconTest, TheWatchersReturnRegistersTheIconAgainWithItsState) {
    WriteParameters();
    StartDesktop();
    MakeTray();
    QObject control;
    WatchForTrayReturn(&control, [this] { tray_->ReAdd(); });
    tray_->SetConnectedTo("host-9");
    tray_->SetState(TrayState::Connected);
    consoletest::Settle(3);

    ASSERT_TRUE(desktop_->StopWatcher());
    consoletest::Settle(5);
    ASSERT_TRUE(desktop_->StartWatcher());
    ASSERT_TRUE(desktop_->WaitForRegistrations(1, 10s));
    TrayItemProbe probe(TrayBusEnvironment::Address(), desktop_->Registrations().back());
    EXPECT_EQ(probe.ToolTipTitle(), QStringLiteral("Halvern Remote Client\nConnected to:host-9"));
    std::vector<QString> enabled;
    for (const MenuEntry& entry : probe.Menu()) {
        if (!entry.separator && entry.enabled) enabled.push_back(entry.label);
    }
    EXPECT_EQ(enabled, (std::vector<QString>{"Options", "Disconnect", "Exit"}));
}

}  // namespace
}  // namespace remoteagent::testing
