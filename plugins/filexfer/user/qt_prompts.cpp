/*
 * Puts the two questions on the GUI thread as non-blocking dialogs and turns the way each one
 * closes into an answer. An ask notes the epoch, queues a task through OnGui, and that task
 * cancels itself if Close has moved the epoch on. The dialog's finished signal carries the result
 * back on the GUI thread, while an ask that cannot be queued is cancelled on the asking thread.
 * Close bumps the epoch first, then rejects and deletes the dialogs listed in Shared, which queued
 * tasks keep alive through their own reference.
 */
#include "plugins/filexfer/user/qt_prompts.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/qt/cp1252_input.h"
#include "platform/qt/gui_executor.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/user/destination_path.h"
#include "plugins/filexfer/user/status_texts.h"

namespace ftxuser {
namespace {

constexpr unsigned kCloseWaitMs = 10000;

const char* const kTransferText =
    "You are about to receive files. Click OK to accept or Cancel to quit.\n\n"
    "To change the destination, click Browse and select another folder.";
const char* const kConfirmCreate = "Confirm Create";                          // 53
const char* const kSelectDirectory = "Select a directory:";                    // 209
const char* const kBrowseForFolder = "Browse for Folder";                      // 216
const char* const kFolderMissing =
    "Folder %1!s! does not exist. Do you want the folder to be created?";       // 57
const char* const kNoPermission =
    "You don't have permission to save in this location.\n"
    "Contact the administrator to obtain permission.\n\n"
    "Would you like to save in the Documents folder instead?\n"
    "(If you choose 'No' you will need to select a different directory)";      // 215

std::string ToStd(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Topmost, raised and activated.
void ShowOnTop(QWidget* w) {
    // The flag goes first because changing window flags hides a widget that is already visible.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w->show();
    w->raise();
    w->activateWindow();
}

QMessageBox* Box(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                 const QString& text, QMessageBox::StandardButtons buttons) {
    // The box deletes itself once closed, so callers only open it and read it in its finished
    // handler, where it still exists because Qt defers that deletion to the event loop.
    auto* box = new QMessageBox(icon, caption, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

}  // namespace

// ---------------------------------------------------------------- Confirm Incoming File Transfer

ConfirmTransferDlg::ConfirmTransferDlg(const QString& proposal, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Confirm Incoming File Transfer");
    auto* text = new QLabel(kTransferText, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    auto* group = new QGroupBox("Destination Folder", this);
    edit_ = new QLineEdit(group);
    edit_->setObjectName("destination");
    platform::qt::InstallCp1252Check(edit_);
    // A proposal that cannot travel on the wire stays out of the field.
    if (platform::qt::FitsCp1252(proposal)) edit_->setText(proposal);
    auto* browse = new QPushButton("Browse...", group);
    browse->setObjectName("browse");
    browse->setAutoDefault(false);
    auto* row = new QHBoxLayout(group);
    row->addWidget(edit_, 1);
    row->addWidget(browse);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setMinimumWidth(520);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

void ConfirmTransferDlg::ShowStop(const QString& text, const QString& caption) {
    Box(this, QMessageBox::Critical, caption, text, QMessageBox::Ok)->open();
}

void ConfirmTransferDlg::OnOk() {
    // A rejected entry leaves the dialog open with its text for another try; only messageId 0 goes
    // on. Outer blanks are cut first, so " /srv/in " is checked as "/srv/in".
    const FolderCheck check = CheckTypedFolder(ToStd(edit_->text().trimmed()));
    if (check.messageId != 0) {
        const QString caption = check.messageId == 210 ? kSelectDirectory : kConfirmCreate;
        ShowStop(QString::fromUtf8(DestinationMessage(check.messageId).data(),
                                   static_cast<int>(DestinationMessage(check.messageId).size())),
                 caption);
        return;
    }
    // Stored before the folder is known to exist, since the question and its later handler both
    // need it. AskDestination reads it only after Accepted, so a value left by a refused attempt
    // is not passed on.
    chosen_ = check.folder;
    if (IsDirectory(chosen_)) {
        accept();
        return;
    }
    const std::string question = FormatInserts(kFolderMissing, {chosen_});
    QMessageBox* box = Box(this, QMessageBox::Question, kConfirmCreate,
                           QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No);
    // Runs after OnOk has returned, once the box closes. Testing for Yes rather than for No makes
    // every other way of closing count as a refusal.
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        if (box->clickedButton() != box->button(QMessageBox::Yes)) {
            reject();  // No: the transfer is refused
            return;
        }
        // The error_code form reports failure without throwing, which matters in a Qt slot, where
        // an exception must not escape into the event loop.
        std::error_code error;
        std::filesystem::create_directories(chosen_, error);  // level by level, as mkdir -p
        // create_directories returns false when the folder already exists, so its return value
        // would not do; the error and a fresh look at the path decide.
        if (error || !IsDirectory(chosen_)) {
            plugin::DebugLog(plugin::kTraceImportant, "ConfirmTransferDlg: cannot create the folder\n");
            reject();
            return;
        }
        accept();
    });
    box->open();
}

void ConfirmTransferDlg::OnBrowse() {
    auto* browser = new QFileDialog(this, kSelectDirectory);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setFileMode(QFileDialog::Directory);
    browser->setOption(QFileDialog::ShowDirsOnly, true);
    browser->setWindowModality(Qt::ApplicationModal);
    connect(browser, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        TakeBrowsed(folder);
    });
    browser->open();
}

void ConfirmTransferDlg::TakeBrowsed(const QString& folder) {
    if (!platform::qt::FitsCp1252(folder)) {
        QApplication::beep();  // a folder that cannot travel is not put into the field
        return;
    }
    // Only the field changes here; chosen_ stays untouched until OK, when OnOk checks the text
    // whatever its source.
    if (ProbeFolderWritable(ToStd(folder))) {
        edit_->setText(folder);
        return;
    }
    QMessageBox* box = Box(this, QMessageBox::Warning, kBrowseForFolder, kNoPermission,
                           QMessageBox::Yes | QMessageBox::No);
    // Yes offers the Documents folder; anything else starts Browse again. Picking an unwritable
    // /opt/x, then No, then a writable /home/u/in therefore ends with /home/u/in in the field.
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) {
            const QString documents =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (platform::qt::FitsCp1252(documents))
                edit_->setText(documents);
            else
                QApplication::beep();
        } else {
            OnBrowse();
        }
    });
    box->open();
}

