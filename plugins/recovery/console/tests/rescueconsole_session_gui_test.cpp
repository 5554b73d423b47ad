// The recovery sheet end to end: the support host's librescueconsole.so in the test process
// with a QApplication on its own Xvfb, the support user's real librescueagent.so in
// tandelo_rescue_user (a process of its own, with its own data folder, registry root and C:
// root), through the loopback server over real sockets. The test clicks the sheet's widgets as
// the technician would; screenshots of every page go to the screenshot folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "platform/qt/gui_executor.h"
#include "plugins/recovery/console/tests/scripted_agent.h"
#include "plugins/recovery/protocol/recovery_messages.h"
#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_host.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"
#include "tests/support/peer_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testserver::MessageFilter;
using namespace recovery::protocol;

constexpr int kSlot = netsession::kSlotRecovery;
constexpr std::uint32_t kStoppedNotice = platform::WM_USER + 0x145;
constexpr std::uint32_t kMessageBoxNotice = platform::WM_USER + 0x14B;

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Screenshot(QWidget* widget, const std::string& name) {
    QTest::qWait(300);
    const QRect frame = widget->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

QWidget* VisibleTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible()) return w;
    return nullptr;
}
bool AnyTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName) return true;
    return false;
}

class RecoverySession : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        pc = registry / "pc";
        c = pc / "c";
        fs::create_directories(c / "data");
        fs::create_directories(c / "opt" / "tandelo");
        // The user's PC has a registry root of its own, with the way to the server saved.
        userRegistry = pc / "registry";
        fs::create_directories(userRegistry);
        ::setenv("TANDELO_REGISTRY_ROOT", userRegistry.c_str(), 1);
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(port);
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        ::setenv("TANDELO_REGISTRY_ROOT", registry.c_str(), 1);

        fs::create_directories(registry / "plugins");
        fs::create_symlink(TANDELO_RESCUECONSOLE_LIBRARY, registry / "plugins" / "librescueconsole.so");
        ::setenv(netsession::kPluginFolderVariable, (registry / "plugins").c_str(), 1);
        fs::create_directories(TANDELO_SCREENSHOT_DIR);
        notice = platform::CreateMessageWindow(
            [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w, platform::LPARAM) {
                if (message == kStoppedNotice) ++stoppedNotices;
                if (message == kMessageBoxNotice)
                    consoleBoxes.push_back(w ? reinterpret_cast<const char*>(w) : "");
                return platform::LRESULT{0};
            },
            platform::qt::GuiExecutor());
        ASSERT_NE(notice, platform::WindowHandle{});
    }
    void TearDown() override {
        user.reset();
        host.Leave();
        QTest::qWait(50);
        platform::DestroyWindow(notice);
        SessionTest::TearDown();
    }

    // The host joins, the user's process (or the scripted agent) joins, the host presses
    // System Recovery: the plug-in starts here and the agent there, and the console hands over
    // its window. Without a user PC nobody answers the plug-in.
    void Begin(bool withUser = true, recoverytest::ScriptedAgent* scripted = nullptr) {
        host.hooks[kSlot] = {};
        host.hooks[kSlot].kind = netsession::kHookPlugin;
        host.hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        host.hooks[kSlot].target = const_cast<char*>("Rescueconsole.dll");
        ASSERT_EQ(host.Join(port, session, "hal", SESSION_SUPPORT_HOST), 0);
        if (scripted) {
            ASSERT_EQ(scripted->Join(port, session, "uma"), 0);
        } else if (withUser) {
            StartUser();
        }
        startCalled = std::chrono::steady_clock::now();
        ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);
        auto data = std::async(std::launch::async, [&] {
            const auto until = std::chrono::steady_clock::now() + 30s;
            void* result = nullptr;
            while (result == nullptr && std::chrono::steady_clock::now() < until) {
                result = ::GetDllData(host.handle, kSlot, platform::WindowHandleToPointer(notice));
                if (result == nullptr) std::this_thread::sleep_for(20ms);
            }
            return result;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return data.wait_for(0s) == std::future_status::ready; }, 40000));
        EXPECT_NE(data.get(), nullptr);
    }
    void StartUser() {
        const std::map<std::string, std::string> env = {
            {"TANDELO_TEST", "1"},
            {"XDG_DATA_HOME", (c / "data").string()},
            {"TANDELO_REGISTRY_ROOT", userRegistry.string()},
            {"TANDELO_FILEXFER_ROOT", c.string()},
            {"TANDELO_RECOVERY_ACCOUNT", "ann"},
            {"XDG_RUNTIME_DIR", (registry / "run").string()},
            {netsession::kPluginFolderVariable, TANDELO_RESCUEAGENT_DIR},
        };
        user = std::make_unique<testsupport::PeerProcess>(
            TANDELO_RESCUE_USER,
            std::vector<std::string>{std::to_string(port), session, "uma", (c / "opt" / "tandelo").string()},
            env);
        ASSERT_TRUE(user->Started());
        ASSERT_NE(user->WaitLine("joined", 60s), "");
    }

    // The message box that shows `text`, answered with `button`.
    bool Answer(const std::string& text, QMessageBox::StandardButton button = QMessageBox::Ok,
                const char* screenshot = nullptr) {
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = qobject_cast<QMessageBox*>(VisibleTopLevel("recoveryMessage"))); },
                             60000)) {
            ADD_FAILURE() << "no message box for: " << text;
            return false;
        }
        EXPECT_EQ(box->text().toStdString(), text);
        EXPECT_EQ(box->windowTitle(), "Salvanto");
        if (screenshot) Screenshot(box, screenshot);
        box->button(button)->click();
        QTest::qWaitFor([&] { return !VisibleTopLevel("recoveryMessage"); }, 10000);
        return true;
    }
    // Key events that carry the characters, as a keyboard layout would send them.
    static void TypeCharacters(QWidget* field, const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &release);
        }
    }
    // Pastes the text into the field as Ctrl+V does.
    static void PasteInto(QLineEdit* field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    template <typename T>
    T* Find(QWidget* page, const char* name) {
        T* widget = page->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Click(QWidget* page, const char* name) {
        auto* button = Find<QAbstractButton>(page, name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 60000)) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void Type(QWidget* page, const char* name, const QString& text) {
        auto* edit = Find<QLineEdit>(page, name);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    std::vector<Bytes> HostSent(std::uint8_t type) {
        std::vector<Bytes> bodies;
        for (const auto& m : server->Messages(MessageFilter().From(host.Id()).OnChannel(kSlot)))
            if (!m.body.empty() && m.body[0] == type) bodies.push_back(m.body);
        return bodies;
    }

    fs::path pc, c, userRegistry;
    const std::string session = "S-936";
    jointest::Participant host;
    std::unique_ptr<testsupport::PeerProcess> user;
    platform::WindowHandle notice{};
    int stoppedNotices = 0;
    std::vector<std::string> consoleBoxes;
    std::chrono::steady_clock::time_point startCalled;
};

TEST_F(RecoverySession, BackupRestoreUndoRenameDeleteAndClose) {
    const fs::path notes = c / "home" / "ann" / "notes.txt";
    WriteFile(notes, "first notes\n");
    Begin();

    // Start: the sheet with its three pages, the NT backup page first, no box from the console.
    QWidget* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = VisibleTopLevel("recoverySheet")); }, 30000));
    EXPECT_EQ(sheet->windowTitle(), "Salvanto");
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Backup");
    EXPECT_EQ(tabs->tabText(1), "Restore");
    EXPECT_EQ(tabs->tabText(2), "Manage");
    QWidget* backup = tabs->widget(0);
    EXPECT_EQ(backup->objectName(), "page213");
    EXPECT_TRUE(consoleBoxes.empty());
    // Every hello that reached the agent before the sheet opened has its 267-byte answer: one
    // on a quiet machine, two when the agent started late enough for the second hello.
    const std::size_t answers =
        server->Messages(MessageFilter().OnChannel(kSlot).Where([](const testserver::ReceivedMessage& m) {
                  return m.body.size() == 267 && m.body[0] == RC_HELLO_REPLY;
              })).size();
    EXPECT_GE(answers, 1u);
    EXPECT_LE(answers, HostSent(RC_HELLO).size());

    // Backup page: the fresh store's selection.
    auto* registryBox = Find<QCheckBox>(backup, "check_220");
    ASSERT_TRUE(QTest::qWaitFor([&] { return registryBox->isChecked(); }, 60000));
    for (const char* box : {"check_226", "check_225", "check_221", "check_222", "check_239"})
        EXPECT_TRUE(Find<QCheckBox>(backup, box)->isChecked()) << box;
    auto* custom = Find<QListWidget>(backup, "list_232");
    EXPECT_EQ(custom->item(0)->text(), "No custom files");
    Type(backup, "edit_233", "/home/ann/notes.txt");
    Click(backup, "button_234");
    ASSERT_TRUE(QTest::qWaitFor([&] { return custom->item(0)->text() == "C:\\home\\ann\\notes.txt"; }, 60000));
    EXPECT_EQ(Find<QLineEdit>(backup, "edit_233")->text(), "");
    Click(backup, "button_236");
    ASSERT_TRUE(Answer("Configuration saved successfully", QMessageBox::Ok, "recovery-saved"));
    Type(backup, "edit_227", "Before the edit");
    Screenshot(sheet, "recovery-backup");
    Click(backup, "button_204");
    EXPECT_EQ(Find<QLineEdit>(backup, "edit_227")->text(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find<QPushButton>(backup, "button_204")->isEnabled(); }, 60000));
    EXPECT_FALSE(VisibleTopLevel("recoveryMessage"));

    // Restore page: the new backup on top; restore, then undo.
    WriteFile(notes, "changed notes\n");
    tabs->setCurrentIndex(1);
    QWidget* restore = tabs->widget(1);
    auto* list = Find<QListWidget>(restore, "list_212");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() >= 1 && list->item(0)->text().endsWith("Before the edit"); }, 60000));
    const QString line = list->item(0)->text();
    EXPECT_EQ(line.size(), 23 + QString("Before the edit").size());
    EXPECT_EQ(line.mid(20, 3), "M: ");
    list->setCurrentRow(0);
    Screenshot(sheet, "recovery-restore");
    Click(restore, "button_209");
    ASSERT_TRUE(Answer("Restore completed successfully.\n\nOne or more critical Windows files were modified on "
                       "the Client.  \n\nThe Client computer must be restarted for the changes to take effect.",
                       QMessageBox::Ok, "recovery-restored"));
    EXPECT_EQ(ReadFile(notes), "first notes\n");
    auto* undoLine = Find<QLabel>(restore, "static_244");
    ASSERT_TRUE(QTest::qWaitFor([&] { return undoLine->text().endsWith("Backup for Undo"); }, 60000));
    EXPECT_TRUE(undoLine->text().startsWith(" "));
    auto* undoBox = Find<QCheckBox>(restore, "check_243");
    ASSERT_TRUE(QTest::qWaitFor([&] { return undoBox->isEnabled(); }, 30000));
    QTest::mouseClick(undoBox, Qt::LeftButton);
    EXPECT_TRUE(Find<QPushButton>(restore, "button_210")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(restore, "button_209")->isEnabled());
    Click(restore, "button_210");
    ASSERT_TRUE(Answer("Undo completed successfully.\n\nOne or more critical Windows files were modified on the "
                       "Salvanto Host.  \n\nThe computer must be restarted for the changes to take effect."));
    EXPECT_EQ(ReadFile(notes), "changed notes\n");

    // Manage page: rename, delete, Apply.
    tabs->setCurrentIndex(2);
    QWidget* manage = tabs->widget(2);
    auto* backups = Find<QListWidget>(manage, "list_212");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backups->count() >= 2 && backups->item(0)->text().endsWith("Before the edit"); }, 60000));
    auto* combo = Find<QComboBox>(manage, "combo_224");
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->currentIndex() >= 0; }, 60000));
    backups->setCurrentRow(0);
    Screenshot(sheet, "recovery-manage");
    Click(manage, "button_215");
    QWidget* rename = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rename = VisibleTopLevel("renameDialog")); }, 10000));
    auto* renameEdit = Find<QLineEdit>(rename, "edit_247");
    EXPECT_EQ(renameEdit->text(), "Before the edit");
    EXPECT_EQ(renameEdit->selectedText(), "Before the edit");
    renameEdit->clear();
    QTest::keyClicks(renameEdit, "Known good");
    Screenshot(rename, "recovery-rename");
    QTest::mouseClick(Find<QPushButton>(rename, "button_245"), Qt::LeftButton);
    ASSERT_TRUE(Answer("Rename completed successfully"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return backups->item(0)->text().endsWith("Known good"); }, 60000));
    EXPECT_EQ(backups->currentRow(), 0);
    const QString renamed = backups->item(0)->text();
    Click(manage, "button_214");
    ASSERT_TRUE(Answer("Are you sure you want to delete the '" + renamed.toStdString() + "' configuration?",
                       QMessageBox::Ok, "recovery-delete-question"));
    ASSERT_TRUE(Answer("Delete completed successfully"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backups->item(0)->text().endsWith("Known good"); }, 60000));
    EXPECT_EQ(backups->currentRow(), -1);
    SAutoSaveMsg reported;
    ASSERT_EQ(HostSent(RC_GET_AUTOSAVE).size(), 1u);
    combo->setCurrentIndex(89);
    Q_EMIT combo->activated(89);
    Click(manage, "button_253");
    ASSERT_TRUE(QTest::qWaitFor([&] { return HostSent(RC_SET_AUTOSAVE).size() == 1; }, 30000));
    SAutoSaveMsg sent;
    ASSERT_EQ(ReadAutoSaveMsg(HostSent(RC_SET_AUTOSAVE)[0], sent), 0);
    EXPECT_EQ(sent.maxConfigs, 99u);
    // The other three as the user's PC reported them (a fresh store: every start, Monday, 1st).
    EXPECT_EQ(sent.autoSave, 3u);
    EXPECT_EQ(sent.weekDay, 1u);
    EXPECT_EQ(sent.monthDay, 1u);
    (void)reported;

    // End: the close box ends the slot; the console hears of it once; no widget is left.
    sheet->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::DllActive(host.handle, kSlot) == 0; }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(stoppedNotices, 1);
    EXPECT_FALSE(AnyTopLevel("recoverySheet"));
    EXPECT_FALSE(AnyTopLevel("renameDialog"));
    EXPECT_FALSE(AnyTopLevel("recoveryMessage"));
    EXPECT_TRUE(consoleBoxes.empty());
}

