#include "plugins/recovery/console/qt_sheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <map>
#include <vector>

#include "platform/codepage.h"
#include "platform/qt/cp1252_input.h"
#include "platform/qt/widget_window.h"
#include "plugins/recovery/console/console_texts.h"

namespace recovery::console {
namespace {

QString Text(const std::string& cp1252) { return QString::fromStdString(platform::Cp1252ToUtf8(cp1252)); }
std::string Cp1252(const QString& text) {
    return platform::Utf8ToCp1252(text.toStdString()).value_or(std::string());
}
QString Name(const char* kind, int id) { return QString("%1_%2").arg(kind).arg(id); }

// The sheet's icon: a disk with a circling arrow.
QIcon SheetIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(3, 3, 26, 26, 4, 4);
    p.setBrush(Qt::white);
    p.drawRect(9, 5, 14, 9);
    QPen pen(Qt::white, 3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(9, 15, 14, 11), 30 * 16, 280 * 16);
    return QIcon(pixmap);
}

QMessageBox::Icon BoxIcon(Icon icon) {
    switch (icon) {
        case Icon::Error: return QMessageBox::Critical;
        case Icon::Question: return QMessageBox::Question;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// One page's widgets by control id.
struct PageWidgets {
    SheetPart part = SheetPart::Sheet;
    QWidget* page = nullptr;
    QListWidget* list = nullptr;
    QComboBox* combo = nullptr;
    QLabel* undoLine = nullptr;
    int exitId = 0;
    std::map<int, QWidget*> controls;     // every control that can be disabled
    std::map<int, QCheckBox*> checks;
    std::map<int, QLineEdit*> edits;
};

class SheetDialog;

class RenameDialog final : public QDialog {
  public:
    RenameDialog(QWidget* parent, CPropSheet*& sheet) : QDialog(parent), sheet_(sheet) {
        setObjectName("renameDialog");
        setWindowTitle("Rename");
        setWindowModality(Qt::WindowModal);
        auto* group = new QGroupBox("Rename the Backup Configuration File", this);
        auto* prompt = new QLabel(
            "Enter a short, descriptive comment that identifies this Configuration Backup", group);
        prompt->setWordWrap(true);
        edit_ = new QLineEdit(group);
        edit_->setObjectName(Name("edit", IDC_RENAME_EDIT));
        edit_->setMinimumWidth(320);
        platform::qt::InstallCp1252Check(edit_);
        auto* inner = new QVBoxLayout(group);
        inner->addWidget(prompt);
        inner->addWidget(edit_);
        auto* ok = new QPushButton("OK", this);
        ok->setObjectName(Name("button", IDC_RENAME_OK));
        ok->setDefault(true);
        auto* cancel = new QPushButton("Cancel", this);
        cancel->setObjectName(Name("button", IDC_RENAME_CANCEL));
        connect(ok, &QPushButton::clicked, this, [this] {
            if (sheet_) sheet_->OnRenameOk(Cp1252(edit_->text()));
        });
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(group);
        layout->addLayout(buttons);
    }
    void Open(const std::string& description) {
        edit_->setText(Text(description));
        edit_->selectAll();
        edit_->setFocus();
        open();
    }
    void reject() override {
        QDialog::reject();
        if (sheet_) sheet_->OnRenameCancel();
    }

  private:
    CPropSheet*& sheet_;
    QLineEdit* edit_ = nullptr;
};

class SheetDialog final : public QDialog {
  public:
    explicit SheetDialog(CPropSheet*& sheet) : sheet_(sheet) {
        setWindowTitle(Text(StringText(IDS_CAPTION)));
        setWindowIcon(SheetIcon());
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        setModal(false);
        setObjectName("recoverySheet");
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName("tabs");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tabs_);
    }

    void AddPages(SheetPart backup) {
        pages_.clear();
        AddBackupPage(backup);
        AddRestorePage();
        AddManagePage();
        connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
            if (sheet_ && index >= 0 && index < static_cast<int>(pages_.size()))
                sheet_->OnPageActivated(pages_[index].part);
        });
        adjustSize();
    }

