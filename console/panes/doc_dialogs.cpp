/*
 * Builds the replace prompt and the properties sheet from DocItemInfo records and drives a copy as
 * a chain of single steps. Start queues the first step; Next takes one item, settles its name,
 * target and the replace question, then either copies it on the spot and queues the following
 * step, or hands it to sendCopy and returns. After sendCopy the chain rests until the owner calls
 * Next again, with Progress feeding the bar in between. Close clears open_, which turns steps and
 * progress counts that arrive later into no-ops.
 */
#include "console/panes/doc_dialogs.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <fstream>

#include "console/panes/doc_paths.h"
#include "console/shell/console_messages.h"
#include "console/shell/message_boxes.h"
#include "console/shell/qt_text.h"
#include "platform/atomic_file.h"

namespace console {
namespace {

constexpr std::size_t kLocalCopyChunk = 1 << 16;

// QLabel guesses the format of its text by default, so a file name with markup in it would be
// rendered; plain text shows it as written.
QLabel* Plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QIcon IconFor(const std::string& name, bool folder) {
    QFileIconProvider provider;
    if (folder) return provider.icon(QFileIconProvider::Folder);
    return provider.icon(QFileInfo(QString::fromStdString(name)));
}

QString FactsText(const DocItemInfo& item) {
    return QString::fromStdString(ReplaceSizeText(item.size)) + "\n" + FromCp1252(item.timeText);
}

}  // namespace

// ---- CConfirmReplaceDlg ----

CConfirmReplaceDlg::CConfirmReplaceDlg(QWidget* parent, const DocItemInfo& newItem,
                                       const DocItemInfo& existing)
    : QDialog(parent) {
    setWindowTitle("Confirm File Replace");
    setObjectName("ConfirmFileReplace");
    auto* layout = new QVBoxLayout(this);
    sentence_ = Plain(FromCp1252(ExistingFileSentence(existing)), this);
    sentence_->setWordWrap(true);
    layout->addWidget(sentence_);
    layout->addWidget(Plain("Would you like to replace the existing file", this));
    const QIcon icon = IconFor(existing.name, false);
    auto facts = [&](QLabel*& label, const DocItemInfo& item) {
        auto* row = new QHBoxLayout;
        auto* picture = new QLabel(this);
        picture->setPixmap(icon.pixmap(32, 32));
        row->addWidget(picture);
        label = Plain(FactsText(item), this);
        row->addWidget(label, 1);
        layout->addLayout(row);
    };
    facts(existing_, existing);
    layout->addWidget(Plain("with this one?", this));
    facts(new_, newItem);
    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, int> answers[] = {
        {"Yes", kReplaceYes}, {"No", kReplaceNo}, {"Yes to All", kReplaceYesToAll},
        {"Cancel", kReplaceCancel}};
    for (const auto& [text, id] : answers) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString("Replace%1").arg(id));
        connect(button, &QPushButton::clicked, this, [this, id = id] { done(id); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

// ---- CFilePropertiesDlg ----

CFilePropertiesDlg::CFilePropertiesDlg(QWidget* parent, const DocItemInfo& item) : QDialog(parent) {
    setWindowTitle(FromCp1252(item.name) + " Properties");
    setObjectName("FileProperties");
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconFor(item.name, item.isFolder).pixmap(32, 32));
    layout->addWidget(icon, 0, 0);
    // Registers each value under its id for Field; a labelId of 0 leaves the caption out of
    // fields_, as for the captions that are never hidden.
    auto add = [&](int row, int labelId, const char* label, int id, const std::string& text) {
        QLabel* caption = Plain(label, this);
        QLabel* value = Plain(FromCp1252(text), this);
        value->setWordWrap(true);
        layout->addWidget(caption, row, 0);
        layout->addWidget(value, row, 1);
        fields_.push_back({id, value});
        if (labelId) fields_.push_back({labelId, caption});
        return std::pair{caption, value};
    };
    QLabel* name = Plain(FromCp1252(item.name), this);
    layout->addWidget(name, 0, 1);
    fields_.push_back({1814, name});
    add(1, 0, "Location:", 1815, item.parentPath);
    add(2, 0, "Size:", 1816, PropertiesSizeText(item));
    auto [modifiedLabel, modified] = add(3, 1819, "Modified:", 1817, item.timeText);
    modifiedLabel->setVisible(!item.timeText.empty());
    modified->setVisible(!item.timeText.empty());
    add(4, 0, "Attributes:", 1818, AttributesText(item));
    add(5, 0, "Description:", 1820, item.description);
    auto [ownerLabel, owner] = add(6, 1822, "Owner:", 1821, item.owner);
    ownerLabel->setVisible(!item.owner.empty());
    owner->setVisible(!item.owner.empty());
    auto* ok = new QPushButton("OK", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 7, 1, Qt::AlignRight);
    layout->setColumnStretch(1, 1);
    setMinimumWidth(320);
}

QLabel* CFilePropertiesDlg::Field(int id) const {
    for (const auto& [fieldId, label] : fields_) {
        if (fieldId == id) return label;
    }
    return nullptr;
}

// ---- CCopyProgressDlg ----

CCopyProgressDlg::CCopyProgressDlg(QWidget* parent, std::vector<CopySource> items,
                                   std::string destination, bool toStore, CopyActions actions)
    : QDialog(parent),
      items_(std::move(items)),
      destination_(std::move(destination)),
      toStore_(toStore),
      actions_(std::move(actions)) {
    setWindowTitle("Copying...");
    setObjectName("CopyProgress");
    // show() does not make a dialog modal by itself as exec() does, so the modality is set here;
    // Start can then return while the event loop goes on delivering replies.
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    icon_ = new QLabel(this);
    icon_->setFixedSize(32, 32);
    row->addWidget(icon_);
    fileName_ = Plain("file name", this);
    fileName_->setObjectName("CopyFileName");
    row->addWidget(fileName_, 1);
    layout->addLayout(row);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CopyCancel");
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    setMinimumWidth(360);
}

void CCopyProgressDlg::Start() {
    position_ = 0;
    yesToAll_ = false;
    currentName_.clear();
    moved_ = size_ = 0;
    open_ = true;
    show();
    PostNext();
}

// The zero timer lets the event loop repaint and take a Cancel click between files, and a long run
// of skipped items does not nest calls. The dialog is the timer's context, so a pending step is
// dropped when it is deleted.
void CCopyProgressDlg::PostNext() {
    QTimer::singleShot(0, this, [this] { Next(); });
}

// A second call does nothing, so onClosed is queued once at most. It is queued rather than called
// so that the owner's handler runs after the current step has returned.
void CCopyProgressDlg::Close() {
    if (closed_) return;
    closed_ = true;
    open_ = false;
    currentName_.clear();
    hide();
    if (onClosed) QTimer::singleShot(0, this, [this] { onClosed(); });
}

// Close stops only the chain of steps; a transfer already handed to sendCopy has to be cancelled
// through cancelIo.
void CCopyProgressDlg::OnCancel() {
    if (actions_.cancelIo) actions_.cancelIo();
    Close();
}

void CCopyProgressDlg::ShowError(const QString& caption, const QString& text) {
    ShowMessageBox(this, caption, text, MB_ICONERROR);
}

// The count is an increment: with a size of 2000, notices of 500 and 700 bring moved_ to 1200 and
// the bar to 60. A size of 0 is left out to avoid the division, and 100 caps a file that delivers
// more than its recorded size.
void CCopyProgressDlg::Progress(std::uint64_t bytes) {
    if (!open_) return;
    moved_ += bytes;
    if (size_ > 0) bar_->setValue(static_cast<int>(std::min<std::uint64_t>(100, moved_ * 100 / size_)));
}

bool CCopyProgressDlg::CopyLocally(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
    // Never onto the same file (a copy onto itself would truncate it).
    struct stat a {}, b {};
    if (::stat(from.c_str(), &a) != 0) return false;
    // Device and inode together also recognise the source behind a hard or symbolic link, which
    // comparing paths would miss.
    if (::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return false;
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    platform::AtomicFileWriter writer;
    if (writer.Open(to) != 0) return false;
    std::vector<char> buffer(kLocalCopyChunk);
    // A short last read sets the stream's fail state, yet gcount still reports its bytes: 70000
    // bytes come as 65536 and 4464. An empty source leaves at once and commits an empty target.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (writer.Write(std::string_view(buffer.data(), got)) != 0) return false;
    }
    if (in.bad()) return false;
    return writer.Commit() == 0;
}

void CCopyProgressDlg::Next() {
    if (!open_) return;
    if (position_ >= items_.size()) {
        Close();
        return;
    }
    bar_->setValue(0);
    // The position advances before anything can fail, so the early exits below go on to the
    // following item instead of repeating this one.
    const CopySource item = items_[position_++];
    currentName_.clear();
    moved_ = size_ = 0;
    // A folder is not copied: the next item follows.
    DocItemInfo source = item.fromStore ? item.info
                                        : ItemFromLocalFile(std::filesystem::path(item.path));
    // An empty name means the local path no longer exists; it is passed over silently like a
    // folder.
    if (source.isFolder || (!item.fromStore && source.name.empty())) {
        PostNext();
        return;
    }
    const std::string name = item.fromStore ? LastComponent(item.path)
                                            : std::filesystem::path(item.path).filename().string();
    fileName_->setText(FromCp1252(name));
    icon_->setPixmap(IconFor(name, false).pixmap(32, 32));
    size_ = source.size;
    if (!item.fromStore && source.name.empty()) source.name = name;

    // A store name becomes a local file name only when it is a plain name.
    if (!toStore_ && !IsSafeStoreName(name)) {
        ShowError("Error", "The operation could not be completed.");
        PostNext();
        return;
    }
    const std::string target = toStore_ ? destination_ + "\\" + name
                                        : (std::filesystem::path(destination_) / name).string();
    // The store side is looked up in the tree as last listed, the local side on the disk at this
    // moment.
    std::optional<DocItemInfo> existing;
    if (toStore_) {
        if (actions_.findStoreItem) existing = actions_.findStoreItem(target);
    } else {
        DocItemInfo local = ItemFromLocalFile(target);
        if (!local.name.empty()) existing = local;
    }
    // This refusal comes before the question, so an earlier Yes to All does not override it.
    if (existing && toStore_ && !existing->uploadable) {
        ShowError("Error Copying File",
                  "Cannot copy " + FromCp1252(existing->name) + ": Access is denied.");
        PostNext();
        return;
    }
    if (existing && !yesToAll_) {
        const int answer = actions_.askReplace
                               ? actions_.askReplace(source, *existing)
                               : CConfirmReplaceDlg(this, source, *existing).exec();
        if (answer == kReplaceNo) {
            PostNext();
            return;
        }
        // 0 is QDialog::Rejected, the result when the prompt is dismissed without one of its
        // buttons.
        if (answer == kReplaceCancel || answer == 0) {
            Close();
            return;
        }
        if (answer == kReplaceYesToAll) yesToAll_ = true;
    }
    const std::string from = item.fromStore && actions_.toStore ? actions_.toStore(item.path) : item.path;
    const std::string to = toStore_ && actions_.toStore ? actions_.toStore(target) : target;
    if (!item.fromStore && !toStore_) {
        CopyLocally(from, to);  // a failed local copy shows nothing; the next file follows
        PostNext();
        return;
    }
    // Set before the call because the pane's SendCopy reads CurrentName at once, to recognise
    // later whether a busy result still concerns this file.
    currentName_ = name;
    if (actions_.sendCopy) actions_.sendCopy(from, to);
}

}  // namespace console