// Nobody answers: the GUI thread never waits. The hellos go unanswered for 5.2 s while a 20 ms
// timer keeps firing; the console is told, and the sheet opens with the NT page. A request
// that is never answered leaves the page busy, and Exit still closes the sheet at once. Typed
// text that Windows-1252 cannot hold is refused and the field keeps its text.
TEST_F(RecoverySession, WithoutAnAnswerTheSheetStaysResponsiveAndExitCloses) {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const auto started = std::chrono::steady_clock::now();
    Begin(false);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !consoleBoxes.empty(); }, 15000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(consoleBoxes[0], "The remote client did not respond. Please try again.");
    EXPECT_GE(waited, 5000ms);
    EXPECT_GT(ticks, 100);  // 5.2 s of 20 ms ticks, allowing for a loaded machine
    EXPECT_EQ(HostSent(RC_HELLO).size(), 4u);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = VisibleTopLevel("recoverySheet")); }, 10000));
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    QWidget* backup = tabs->widget(0);
    EXPECT_EQ(backup->objectName(), "page213");
    ASSERT_TRUE(QTest::qWaitFor([&] { return HostSent(RC_GET_FILES).size() == 1; }, 10000));
    EXPECT_EQ(HostSent(RC_GET_FILES)[0], (Bytes{RC_GET_FILES, 1, 17, 0}));

    // Typed text: what Windows-1252 holds goes in, the rest is refused.
    auto* comment = Find<QLineEdit>(backup, "edit_227");
    ASSERT_NE(comment, nullptr);
    comment->setFocus();
    TypeCharacters(comment, QString::fromUtf8("caf\u00e9 \u20ac"));
    EXPECT_EQ(comment->text(), QString::fromUtf8("caf\u00e9 \u20ac"));
    TypeCharacters(comment, QString::fromUtf8("\u03a9"));
    EXPECT_EQ(comment->text(), QString::fromUtf8("caf\u00e9 \u20ac"));
    Screenshot(sheet, "recovery-no-answer");

    // A backup that is never answered: the page is busy, the GUI thread keeps running.
    Click(backup, "button_204");
    ASSERT_TRUE(QTest::qWaitFor([&] { return HostSent(RC_BACKUP).size() == 1; }, 10000));
    EXPECT_FALSE(Find<QPushButton>(backup, "button_236")->isEnabled());
    const int before = ticks;
    QTest::qWait(500);
    EXPECT_GT(ticks - before, 10);
    auto* exit = Find<QPushButton>(backup, "button_237");
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->isEnabled());
    const auto pressed = std::chrono::steady_clock::now();
    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !VisibleTopLevel("recoverySheet"); }, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1000ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::DllActive(host.handle, kSlot) == 0; }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(stoppedNotices, 1);
    EXPECT_FALSE(AnyTopLevel("recoverySheet"));
}