    void Sync(SheetPart part, const PageState& state) {
        PageWidgets* w = Find(part);
        if (w == nullptr) return;
        for (auto& [id, control] : w->controls)
            control->setEnabled(state.Enabled(id) && (!busy_ || id == w->exitId));
        for (auto& [id, check] : w->checks) {
            const QSignalBlocker block(check);
            check->setChecked(state.Checked(id));
        }
        for (auto& [id, edit] : w->edits) {
            const QString text = Text(state.Text(id));
            if (edit->text() != text) {
                const QSignalBlocker block(edit);
                edit->setText(text);
            }
        }
        if (w->list) {
            const QSignalBlocker block(w->list);
            bool same = w->list->count() == static_cast<int>(state.lines.size());
            for (int i = 0; same && i < w->list->count(); ++i)
                same = w->list->item(i)->text() == Text(state.lines[i].text);
            if (!same) {
                w->list->clear();
                for (const ListLine& line : state.lines) w->list->addItem(Text(line.text));
            }
            w->list->setCurrentRow(state.selected);
            if (state.selected < 0) w->list->clearSelection();
        }
        if (w->combo) {
            const QSignalBlocker block(w->combo);
            w->combo->setCurrentIndex(state.comboIndex);
        }
        if (w->undoLine) w->undoLine->setText(Text(state.Text(IDC_UNDO_LINE)));
    }

    void SetBusy(bool busy) {
        busy_ = busy;
        tabs_->tabBar()->setEnabled(!busy);
        if (busy) setCursor(Qt::WaitCursor);
        else unsetCursor();
    }