// ---------------------------------------------------------------- Confirm Replace

ConfirmReplaceDlg::ConfirmReplaceDlg(const QString& text, QWidget* parent) : QDialog(parent) {
    // answer_ starts as Cancel and only a button click changes it, so Esc, the close box and the
    // reject from Close all give Cancel.
    setWindowTitle("Confirm Replace");
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);  // the path comes from the peer
    label->setWordWrap(true);
    label->setObjectName("prompt");
    label->setMinimumWidth(440);
    struct Button {
        const char* text;
        const char* name;
        ReplaceAnswer answer;
    };
    const Button kButtons[] = {{"&Yes", "yes", ReplaceAnswer::kYes},
                               {"Yes to &All", "yesToAll", ReplaceAnswer::kYesToAll},
                               {"&No", "no", ReplaceAnswer::kNo},
                               {"Cancel", "cancel", ReplaceAnswer::kCancel}};
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const Button& b : kButtons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(b.name);
        button->setDefault(b.answer == ReplaceAnswer::kYes);
        button->setAutoDefault(b.answer == ReplaceAnswer::kYes);
        // Copied so the lambda holds the value: b refers into kButtons, which is gone once the
        // constructor returns.
        const ReplaceAnswer answer = b.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] {
            // Must precede done, which emits finished at once; the handler in AskReplace reads
            // Answer there and would still see Cancel.
            answer_ = answer;
            done(static_cast<int>(answer));
        });
        row->addWidget(button);
    }
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label, 1);
    layout->addLayout(row);
}

// ---------------------------------------------------------------- the prompts

struct QtPrompts::Shared {
    // Atomic because asks read it on their own thread while Close may raise it on another. An ask
    // made at epoch 0 and still queued when Close sets 1 finds 1 != 0 and answers Cancel.
    std::atomic<std::uint64_t> epoch{0};  // Close moves it on: older asks are not shown
    std::vector<QPointer<QDialog>> open;  // GUI thread only
};