// ---- Against a scripted user's PC ----

// The console's sheet against the scripted agent: the agent answers as each test says, and
// what it receives is what the plug-in sent over the server.
class AgainstAScriptedAgent : public RecoverySession {
  protected:
    void TearDown() override {
        // The agent leaves before the fixture's host, so that its sender thread is gone first.
        agent.reset();
        RecoverySession::TearDown();
    }
    // The hello answered (with the 95/98/Me flag when asked) the first time, and the page
    // requests of the restore and manage pages answered with `records`.
    void AnswerEverything(std::vector<SConfigRecord> records, bool windows9x = false) {
        agent->SetScript([records, windows9x](const Bytes& r, int) -> std::vector<Bytes> {
            if (r.size() != 4) return {};
            const std::uint8_t from = r[2];
            switch (r[0]) {
                case RC_HELLO: return {recoverytest::HelloAnswer(r, windows9x)};
                case RC_LIST: return {WriteListMessage({RC_LIST_REPLY, from, kAgentTag, 0}, records)};
                case RC_GET_UNDO: return {WriteListMessage({RC_GET_UNDO_REPLY, from, kAgentTag, 0}, {})};
                default: return {};
            }
        });
    }
    // The sheet with its three pages.
    QWidget* OpenSheet() {
        QWidget* sheet = nullptr;
        if (!QTest::qWaitFor([&] { return (sheet = VisibleTopLevel("recoverySheet")); }, 30000)) return nullptr;
        auto* tabs = sheet->findChild<QTabWidget*>("tabs");
        if (!tabs || !QTest::qWaitFor([&] { return tabs->count() == 3; }, 30000)) return nullptr;
        return sheet;
    }
    std::size_t Received(std::uint8_t type) { return agent->RequestsOf(type).size(); }
    static std::vector<std::string> Lines(QListWidget* list) {
        std::vector<std::string> lines;
        for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }

    std::unique_ptr<recoverytest::ScriptedAgent> agent = std::make_unique<recoverytest::ScriptedAgent>();
};

// The hello poll as the user's PC sees it: hellos 200, 600, 1,400 and 3,000 ms after the poll
// begins (measured here from the first one, which comes no sooner than 200 ms after the start),
// and the sheet the answer chooses.
struct HelloCase {
    const char* name;
    int answeredHello;  // 0-based; -1: never
    bool windows9x;
    const char* backupPage;
    std::size_t hellos;
};

void PrintTo(const HelloCase& c, std::ostream* out) { *out << c.name; }

class HelloPoll : public AgainstAScriptedAgent, public ::testing::WithParamInterface<HelloCase> {};

TEST_P(HelloPoll, HellosOnTheirTicksAndTheSheetTheAnswerChooses) {
    const HelloCase c = GetParam();
    agent->SetScript([c](const Bytes& r, int earlier) -> std::vector<Bytes> {
        if (r.size() == 4 && r[0] == RC_HELLO && earlier == c.answeredHello)
            return {recoverytest::HelloAnswer(r, c.windows9x)};
        return {};
    });
    Begin(false, agent.get());
    QWidget* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    EXPECT_EQ(tabs->widget(0)->objectName(), c.backupPage);
    EXPECT_EQ(tabs->tabText(1), "Restore");
    EXPECT_EQ(tabs->tabText(2), "Manage");
    QTest::qWait(500);  // no hello after the sheet opened

    const auto hellos = agent->RequestsOf(RC_HELLO);
    ASSERT_EQ(hellos.size(), c.hellos);
    // The poll's schedule: 200, 600, 1,400 and 3,000 ms after it began. Delivery only ever
    // delays a hello, so the least delayed one tells when the poll began; every hello arrives
    // within 100 ms of its place on that schedule.
    const std::chrono::milliseconds schedule[] = {200ms, 600ms, 1400ms, 3000ms};
    auto began = hellos[0].arrived - schedule[0];
    for (std::size_t i = 0; i < hellos.size(); ++i) began = std::min(began, hellos[i].arrived - schedule[i]);
    for (std::size_t i = 0; i < hellos.size(); ++i) {
        EXPECT_EQ(hellos[i].body, (Bytes{RC_HELLO, kAgentTag, kSheetTag, 0}));
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(hellos[i].arrived - schedule[i] - began);
        EXPECT_LE(late.count(), 100) << "hello " << i + 1;
    }
    EXPECT_GE(hellos[0].arrived - startCalled, 100ms);
    if (c.answeredHello < 0) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !consoleBoxes.empty(); }, 10000));
        EXPECT_EQ(consoleBoxes, std::vector<std::string>{"The remote client did not respond. Please try again."});
    } else {
        EXPECT_TRUE(consoleBoxes.empty());
    }
    if (c.windows9x) {
        QWidget* page = tabs->widget(0);
        for (const char* box : {"check_226", "check_225", "check_224", "check_221", "check_222", "check_223"})
            EXPECT_NE(page->findChild<QCheckBox*>(box), nullptr) << box;
        EXPECT_EQ(page->findChildren<QCheckBox*>().size(), 7);  // with the registry's
        // The page asks for its selection under its own tag.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Received(RC_GET_FILES) == 1; }, 10000));
        EXPECT_EQ(agent->RequestsOf(RC_GET_FILES)[0].body, (Bytes{RC_GET_FILES, 1, 16, 0}));
        Screenshot(sheet, "recovery-backup-98");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HelloPoll,
    ::testing::Values(HelloCase{"ThirdHello", 2, false, "page213", 3},
                      HelloCase{"NoAnswer", -1, false, "page213", 4},
                      HelloCase{"Windows9x", 0, true, "page203", 1}),
    [](const ::testing::TestParamInfo<HelloCase>& info) { return std::string(info.param.name); });