    QWidget* PageWidget(SheetPart part) {
        PageWidgets* w = Find(part);
        return w ? w->page : this;
    }
    RenameDialog* Rename() {
        if (!rename_) rename_ = new RenameDialog(PageWidget(SheetPart::Manage), sheet_);
        return rename_;
    }
    RenameDialog* RenameIfOpen() { return rename_; }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (sheet_) sheet_->OnCloseRequested();
    }
    void reject() override {
        // Escape closes the sheet as the close box does.
        if (sheet_) sheet_->OnCloseRequested();
    }

  private:
    PageWidgets* Find(SheetPart part) {
        for (auto& w : pages_)
            if (w.part == part) return &w;
        return nullptr;
    }

    QPushButton* Button(PageWidgets& w, const char* text, int id) {
        auto* button = new QPushButton(text, w.page);
        button->setObjectName(Name("button", id));
        button->setAutoDefault(false);
        const SheetPart part = w.part;
        connect(button, &QPushButton::clicked, this, [this, part, id] {
            if (sheet_) sheet_->OnCommand(part, id);
        });
        w.controls[id] = button;
        return button;
    }
    QCheckBox* Check(PageWidgets& w, const QString& text, int id) {
        auto* check = new QCheckBox(text, w.page);
        check->setObjectName(Name("check", id));
        const SheetPart part = w.part;
        connect(check, &QCheckBox::clicked, this, [this, part, id](bool on) {
            if (sheet_) sheet_->OnCheckClicked(part, id, on);
        });
        w.controls[id] = check;
        w.checks[id] = check;
        return check;
    }
    QLineEdit* Edit(PageWidgets& w, int id) {
        auto* edit = new QLineEdit(w.page);
        edit->setObjectName(Name("edit", id));
        platform::qt::InstallCp1252Check(edit);
        const SheetPart part = w.part;
        connect(edit, &QLineEdit::textEdited, this, [this, part, id](const QString& text) {
            if (sheet_) sheet_->OnEditChanged(part, id, Cp1252(text));
        });
        w.controls[id] = edit;
        w.edits[id] = edit;
        return edit;
    }
    QListWidget* List(PageWidgets& w, int id) {
        auto* list = new QListWidget(w.page);
        list->setObjectName(Name("list", id));
        const SheetPart part = w.part;
        connect(list, &QListWidget::currentRowChanged, this, [this, part](int row) {
            if (sheet_) sheet_->OnSelectLine(part, row);
        });
        w.controls[id] = list;
        w.list = list;
        return list;
    }
    QHBoxLayout* ExitRow(PageWidgets& w, int id) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(Button(w, "Exit", id));
        w.exitId = id;
        return row;
    }

    void AddBackupPage(SheetPart part) {
        PageWidgets w;
        w.part = part;
        const bool nt = part == SheetPart::ConfigNt;
        w.page = new QWidget;
        w.page->setObjectName(nt ? "page213" : "page203");

        auto* settings = new QGroupBox("Backup Configuration Settings", w.page);
        auto* files = new QGroupBox("Registry and System Files", settings);
        auto* grid = new QGridLayout(files);
        grid->addWidget(Check(w, "REGISTRY", IDC_REGISTRY), 0, 0);
        // The same tables as the page's logic, by box id.
        struct Box { int id; const char* text; };
        const std::vector<Box> boxes =
            nt ? std::vector<Box>{{226, "WIN.INI"}, {225, "SYSTEM.INI"}, {221, "AUTOEXEC.NT"},
                                  {222, "CONFIG.NT"}, {239, "BOOT.INI"}}
               : std::vector<Box>{{226, "WIN.INI"}, {225, "SYSTEM.INI"}, {224, "PROTOCOL.INI"},
                                  {221, "AUTOEXEC.BAT"}, {222, "CONFIG.SYS"}, {223, "MSDOS.SYS"}};
        int at = 1;
        for (const Box& b : boxes) {
            grid->addWidget(Check(w, b.text, b.id), at / 2, at % 2);
            ++at;
        }
        grid->setRowStretch(at / 2 + 1, 1);

        auto* customLabel = new QLabel("Custom Files", settings);
        auto* custom = new QVBoxLayout;
        custom->addWidget(customLabel);
        custom->addWidget(List(w, IDC_CUSTOM_LIST), 1);
        auto* addRow = new QHBoxLayout;
        addRow->addWidget(Edit(w, IDC_PATH), 1);
        addRow->addWidget(Button(w, "Add", IDC_ADD));
        addRow->addWidget(Button(w, "Remove", IDC_REMOVE));
        custom->addLayout(addRow);

        auto* top = new QHBoxLayout;
        top->addWidget(files);
        top->addLayout(custom, 1);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        actions->addWidget(Button(w, "Refresh Settings", IDC_REFRESH_SETTINGS));
        actions->addWidget(Button(w, "Default Settings", IDC_DEFAULTS));
        auto* save = Button(w, "Save Settings", IDC_SAVE);
        save->setDefault(true);
        actions->addWidget(save);
        auto* settingsLayout = new QVBoxLayout(settings);
        settingsLayout->addLayout(top, 1);
        settingsLayout->addLayout(actions);

        auto* now = new QGroupBox("Backup the Current Configuration to File", w.page);
        auto* nowLayout = new QVBoxLayout(now);
        nowLayout->addWidget(new QLabel("Enter a short description of your backup.", now));
        auto* nowRow = new QHBoxLayout;
        nowRow->addWidget(Edit(w, IDC_COMMENT), 1);
        nowRow->addWidget(Button(w, "Backup Configuration", IDC_BACKUP));
        nowLayout->addLayout(nowRow);

        auto* layout = new QVBoxLayout(w.page);
        layout->addWidget(settings, 1);
        layout->addWidget(now);
        layout->addLayout(ExitRow(w, IDC_CONFIG_EXIT));
        pages_.push_back(w);
        tabs_->addTab(w.page, "Backup");
    }

    void AddRestorePage() {
        PageWidgets w;
        w.part = SheetPart::Restore;
        w.page = new QWidget;
        w.page->setObjectName("page201");
        auto* frame = new QGroupBox("Restore the System Configuration From File", w.page);
        auto* listColumn = new QVBoxLayout;
        listColumn->addWidget(new QLabel("Backup Configuration Files", frame));
        listColumn->addWidget(List(w, IDC_BACKUP_LIST), 1);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(Button(w, "Refresh List", IDC_RESTORE_REFRESH));
        buttons->addWidget(Button(w, "Undo", IDC_UNDO));
        buttons->addWidget(Button(w, "Restore", IDC_RESTORE));
        buttons->addStretch(1);
        auto* top = new QHBoxLayout;
        top->addLayout(listColumn, 1);
        top->addLayout(buttons);
        auto* undo = new QGroupBox("Last pre-restore Backup", frame);
        auto* undoRow = new QHBoxLayout(undo);
        undoRow->addWidget(Check(w, "", IDC_UNDO_CHECK));
        w.undoLine = new QLabel(undo);
        w.undoLine->setObjectName(Name("static", IDC_UNDO_LINE));
        w.undoLine->setTextFormat(Qt::PlainText);
        w.undoLine->setMinimumWidth(300);
        undoRow->addWidget(w.undoLine, 1);
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->addLayout(top, 1);
        frameLayout->addWidget(undo);
        auto* layout = new QVBoxLayout(w.page);
        layout->addWidget(frame, 1);
        layout->addLayout(ExitRow(w, IDC_EXIT));
        pages_.push_back(w);
        tabs_->addTab(w.page, "Restore");
    }

    void AddManagePage() {
        PageWidgets w;
        w.part = SheetPart::Manage;
        w.page = new QWidget;
        w.page->setObjectName("page207");
        auto* frame = new QGroupBox("Manage a System Configuration File", w.page);
        auto* listColumn = new QVBoxLayout;
        listColumn->addWidget(new QLabel("Backup Configuration Files", frame));
        listColumn->addWidget(List(w, IDC_BACKUP_LIST), 1);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(Button(w, "Refresh List", IDC_MANAGE_REFRESH));
        buttons->addWidget(Button(w, "Delete", IDC_DELETE));
        buttons->addWidget(Button(w, "Rename", IDC_RENAME));
        buttons->addStretch(1);
        auto* top = new QHBoxLayout;
        top->addLayout(listColumn, 1);
        top->addLayout(buttons);
        auto* maxRow = new QHBoxLayout;
        maxRow->addWidget(new QLabel("Maximum Backups Saved", frame));
        w.combo = new QComboBox(frame);
        w.combo->setObjectName(Name("combo", IDC_MAX_CONFIGS));
        for (int n = kMinMaxConfigs; n <= kMaxMaxConfigs; ++n) w.combo->addItem(QString::number(n));
        connect(w.combo, &QComboBox::activated, this, [this](int index) {
            if (sheet_) sheet_->OnComboSelect(index);
        });
        w.controls[IDC_MAX_CONFIGS] = w.combo;
        maxRow->addWidget(w.combo);
        maxRow->addWidget(Button(w, "Apply", IDC_APPLY));
        maxRow->addStretch(1);
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->addLayout(top, 1);
        frameLayout->addLayout(maxRow);
        auto* layout = new QVBoxLayout(w.page);
        layout->addWidget(frame, 1);
        layout->addLayout(ExitRow(w, IDC_EXIT));
        pages_.push_back(w);
        tabs_->addTab(w.page, "Manage");
    }

    CPropSheet*& sheet_;
    QTabWidget* tabs_ = nullptr;
    std::vector<PageWidgets> pages_;
    RenameDialog* rename_ = nullptr;
    bool busy_ = false;
};