QtPrompts::QtPrompts() : shared_(std::make_shared<Shared>()) {}

QtPrompts::~QtPrompts() { Close(); }

namespace {

// Runs `show` on the GUI thread unless the prompts were closed meanwhile; `cancel` otherwise.
void OnGui(std::function<void()> show, std::function<void()> cancel) {
    // Without an executor, or when it does not take the task, cancel runs right here on the asking
    // thread, so a caller must not hold a lock that its callback takes.
    auto executor = platform::qt::GuiExecutor();
    if (!executor || !executor->PostTask({show, cancel})) cancel();
}

}  // namespace

void QtPrompts::AskDestination(std::string proposal, std::function<void(DestinationAnswer)> answer) {
    auto shared = shared_;
    // Read on the asking thread before queueing; read inside the task it would already be the new
    // value, and a Close in between would go unnoticed.
    const std::uint64_t epoch = shared->epoch.load();
    auto cancel = [answer] { answer(DestinationAnswer{}); };
    OnGui(
        [shared, epoch, proposal, answer, cancel] {
            if (shared->epoch.load() != epoch) return cancel();
            auto* dialog = new ConfirmTransferDlg(QString::fromStdString(proposal));
            dialog->setWindowModality(Qt::ApplicationModal);
            std::erase_if(shared->open, [](const QPointer<QDialog>& d) { return d.isNull(); });
            shared->open.emplace_back(dialog);
            // accept, reject and the close box all end in finished. The folder is copied out while
            // the dialog exists, and deleteLater is used because the dialog is still emitting its
            // own signal.
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
                DestinationAnswer a;
                a.accepted = result == QDialog::Accepted;
                if (a.accepted) a.folder = dialog->ChosenFolder();
                dialog->deleteLater();
                answer(a);
            });
            ShowOnTop(dialog);
        },
        cancel);
}

void QtPrompts::AskReplace(std::string text, std::function<void(ReplaceAnswer)> answer) {
    auto shared = shared_;
    const std::uint64_t epoch = shared->epoch.load();
    auto cancel = [answer] { answer(ReplaceAnswer::kCancel); };
    OnGui(
        [shared, epoch, text, answer, cancel] {
            if (shared->epoch.load() != epoch) return cancel();
            auto* dialog = new ConfirmReplaceDlg(QString::fromStdString(text));
            dialog->setWindowModality(Qt::ApplicationModal);
            std::erase_if(shared->open, [](const QPointer<QDialog>& d) { return d.isNull(); });
            shared->open.emplace_back(dialog);
            // The result code is ignored: the close box gives 0, which is no ReplaceAnswer,
            // whereas Answer is Cancel in that case.
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int) {
                const ReplaceAnswer a = dialog->Answer();
                dialog->deleteLater();
                answer(a);
            });
            ShowOnTop(dialog);
        },
        cancel);
}

void QtPrompts::Close() {
    auto shared = shared_;
    // Raised before the GUI call, so asks still queued cancel themselves instead of opening a
    // dialog after the list below was emptied.
    shared->epoch.fetch_add(1);
    const auto status = platform::qt::RunOnGuiThread(
        [shared] {
            // Moved out first: reject runs answer callbacks inside the loop, and a change they
            // cause in the shared list must not upset the iteration.
            std::vector<QPointer<QDialog>> open;
            open.swap(shared->open);
            for (auto& dialog : open) {
                if (!dialog) continue;
                dialog->reject();  // answers Cancel
                // Deleted now rather than left to the handler's deleteLater, so the dialog and its
                // child boxes are gone when this call ends; Qt drops the pending deferred delete
                // with the object.
                delete dialog.data();
            }
        },
        kCloseWaitMs);
    if (status == platform::qt::GuiCallStatus::TimedOut ||
        status == platform::qt::GuiCallStatus::TimedOutInWork)
        plugin::DebugLog(plugin::kTraceImportant, "QtPrompts::Close(), the GUI thread did not answer\n");
}

}  // namespace ftxuser