// Replies that do not fit their layouts arrive over the wire among good ones: each is dropped
// and changes nothing on any page; the busy answer after them still shows.
TEST_F(AgainstAScriptedAgent, RepliesThatDoNotFitChangeNothing) {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    AnswerEverything({{7, "Seven", "", now}});
    Begin(false, agent.get());
    QWidget* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    QWidget* backup = tabs->widget(0);
    auto* custom = Find<QListWidget>(backup, "list_232");
    tabs->setCurrentIndex(1);
    QWidget* restore = tabs->widget(1);
    auto* list = Find<QListWidget>(restore, "list_212");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1 && list->item(0)->text().endsWith("Seven"); }, 30000));
    auto* undoLine = Find<QLabel>(restore, "static_244");
    ASSERT_TRUE(QTest::qWaitFor([&] { return undoLine->text() == "None available"; }, 30000));
    const auto restoreLines = Lines(list);
    const auto customLines = Lines(custom);
    std::vector<bool> boxes;
    for (QCheckBox* box : backup->findChildren<QCheckBox*>()) boxes.push_back(box->isChecked());

    Bytes overCount = WriteListMessage({RC_LIST_REPLY, 5, kAgentTag, 0}, {{9, "Nine", "", now}});
    overCount[4] = 2;  // two records announced, one present
    Bytes wrapping = WriteFileListMsg({{RC_GET_FILES_REPLY, 17, kAgentTag, 0}, 1, {}});
    const std::uint32_t wraps = 0x0F4898D6u * 16u;  // 268 * count == 0 mod 2^32
    for (int i = 0; i < 4; ++i) wrapping[4 + i] = static_cast<std::uint8_t>(wraps >> (8 * i));
    const std::vector<Bytes> misfits = {
        overCount,
        wrapping,
        {RC_HELLO_REPLY, kSheetTag, kAgentTag, 0},              // a hello of 4 bytes
        {RC_LIST_REPLY, kSheetTag, kAgentTag, 0},               // neither busy nor hello to tag 2
        Bytes(100, RC_RESTORE_REPLY),                           // a record reply of 100 bytes
        WriteRecordMessage({RC_RESTORE_REPLY, 7, kAgentTag, 0}, {}),  // tag 7 is nobody's
        {RC_RESTORE, 7, kAgentTag, 9},
    };
    for (const Bytes& m : misfits) agent->Push(m);
    agent->Push(BusyMessage());
    ASSERT_TRUE(Answer("Error!  Salvanto Server is busy."));
    EXPECT_EQ(Lines(list), restoreLines);
    EXPECT_EQ(undoLine->text(), "None available");
    EXPECT_EQ(Lines(custom), customLines);
    std::vector<bool> after;
    for (QCheckBox* box : backup->findChildren<QCheckBox*>()) after.push_back(box->isChecked());
    EXPECT_EQ(after, boxes);
    EXPECT_TRUE(consoleBoxes.empty());
    EXPECT_TRUE(::DllActive(host.handle, kSlot));
}

// Restore's and Undo's replies by status over the wire, each with its text and the follow-up
// requests. The restore page's activation asks for the list, then for the undo backup.
struct StatusCase {
    Bytes reply;
    std::string text;
    std::size_t lists;  // follow-up RC_LIST and RC_GET_UNDO requests
    std::size_t undos;
};

class ReplyByStatus : public AgainstAScriptedAgent, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplyByStatus, EachStatusShowsItsTextAndAsksWhatFollows) {
    const bool undo = GetParam();
    const std::uint8_t request = undo ? RC_UNDO : RC_RESTORE;
    const std::uint8_t replyType = undo ? RC_UNDO_REPLY : RC_RESTORE_REPLY;
    const std::string restart =
        undo ? "Undo completed successfully.\n\nOne or more critical Windows files were modified on the Salvanto "
               "Host.  \n\nThe computer must be restarted for the changes to take effect."
             : "Restore completed successfully.\n\nOne or more critical Windows files were modified on the Client.  "
               "\n\nThe Client computer must be restarted for the changes to take effect.";
    const std::string pending = std::string("The ") + (undo ? "Undo" : "Restore") +
                                " request cannot be completed at this time.\n\nA pending Reboot request has been "
                                "detected on the Client.  \n\nThe Client computer must be restarted before "
                                "attempting this request.";
    const std::string name = undo ? "Undo" : "Restore";
    const std::size_t lists = undo ? 0 : 1;
    const std::vector<StatusCase> cases = {
        {WriteRecordMessage({replyType, 5, kAgentTag, 0}, {}), name + " completed successfully", lists, 1},
        {{request, 5, kAgentTag, 1}, "Error!  " + name + " not performed due to invalid message packet size.",
         lists, undo ? 1u : 0u},
        {WriteRecordMessage({replyType, 5, kAgentTag, 34}, {}), restart, lists, 1},
        {{request, 5, kAgentTag, 38}, pending, 0, 0},
        {{request, 5, kAgentTag, 9}, "Error!  " + name + " not performed due to error: 9", 0, 0},
    };
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    const auto answerPage = [now](const Bytes& r) -> std::vector<Bytes> {
        if (r.size() != 4) return {};
        if (r[0] == RC_HELLO) return {recoverytest::HelloAnswer(r, false)};
        if (r[0] == RC_LIST) return {WriteListMessage({RC_LIST_REPLY, r[2], kAgentTag, 0}, {{2, "Two", "", now}})};
        if (r[0] == RC_GET_UNDO)
            return {WriteListMessage({RC_GET_UNDO_REPLY, r[2], kAgentTag, 0}, {{88, "Backup for Undo", "", now}})};
        return {};
    };
    agent->SetScript([answerPage](const Bytes& r, int) { return answerPage(r); });
    Begin(false, agent.get());
    QWidget* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(1);
    QWidget* restore = tabs->widget(1);
    auto* list = Find<QListWidget>(restore, "list_212");
    auto* undoBox = Find<QCheckBox>(restore, "check_243");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1 && list->item(0)->text().endsWith("Two"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return undoBox->isEnabled(); }, 30000));
    const auto first = agent->Requests();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[first.size() - 2].body, (Bytes{RC_LIST, kAgentTag, 5, 0}));
    EXPECT_EQ(first.back().body, (Bytes{RC_GET_UNDO, kAgentTag, 5, 0}));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const StatusCase& c = cases[i];
        agent->SetScript([&c, request, answerPage](const Bytes& r, int) -> std::vector<Bytes> {
            if (!r.empty() && r[0] == request) return {c.reply};
            return answerPage(r);
        });
        const std::size_t listsBefore = Received(RC_LIST), undosBefore = Received(RC_GET_UNDO);
        if (undo) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return undoBox->isEnabled(); }, 30000));
            if (!undoBox->isChecked()) QTest::mouseClick(undoBox, Qt::LeftButton);
            Click(restore, "button_210");
        } else {
            list->setCurrentRow(0);
            Click(restore, "button_209");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return Received(request) == i + 1; }, 30000)) << c.text;
        SMsgHeader header;
        SConfigRecord record;
        ASSERT_EQ(ReadRecordMessage(agent->RequestsOf(request)[i].body, header, record), 0);
        EXPECT_EQ(header, (SMsgHeader{request, kAgentTag, 5, 0}));
        EXPECT_EQ(record.id, undo ? 0u : 2u);  // the undo backup is the only one: no id
        ASSERT_TRUE(Answer(c.text, QMessageBox::Ok, !undo && i == 3 ? "recovery-restore-pending" : nullptr)) << c.text;
        QTest::qWaitFor([&] {
            return Received(RC_LIST) == listsBefore + c.lists && Received(RC_GET_UNDO) == undosBefore + c.undos;
        }, 10000);
        QTest::qWait(300);
        EXPECT_EQ(Received(RC_LIST), listsBefore + c.lists) << c.text;
        EXPECT_EQ(Received(RC_GET_UNDO), undosBefore + c.undos) << c.text;
    }
    EXPECT_TRUE(consoleBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, ReplyByStatus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Undo" : "Restore");
                         });