class QtSheetUi final : public SheetUi, private SheetView {
  public:
    QtSheetUi(SheetOwner& owner, platform::WindowProc proc)
        : dialog_(new SheetDialog(sheetRef_)), sheet_(*this, owner) {
        sheetRef_ = &sheet_;
        window_ = platform::qt::BindWidget(dialog_, std::move(proc));
    }
    ~QtSheetUi() override {
        sheetRef_ = nullptr;
        for (auto& box : boxes_) delete box.data();
        delete dialog_;
    }
    platform::WindowHandle Window() const override { return window_; }
    CPropSheet& Sheet() override { return sheet_; }

  private:
    void ShowPages(SheetPart backupPage) override {
        dialog_->AddPages(backupPage);
        for (SheetPart part : {backupPage, SheetPart::Restore, SheetPart::Manage})
            dialog_->Sync(part, sheet_.State(part));
        dialog_->show();
        dialog_->raise();
        // The first page is active: it asks for its data.
        sheet_.OnPageActivated(backupPage);
    }
    void PageChanged(SheetPart page) override { dialog_->Sync(page, sheet_.State(page)); }
    void BusyChanged(bool busy) override {
        dialog_->SetBusy(busy);
        for (SheetPart part : {sheet_.BackupPart(), SheetPart::Restore, SheetPart::Manage})
            dialog_->Sync(part, sheet_.State(part));
    }
    void ShowMessage(SheetPart owner, const std::string& text, Icon icon, bool question,
                     std::function<void(bool ok)> done) override {
        QWidget* parent = owner == SheetPart::RenameDialog ? static_cast<QWidget*>(dialog_->Rename())
                          : owner == SheetPart::Sheet       ? static_cast<QWidget*>(dialog_)
                                                            : dialog_->PageWidget(owner);
        if (!parent->isVisible()) parent = dialog_->isVisible() ? dialog_ : nullptr;
        auto* box = new QMessageBox(BoxIcon(icon), Text(StringText(IDS_CAPTION)), Text(text),
                                    question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                                    parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName("recoveryMessage");
        box->setTextFormat(Qt::PlainText);
        CPropSheet** sheet = &sheetRef_;
        QObject::connect(box, &QMessageBox::finished, box, [done, sheet](int result) {
            if (*sheet && done) done(result == QMessageBox::Ok);
        });
        boxes_.emplace_back(box);
        box->open();
    }
    void OpenRenameDialog(const std::string& description) override {
        dialog_->Rename()->Open(description);
    }
    void CloseRenameDialog() override {
        if (RenameDialog* rename = dialog_->RenameIfOpen()) rename->hide();
    }
    void CloseSheet() override {
        CloseRenameDialog();
        dialog_->hide();
    }

    CPropSheet* sheetRef_ = nullptr;
    SheetDialog* dialog_;
    CPropSheet sheet_;
    platform::WindowHandle window_{};
    std::vector<QPointer<QMessageBox>> boxes_;
};

}  // namespace

std::shared_ptr<SheetUi> MakeQtSheetUi(SheetOwner& owner, platform::WindowProc proc) {
    return std::make_shared<QtSheetUi>(owner, std::move(proc));
}

}  // namespace recovery::console
