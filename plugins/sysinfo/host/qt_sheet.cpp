#include "plugins/sysinfo/host/qt_sheet.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/codepage.h"
#include "platform/qt/widget_window.h"
#include "plugins/sysinfo/host/viewer_texts.h"

namespace sysinfo {
namespace {

QString Text(const std::string& cp1252) {
    return QString::fromStdString(platform::Cp1252ToUtf8(cp1252));
}
QString Text(int id) { return Text(StringText(id)); }

// The sheet's small icon: a monitor with an "i".
QIcon SheetIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2B, 0x57, 0x9A));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 3, 28, 20, 3, 3);
    p.fillRect(13, 23, 6, 4, QColor(0x55, 0x55, 0x55));
    p.fillRect(8, 27, 16, 3, QColor(0x55, 0x55, 0x55));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(16);
    p.setFont(font);
    p.drawText(QRect(2, 3, 28, 20), Qt::AlignCenter, "i");
    return QIcon(pixmap);
}

class SheetDialog;

// One page: its list and its three buttons.
struct PageWidgets {
    QWidget* page = nullptr;
    QTreeWidget* list = nullptr;
};

class SheetDialog final : public QDialog {
  public:
    explicit SheetDialog(CPropSheet*& sheet) : sheet_(sheet) {
        setWindowTitle(Text(SheetTitle()));
        setWindowIcon(SheetIcon());
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        setModal(false);
        setObjectName("sysinfoSheet");
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName("tabs");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tabs_);
        resize(660, 420);
    }

    void AddPages() {
        for (const PageId id : kPages) {
            const PageInfo& info = InfoOf(id);
            auto* page = new QWidget;
            page->setObjectName(QString("page%1").arg(info.dialogId));
            auto* list = new QTreeWidget(page);
            list->setObjectName(QString("list%1").arg(info.listId));
            list->setRootIsDecorated(false);
            list->setUniformRowHeights(true);
            list->setToolTip(Text(info.listTipId));
            list->header()->setSectionsClickable(true);
            list->header()->setSortIndicatorShown(false);
            list->setColumnCount(0);
            connect(list->header(), &QHeaderView::sectionClicked, this, [this, id](int column) {
                if (sheet_) sheet_->OnHeaderClicked(id, column);
            });
            auto* copy = Button(page, "Copy All", IDC_COPY_ALL, IDS_TIP_COPY_ALL, id);
            copy->setDefault(true);
            copy->setAutoDefault(true);
            Button(page, "Refresh", IDC_REFRESH, IDS_TIP_REFRESH, id);
            Button(page, "Close", IDC_CLOSE, IDS_TIP_CLOSE, id);
            auto* buttons = new QHBoxLayout;
            for (int command : {IDC_COPY_ALL, IDC_REFRESH, IDC_CLOSE})
                buttons->addWidget(page->findChild<QPushButton*>(QString("button%1").arg(command)));
            buttons->addStretch(1);
            auto* layout = new QVBoxLayout(page);
            layout->addWidget(list, 1);
            layout->addLayout(buttons);
            pages_[IndexOf(id)] = {page, list};
            tabs_->addTab(page, info.title);
        }
        connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
            if (sheet_ && index >= 0 && index < 3) sheet_->OnPageActivated(kPages[index]);
        });
    }

    void Fill(PageId id, const CSysInfoListCtrl& model) {
        QTreeWidget* list = pages_[IndexOf(id)].list;
        if (list == nullptr) return;
        const auto& columns = model.Columns();
        if (list->columnCount() != static_cast<int>(columns.size())) {
            QStringList titles;
            for (const auto& c : columns) titles << Text(c.title);
            list->setColumnCount(static_cast<int>(columns.size()));
            list->setHeaderLabels(titles);
            for (std::size_t i = 0; i < columns.size(); ++i)
                list->setColumnWidth(static_cast<int>(i), columns[i].width);
        }
        list->clear();
        QList<QTreeWidgetItem*> items;
        for (const ListRow& row : model.Rows()) {
            auto* item = new QTreeWidgetItem;
            for (std::size_t i = 0; i < row.cells.size(); ++i)
                item->setText(static_cast<int>(i), Text(row.cells[i]));
            items << item;
        }
        list->addTopLevelItems(items);
        // Every column but the last is at least as wide as its texts, so that none is cut;
        // the last one takes the rest of the list.
        for (int i = 0; i + 1 < list->columnCount(); ++i) {
            list->resizeColumnToContents(i);
            list->setColumnWidth(i, std::max(columns[static_cast<std::size_t>(i)].width,
                                             list->columnWidth(i) + 12));
        }
    }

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
    QPushButton* Button(QWidget* page, const char* text, int command, int tipId, PageId id) {
        auto* button = new QPushButton(text, page);
        button->setObjectName(QString("button%1").arg(command));
        button->setToolTip(Text(tipId));
        connect(button, &QPushButton::clicked, this, [this, id, command] {
            if (sheet_) sheet_->OnCommand(id, command);
        });
        return button;
    }

    CPropSheet*& sheet_;
    QTabWidget* tabs_ = nullptr;
    std::array<PageWidgets, 3> pages_{};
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
    void ShowPages() override {
        dialog_->AddPages();
        dialog_->show();
        dialog_->raise();
        // The first page is active: it asks for its data.
        sheet_.OnPageActivated(PageId::Overview);
    }
    void ListChanged(PageId page) override { dialog_->Fill(page, sheet_.List(page)); }
    void ShowMessage(int textId, int captionId, std::function<void()> dismissed) override {
        auto* box = new QMessageBox(QMessageBox::Critical, Text(captionId), Text(textId),
                                    QMessageBox::Ok, dialog_->isVisible() ? dialog_ : nullptr);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName("sysinfoMessage");
        QObject::connect(box, &QMessageBox::finished, box, [dismissed] { dismissed(); });
        boxes_.emplace_back(box);
        box->open();
    }
    void PutOnClipboard(const std::string& text) override {
        QGuiApplication::clipboard()->setText(Text(text));
    }
    void CloseSheet() override { dialog_->hide(); }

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

}  // namespace sysinfo
