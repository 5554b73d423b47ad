// ftxuser's dialogs under Xvfb, driven as a user would through Qt Test: the destination
// prompt's validation and folder creation, the replace prompt's buttons and close box, the
// prompts' callbacks and Close, and the status log. Each dialog leaves a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QElapsedTimer>
#include <QPointer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/tests/temp_dir.h"
#include "plugins/filexfer/user/qt_prompts.h"
#include "plugins/filexfer/user/status_dlg.h"

namespace ftxuser {
namespace {

namespace fs = std::filesystem;

bool Spin(const std::function<bool()>& done, int boundMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// The shown top-level window with the title, if any.
QWidget* Window(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

void Screenshot(QWidget* w, const std::string& name) {
    fs::create_directories(TANDELO_SCREENSHOT_DIR);
    QTest::qWait(150);
    const QRect frame = w->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Types text as a keyboard would, one key event per character (also outside ASCII).
void Type(QWidget* target, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void Click(QWidget* parent, const char* name) {
    auto* button = parent->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(ConfirmTransferDlg, ValidationTable) {
    platform::testing::TempDir dir;
    struct Case {
        std::string typed;
        const char* message;  // nullptr: taken
        std::string taken;
    };
    const std::string base = dir.Path().string();
    const Case cases[] = {
        {"relative/path", "Drive name is invalid - please type a full path with drive letter, like C:\\temp", ""},
        {"//", "Drive name is invalid - please type a full path with drive letter, like C:\\temp", ""},
        {"/no-such-top-folder-here/x", "Invalid drive. Please re-enter drive letter, like C:\\", ""},
        {base + "/a:b", "A folder name cannot contain any of the follwing characters:", ""},
        {base + "/te?mp", "A folder name cannot contain any of the follwing characters:", ""},
        {base + "/", nullptr, base},
        {"  " + base + "  ", nullptr, base},
    };
    bool shot = false;
    for (const auto& c : cases) {
        ConfirmTransferDlg dialog(QString::fromStdString(base));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        if (!shot) {
            Screenshot(&dialog, "ftxuser-confirm-incoming-transfer");
            shot = true;
        }
        dialog.FolderEdit()->setText(QString::fromStdString(c.typed));
        std::optional<int> result;
        QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
        Click(&dialog, "ok");
        if (c.message) {
            ASSERT_TRUE(Spin([] { return OpenBox() != nullptr; })) << c.typed;
            QMessageBox* box = OpenBox();
            EXPECT_TRUE(box->text().startsWith(c.message)) << c.typed << ": " << box->text().toStdString();
            if (c.typed == "relative/path") Screenshot(box, "ftxuser-invalid-folder");
            box->button(QMessageBox::Ok)->click();
            ASSERT_TRUE(Spin([] { return OpenBox() == nullptr; }));
            EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open: " << c.typed;
            EXPECT_FALSE(result.has_value());
            EXPECT_EQ(dialog.FolderEdit()->text().toStdString(), c.typed) << "the field keeps its text";
        } else {
            ASSERT_TRUE(Spin([&] { return result.has_value(); })) << c.typed;
            EXPECT_EQ(*result, QDialog::Accepted);
            EXPECT_EQ(dialog.ChosenFolder(), c.taken);
        }
    }
}

TEST(ConfirmTransferDlg, AMissingFolderIsCreatedOnYesAndRefusedOnNo) {
    platform::testing::TempDir dir;
    for (bool yes : {true, false}) {
        const fs::path wanted = dir.Path() / (yes ? "made" : "not") / "deeper";
        ConfirmTransferDlg dialog(QString::fromStdString(wanted.string()));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        std::optional<int> result;
        QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
        Click(&dialog, "ok");
        ASSERT_TRUE(Spin([] { return OpenBox() != nullptr; }));
        QMessageBox* box = OpenBox();
        EXPECT_EQ(box->windowTitle(), "Confirm Create");
        EXPECT_EQ(box->text().toStdString(),
                  "Folder " + wanted.string() + " does not exist. Do you want the folder to be created?");
        if (yes) Screenshot(box, "ftxuser-confirm-create");
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        ASSERT_TRUE(Spin([&] { return result.has_value(); }));
        EXPECT_EQ(*result, yes ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(fs::is_directory(wanted), yes);
    }
}

TEST(ConfirmTransferDlg, CharactersOutsideWindows1252AreRefusedTypedOrPasted) {
    ConfirmTransferDlg dialog("/tmp");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* edit = dialog.FolderEdit();
    edit->setFocus();
    edit->end(false);
    Type(edit, QString::fromUtf8("/caf\xC3\xA9"));  // é is in Windows-1252
    EXPECT_EQ(edit->text(), QString::fromUtf8("/tmp/caf\xC3\xA9"));
    Type(edit, QString::fromUtf8("\xE4\xB8\xAD"));  // 中 is not
    EXPECT_EQ(edit->text(), QString::fromUtf8("/tmp/caf\xC3\xA9"));
    QGuiApplication::clipboard()->setText(QString::fromUtf8("x\xE2\x82\xAC\xD0\x96"));  // € fits, Ж not
    edit->paste();
    EXPECT_EQ(edit->text(), QString::fromUtf8("/tmp/caf\xC3\xA9"));
    // A proposal that cannot travel is not put into the field.
    ConfirmTransferDlg odd(QString::fromUtf8("/home/\xD0\x96"));
    EXPECT_TRUE(odd.FolderEdit()->text().isEmpty());
}

TEST(ConfirmReplaceDlg, ButtonsAndTheCloseBox) {
    struct Case {
        const char* button;  // nullptr: the close box
        ReplaceAnswer answer;
    };
    const Case cases[] = {{"yes", ReplaceAnswer::kYes},
                          {"yesToAll", ReplaceAnswer::kYesToAll},
                          {"no", ReplaceAnswer::kNo},
                          {"cancel", ReplaceAnswer::kCancel},
                          {nullptr, ReplaceAnswer::kCancel}};
    bool shot = false;
    for (const auto& c : cases) {
        const QString text = "/home/ann/<img src=x.png><b>report</b>.doc already exists. \n\nDo you want to replace it?";
        ConfirmReplaceDlg dialog(text);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* label = dialog.findChild<QLabel*>("prompt");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a name from the peer is never markup";
        EXPECT_EQ(label->text(), text);
        if (!shot) {
            Screenshot(&dialog, "ftxuser-confirm-replace");
            shot = true;
        }
        if (c.button)
            Click(&dialog, c.button);
        else
            dialog.windowHandle()->close();
        ASSERT_TRUE(Spin([&] { return !dialog.isVisible(); }));
        EXPECT_EQ(dialog.Answer(), c.answer) << (c.button ? c.button : "close box");
    }
}

TEST(QtPrompts, AnswersComeThroughTheCallbackAndCloseEndsOpenPrompts) {
    platform::testing::TempDir dir;
    auto prompts = std::make_shared<QtPrompts>();
    std::optional<DestinationAnswer> destination;
    prompts->AskDestination(dir.Path().string(), [&](DestinationAnswer a) { destination = a; });
    ASSERT_TRUE(Spin([] { return Window("Confirm Incoming File Transfer") != nullptr; }));
    QWidget* dialog = Window("Confirm Incoming File Transfer");
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    Click(dialog, "ok");
    ASSERT_TRUE(Spin([&] { return destination.has_value(); }));
    EXPECT_TRUE(destination->accepted);
    EXPECT_EQ(destination->folder, dir.Path().string());

    std::optional<ReplaceAnswer> replace;
    prompts->AskReplace("x already exists.", [&](ReplaceAnswer a) { replace = a; });
    ASSERT_TRUE(Spin([] { return Window("Confirm Replace") != nullptr; }));
    Click(Window("Confirm Replace"), "yesToAll");
    ASSERT_TRUE(Spin([&] { return replace.has_value(); }));
    EXPECT_EQ(*replace, ReplaceAnswer::kYesToAll);

    // Close: the open prompt answers Cancel and its widget is gone when Close returns.
    replace.reset();
    prompts->AskReplace("y already exists.", [&](ReplaceAnswer a) { replace = a; });
    ASSERT_TRUE(Spin([] { return Window("Confirm Replace") != nullptr; }));
    QPointer<QWidget> open = Window("Confirm Replace");
    prompts->Close();
    EXPECT_TRUE(open.isNull());
    ASSERT_TRUE(replace.has_value());
    EXPECT_EQ(*replace, ReplaceAnswer::kCancel);
}

TEST(CStatusDlg, LinesTrimCopyAndClear) {
    CStatusDlg dialog;
    dialog.setWindowTitle("Transfer status");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.AppendLine("Communications Started.");
    dialog.AppendLine("Receiving C:\\in\\report.doc.");
    dialog.AppendLine("<b>Finished.</b>");
    EXPECT_EQ(dialog.LogText(), "Communications Started.\nReceiving C:\\in\\report.doc.\n<b>Finished.</b>");
    Screenshot(&dialog, "ftxuser-status-log");
    Click(&dialog, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dialog.LogText());
    // Past 16,384 characters the older half goes at the next line.
    const std::string line(99, 'x');
    for (int i = 0; i < 170; ++i) dialog.AppendLine(std::to_string(i % 10) + line);
    const QString text = dialog.LogText();
    EXPECT_LE(text.size(), 16384 + 200);
    EXPECT_FALSE(text.contains("Communications Started."));
    EXPECT_TRUE(text.endsWith(QString::fromStdString("9" + line)));
    Click(&dialog, "clear");
    EXPECT_TRUE(dialog.LogText().isEmpty());
}

}  // namespace
}  // namespace ftxuser