// The backup page's requests as the user's PC receives them: an empty selection clears the
// page, custom paths are verified one by one and listed without regard to case, sixteen of
// them are saved in one message of 4,300 bytes, and a long comment is cut to its field.
TEST_F(AgainstAScriptedAgent, BackupPageRequestsArriveWhole) {
    agent->SetScript([](const Bytes& r, int) -> std::vector<Bytes> {
        if (r.size() < 4) return {};
        const std::uint8_t from = r[2];
        switch (r[0]) {
            case RC_HELLO: return {recoverytest::HelloAnswer(r, false)};
            case RC_GET_FILES: return {WriteFileListMsg({{RC_GET_FILES_REPLY, from, kAgentTag, 0}, 0, {}})};
            case RC_VERIFY_FILE: return {{RC_VERIFY_FILE_REPLY, from, kAgentTag, 0}};
            case RC_SET_FILES: return {{RC_SET_FILES_REPLY, from, kAgentTag, 0}};
            case RC_BACKUP: return {{RC_BACKUP, from, kAgentTag, 11}};
            default: return {};
        }
    });
    Begin(false, agent.get());
    QWidget* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    QWidget* backup = sheet->findChild<QTabWidget*>("tabs")->widget(0);
    auto* custom = Find<QListWidget>(backup, "list_232");
    ASSERT_TRUE(QTest::qWaitFor([&] { return custom->count() == 1 && custom->item(0)->text() == "No custom files"; },
                                30000));
    for (QCheckBox* box : backup->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();

    // Removing the filler line does nothing.
    custom->setCurrentRow(0);
    Click(backup, "button_235");
    QTest::qWait(300);
    EXPECT_EQ(Lines(custom), std::vector<std::string>{"No custom files"});

    // A character that Windows-1252 cannot hold is refused, typed or pasted; the field keeps
    // its text.
    auto* path = Find<QLineEdit>(backup, "edit_233");
    path->setFocus();
    TypeCharacters(path, "C:\\x");
    TypeCharacters(path, QString::fromUtf8("\u03a9"));
    EXPECT_EQ(path->text(), "C:\\x");
    PasteInto(path, QString::fromUtf8("y\u65e5"));
    EXPECT_EQ(path->text(), "C:\\x");
    PasteInto(path, QString::fromUtf8("\u00e9"));
    EXPECT_EQ(path->text(), QString::fromUtf8("C:\\x\u00e9"));

    std::vector<std::string> paths = {"C:\\Data\\b.txt", "c:\\data\\A.txt"};
    for (char c = 'c'; c < 'c' + 14; ++c) paths.push_back(std::string("C:\\f\\") + c);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Type(backup, "edit_233", QString::fromStdString(paths[i]));
        Click(backup, "button_234");
        ASSERT_TRUE(QTest::qWaitFor([&] { return custom->count() == static_cast<int>(i) + 1 &&
                                                 custom->item(0)->text() != "No custom files"; },
                                    30000))
            << paths[i];
        if (i == 1) EXPECT_EQ(Lines(custom), (std::vector<std::string>{"c:\\data\\A.txt", "C:\\Data\\b.txt"}));
    }
    const auto queries = agent->RequestsOf(RC_VERIFY_FILE);
    ASSERT_EQ(queries.size(), 16u);
    EXPECT_EQ(queries[0].body.size(), kFileQuerySize);

    Screenshot(sheet, "recovery-backup-custom-files");
    // Default Settings asks first; Cancel keeps the custom files, and nothing is sent.
    const std::size_t sentBefore = agent->Requests().size();
    Click(backup, "button_219");
    ASSERT_TRUE(Answer("Are you sure you want to remove all 'Custom files' from the list?", QMessageBox::Cancel));
    EXPECT_EQ(custom->count(), 16);
    QTest::qWait(300);
    EXPECT_EQ(agent->Requests().size(), sentBefore);
    Click(backup, "button_236");
    ASSERT_TRUE(Answer("Configuration saved successfully"));
    const auto saves = agent->RequestsOf(RC_SET_FILES);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].body.size(), 4300u);
    SFileListMsg saved;
    ASSERT_EQ(ReadFileListMsg(saves[0].body, saved), 0);
    EXPECT_EQ(saved.header, (SMsgHeader{RC_SET_FILES, kAgentTag, 17, 0}));
    EXPECT_EQ(saved.registryFlag, 0u);
    ASSERT_EQ(saved.entries.size(), 16u);
    const auto listed = Lines(custom);
    for (std::size_t i = 0; i < saved.entries.size(); ++i)
        EXPECT_EQ(saved.entries[i], (SFileEntry{static_cast<std::uint32_t>(i), 2, listed[i]}));

    // The other answers to a verification and to a save, each with its text.
    const std::vector<std::pair<Bytes, std::string>> answers = {
        {{RC_VERIFY_FILE_REPLY, 17, kAgentTag, 8}, "Error!  File not found."},
        {{RC_VERIFY_FILE_REPLY, 17, kAgentTag, 5}, "Error!  File verify failed due to error: 5"},
        {{RC_SET_FILES_REPLY, 17, kAgentTag, 6}, "Error writing configuration file"},
        {{RC_SET_FILES_REPLY, 17, kAgentTag, 13}, "Error!  Configuration update failed due to error: 13"},
    };
    for (const auto& [reply, text] : answers) {
        agent->Push(reply);
        ASSERT_TRUE(Answer(text));
    }
    EXPECT_EQ(custom->count(), 16);

    // A 40-character comment: 31 of them go, and the user's PC's failure is shown.
    Type(backup, "edit_227", QString(40, 'c'));
    Click(backup, "button_204");
    EXPECT_EQ(Find<QLineEdit>(backup, "edit_227")->text(), "");
    ASSERT_TRUE(Answer("Error!  Backup not performed due to error: 11"));
    const auto backups = agent->RequestsOf(RC_BACKUP);
    ASSERT_EQ(backups.size(), 1u);
    ASSERT_EQ(backups[0].body.size(), kRecordMessageSize);
    EXPECT_EQ(backups[0].body[39], 0);
    SMsgHeader header;
    SConfigRecord record;
    ASSERT_EQ(ReadRecordMessage(backups[0].body, header, record), 0);
    EXPECT_EQ(record.description, std::string(31, 'c'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Find<QPushButton>(backup, "button_236")->isEnabled(); }, 10000));
    EXPECT_TRUE(consoleBoxes.empty());
}


