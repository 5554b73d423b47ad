#include "plugins/filexfer/manager/attendee_win.h"

#include <QDragEnterEvent>

#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/file_drop_target.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>

#include "platform/codepage.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"

namespace ftx {
namespace {

constexpr int kImage = 16;
constexpr int kUserRole = Qt::UserRole;

QString Qt8(const std::string& t) { return QString::fromStdString(platform::Cp1252ToUtf8(t)); }

// The attendee rows: a press on a row's tick box image flips it.
class AttendeeList : public QTreeWidget {
  public:
    AttendeeList(QWidget* parent, std::function<void(int)> tick) : QTreeWidget(parent), tick_(std::move(tick)) {}

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        QTreeWidget::mousePressEvent(e);
        const QPoint at = e->position().toPoint();
        QTreeWidgetItem* item = itemAt(at);
        if (item && e->button() == Qt::LeftButton && at.x() - visualItemRect(item).left() <= kImage + 4)
            tick_(indexOfTopLevelItem(item));
    }

  private:
    std::function<void(int)> tick_;
};

}  // namespace

QIcon AttendeeTickImage(int image) {
    QPixmap pixmap(kImage, kImage);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QStyleOptionButton box;
    box.rect = QRect(1, 1, kImage - 2, kImage - 2);
    box.state = QStyle::State_Enabled | (image == 0 ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p);
    return QIcon(pixmap);
}

CAttendeeWin::CAttendeeWin(std::shared_ptr<CFTClientCtrl> ctrl, CPmxDoc& doc, QWidget* parent)
    : QWidget(parent), ctrl_(std::move(ctrl)), doc_(doc) {
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    tree_ = new QTreeWidget(splitter);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    auto* root = new QTreeWidgetItem(tree_, QStringList{QStringLiteral("Attendees")});
    root->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    root->setData(0, kUserRole, QVariant::fromValue(reinterpret_cast<quintptr>(doc.Root())));
    tree_->setCurrentItem(root);
    list_ = new AttendeeList(splitter, [this](int row) { ClickTick(row); });
    list_->setHeaderLabels({QStringLiteral("User")});
    list_->setRootIsDecorated(false);
    list_->header()->resizeSection(0, 128);
    list_->setIconSize(QSize(kImage, kImage));
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 440});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    setWindowTitle(QStringLiteral("Attendees"));
    resize(640, 400);
    id_ = computer_windows::Register(this);
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    tree_->viewport()->installEventFilter(this);
    Refresh();
}

CAttendeeWin::~CAttendeeWin() { computer_windows::Unregister(id_); }

bool CAttendeeWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tree_->viewport()) return QWidget::eventFilter(watched, event);
    static const ManagerSettings defaults;
    const ManagerSettings& settings = dropSettings_ ? *dropSettings_ : defaults;
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            target_.reset();
            e->ignore();
            if (jobBusy_ || RowCount() == 0) return true;
            auto target = std::make_unique<CFileDropTarget>(ctrl_, settings);
            if (!target->CanAccept(e->mimeData())) return true;
            target_ = std::move(target);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            QTreeWidgetItem* item = tree_->itemAt(e->position().toPoint());
            if (jobBusy_ || !target_ || !item) {
                e->ignore();
                return true;
            }
            tree_->setCurrentItem(item);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        case QEvent::DragLeave:
            target_.reset();
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            // No destination is set: the drop names no folder, and the attendees choose theirs.
            if (!target_ || jobBusy_ || !tree_->itemAt(e->position().toPoint()) || !target_->OnDrop(e->mimeData(), id_)) {
                e->ignore();
                return true;
            }
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        default:
            return QWidget::eventFilter(watched, event);
    }
}

void CAttendeeWin::Refresh() {
    list_->clear();
    auto attendees = ctrl_->Attendees();
    std::sort(attendees.begin(), attendees.end(),
              [](const Attendee& a, const Attendee& b) { return Qt8(a.displayName).compare(Qt8(b.displayName), Qt::CaseInsensitive) < 0; });
    for (const auto& a : attendees) {
        if (a.gone) continue;
        auto* item = new QTreeWidgetItem(list_, QStringList{Qt8(a.displayName)});
        item->setData(0, kUserRole, QString::fromStdString(a.userId));
        item->setIcon(0, AttendeeTickImage(a.selected ? 0 : 1));
        item->setData(0, kUserRole + 1, a.selected ? 0 : 1);
    }
}

int CAttendeeWin::RowCount() const { return list_->topLevelItemCount(); }

std::string CAttendeeWin::RowUser(int row) const {
    auto* item = list_->topLevelItem(row);
    return item ? item->data(0, kUserRole).toString().toStdString() : std::string();
}

int CAttendeeWin::RowImage(int row) const {
    auto* item = list_->topLevelItem(row);
    return item ? item->data(0, kUserRole + 1).toInt() : -1;
}

void CAttendeeWin::ClickTick(int row) {
    auto* item = list_->topLevelItem(row);
    if (!item) return;
    const bool ticked = RowImage(row) != 0;
    ctrl_->SelectAttendee(RowUser(row), ticked);
    item->setIcon(0, AttendeeTickImage(ticked ? 0 : 1));
    item->setData(0, kUserRole + 1, ticked ? 0 : 1);
    if (ticked && onTicked) onTicked(RowUser(row));
}

void CAttendeeWin::SelectAll() {
    ctrl_->SelectAllAttendees(true);
    Refresh();
}

void CAttendeeWin::InvertSelection() {
    for (int r = 0; r < RowCount(); ++r) ctrl_->SelectAttendee(RowUser(r), RowImage(r) != 0);
    Refresh();
}

}  // namespace ftx