// The manage page against the user's PC: Apply waits for a settings reply with a number it
// can show and sends the schedule back as reported; the rename dialog refuses the unchanged
// and the empty text, and renames the backup it was opened for after the list moved.
TEST_F(AgainstAScriptedAgent, ManagePageSettingsAndRenameOverTheWire) {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    agent->SetScript([now](const Bytes& r, int) -> std::vector<Bytes> {
        if (r.size() < 4) return {};
        const std::uint8_t from = r[2];
        switch (r[0]) {
            case RC_HELLO: return {recoverytest::HelloAnswer(r, false)};
            case RC_LIST:
                return {WriteListMessage({RC_LIST_REPLY, from, kAgentTag, 0}, {{2, "Two", "", now}, {1, "One", "", now}})};
            case RC_GET_AUTOSAVE: return {WriteAutoSaveMsg({{RC_GET_AUTOSAVE_REPLY, from, kAgentTag, 0}, 1, 3, 15, 5})};
            case RC_SET_AUTOSAVE: {
                SAutoSaveMsg m;
                if (ReadAutoSaveMsg(r, m) != 0) return {};
                m.header = {RC_SET_AUTOSAVE_REPLY, from, kAgentTag, 0};
                return {WriteAutoSaveMsg(m)};
            }
            case RC_RENAME: return {WriteRecordMessage({RC_RENAME_REPLY, from, kAgentTag, 33}, {})};
            default: return {};
        }
    });
    Begin(false, agent.get());
    QWidget* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(2);
    QWidget* manage = tabs->widget(2);
    auto* backups = Find<QListWidget>(manage, "list_212");
    auto* combo = Find<QComboBox>(manage, "combo_224");
    auto* apply = Find<QPushButton>(manage, "button_253");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backups->count() == 2 && backups->item(1)->text().endsWith("One"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Received(RC_GET_AUTOSAVE) == 1; }, 30000));

    // MaxConfigs 5 has no entry: nothing is selected and Apply stays off.
    QTest::qWait(500);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_FALSE(apply->isEnabled());
    agent->Push(WriteAutoSaveMsg({{RC_GET_AUTOSAVE_REPLY, 6, kAgentTag, 0}, 1, 3, 15, 10}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->currentIndex() == 0; }, 30000));
    EXPECT_EQ(combo->currentText(), "10");
    EXPECT_TRUE(apply->isEnabled());
    combo->setCurrentIndex(89);
    Q_EMIT combo->activated(89);
    Click(manage, "button_253");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Received(RC_SET_AUTOSAVE) == 1; }, 30000));
    EXPECT_EQ(agent->RequestsOf(RC_SET_AUTOSAVE)[0].body, WriteAutoSaveMsg({{RC_SET_AUTOSAVE, kAgentTag, 6, 0}, 1, 3, 15, 99}));

    // Rename "One": unchanged and empty texts are refused and the dialog stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return apply->isEnabled(); }, 30000));
    backups->setCurrentRow(1);
    Click(manage, "button_215");
    QWidget* rename = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rename = VisibleTopLevel("renameDialog")); }, 10000));
    auto* edit = Find<QLineEdit>(rename, "edit_247");
    EXPECT_EQ(edit->text(), "One");
    QTest::mouseClick(Find<QPushButton>(rename, "button_245"), Qt::LeftButton);
    ASSERT_TRUE(Answer("No changes detected to Configuration Backup Description."));
    EXPECT_TRUE(VisibleTopLevel("renameDialog"));
    edit->clear();
    PasteInto(edit, QString::fromUtf8("\u03a9"));
    EXPECT_EQ(edit->text(), "");
    QTest::mouseClick(Find<QPushButton>(rename, "button_245"), Qt::LeftButton);
    ASSERT_TRUE(Answer("Error!  Configuration Backup Description is invalid."));
    EXPECT_TRUE(VisibleTopLevel("renameDialog"));
    EXPECT_EQ(Received(RC_RENAME), 0u);

    // A new list puts "Two" at the dialog's row; the rename still names "One", and the user's
    // PC's refusal for the initial backup is shown.
    agent->Push(WriteListMessage({RC_LIST_REPLY, 6, kAgentTag, 0},
                                 {{3, "Three", "", now}, {2, "Two", "", now}, {1, "One", "", now}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return backups->count() == 3; }, 30000));
    QTest::keyClicks(edit, "ONE");
    QTest::mouseClick(Find<QPushButton>(rename, "button_245"), Qt::LeftButton);
    ASSERT_TRUE(Answer("Error!  Administrator privilege required to rename Initial Configuration Backup"));
    ASSERT_EQ(Received(RC_RENAME), 1u);
    SMsgHeader header;
    SConfigRecord record;
    ASSERT_EQ(ReadRecordMessage(agent->RequestsOf(RC_RENAME)[0].body, header, record), 0);
    EXPECT_EQ(header, (SMsgHeader{RC_RENAME, kAgentTag, 6, 0}));
    EXPECT_EQ(record.id, 1u);
    EXPECT_EQ(record.description, "ONE");
    EXPECT_FALSE(VisibleTopLevel("renameDialog"));
    EXPECT_TRUE(consoleBoxes.empty());
}


// A user's PC without backups: the restore page says so, Restore sends nothing, and the undo
// look-up's failure is shown.
TEST_F(AgainstAScriptedAgent, WithoutBackupsRestoreSendsNothing) {
    agent->SetScript([](const Bytes& r, int) -> std::vector<Bytes> {
        if (r.size() != 4) return {};
        if (r[0] == RC_HELLO) return {recoverytest::HelloAnswer(r, false)};
        if (r[0] == RC_LIST) return {WriteListMessage({RC_LIST_REPLY, r[2], kAgentTag, 0}, {})};
        if (r[0] == RC_GET_UNDO) return {{RC_GET_UNDO, r[2], kAgentTag, 8}};
        return {};
    });
    Begin(false, agent.get());
    QWidget* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(1);
    QWidget* restore = tabs->widget(1);
    ASSERT_TRUE(Answer("Error!  Undo Configuration not found due to error: 8"));
    auto* list = Find<QListWidget>(restore, "list_212");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1 && list->item(0)->text() == "None available"; }, 30000));
    EXPECT_FALSE(Find<QPushButton>(restore, "button_209")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(restore, "check_243")->isEnabled());
    list->setCurrentRow(0);
    QTest::mouseClick(Find<QPushButton>(restore, "button_209"), Qt::LeftButton);
    QTest::qWait(500);
    EXPECT_EQ(Received(RC_RESTORE), 0u);
    Screenshot(sheet, "recovery-restore-none");
}

// Deleting the initial backup is refused by the user's PC; the text depends on its Windows
// family (95/98/Me or NT).
class DeleteRefused : public AgainstAScriptedAgent, public ::testing::WithParamInterface<bool> {};

TEST_P(DeleteRefused, TheTextFollowsTheWindowsFamily) {
    const bool windows9x = GetParam();
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    agent->SetScript([now, windows9x](const Bytes& r, int) -> std::vector<Bytes> {
        if (r.size() < 4) return {};
        if (r[0] == RC_HELLO && r.size() == 4) return {recoverytest::HelloAnswer(r, windows9x)};
        if (r[0] == RC_LIST) return {WriteListMessage({RC_LIST_REPLY, r[2], kAgentTag, 0}, {{1, "Initial", "", now}})};
        if (r[0] == RC_DELETE) return {{RC_DELETE, r[2], kAgentTag, 32}};
        return {};
    });
    Begin(false, agent.get());
    QWidget* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(2);
    QWidget* manage = tabs->widget(2);
    auto* backups = Find<QListWidget>(manage, "list_212");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backups->count() == 1 && backups->item(0)->text().endsWith("Initial"); }, 30000));
    backups->setCurrentRow(0);
    const std::string line = backups->item(0)->text().toStdString();
    Click(manage, "button_214");
    ASSERT_TRUE(Answer("Are you sure you want to delete the '" + line + "' configuration?"));
    ASSERT_TRUE(Answer(windows9x ? "Error!  Deletion of Initial Configuration Backup is not allowed"
                                 : "Error!  Administrator privilege required to delete Initial Configuration Backup"));
    ASSERT_EQ(Received(RC_DELETE), 1u);
    SMsgHeader header;
    SConfigRecord record;
    ASSERT_EQ(ReadRecordMessage(agent->RequestsOf(RC_DELETE)[0].body, header, record), 0);
    EXPECT_EQ(record.id, 1u);
}

INSTANTIATE_TEST_SUITE_P(Families, DeleteRefused, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Windows9x" : "Nt");
                         });

}  // namespace
