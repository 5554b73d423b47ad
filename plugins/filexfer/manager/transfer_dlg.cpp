#include "plugins/filexfer/manager/transfer_dlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTreeWidget>

#include <cmath>

#include "platform/codepage.h"
#include "platform/nocase.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/send_to_window.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/texts.h"
#include "plugins/filexfer/host/host_texts.h"
#include "plugins/filexfer/manager/conf_job.h"

namespace ftx {
namespace {

constexpr int kImageWidth = 16, kImageHeight = 15;
constexpr int kDataRole = Qt::UserRole;
constexpr int kHeaderRow = -1;
constexpr int kExtraImage = 8;
constexpr int kWidth = 580, kHeight = 416, kMinWidth = 512, kMinHeight = 400;
constexpr int kMinNameWidth = 80, kUserNameWidth = 140;

QString Wire(const std::string& text) { return QString::fromStdString(platform::Cp1252ToUtf8(text)); }

QPixmap Blank() {
    QPixmap p(kImageWidth, kImageHeight);
    p.fill(Qt::transparent);
    return p;
}

void Box(QPainter& p, bool ticked) {
    QStyleOptionButton box;
    box.rect = QRect(1, 1, kImageHeight - 2, kImageHeight - 2);
    box.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p);
}

void Arrow(QPainter& p, bool right, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.setBrush(colour);
    const int y = kImageHeight / 2;
    p.drawLine(2, y, 13, y);
    const QPolygon head = right ? QPolygon({QPoint(14, y), QPoint(9, y - 4), QPoint(9, y + 4)})
                                : QPolygon({QPoint(1, y), QPoint(6, y - 4), QPoint(6, y + 4)});
    p.drawPolygon(head);
}

void Cross(QPainter& p, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.drawLine(3, 3, 12, 12);
    p.drawLine(12, 3, 3, 12);
}

}  // namespace

std::uint32_t JobValueOf(const SftMessage& m) {
    if (m.type == kSftProgress) return GetU32(m.data, 24);
    return m.data.size() >= kSftResultSize ? GetU32(m.data, sres::kJobValue) : GetU32(m.data, sres::kOldJobValue);
}

QIcon TransactionImage(int state) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    switch (state) {
        case kStateToDo:
        case kStateLeftOut:
            Box(p, state == kStateToDo);
            break;
        case kStateFailed:
            Cross(p, QColor(200, 0, 0));
            break;
        default:  // under way
            Box(p, state == kStateUnderWay);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 140, 0));
            p.drawEllipse(QPoint(kImageHeight - 1, kImageHeight - 4), 3, 3);
            break;
    }
    return QIcon(pixmap);
}

QIcon StatusImage(int image) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    switch (image) {
        case 1:
            Arrow(p, false, QColor(128, 128, 128));
            break;
        case 2:
            Arrow(p, true, QColor(0, 0, 160));
            break;
        case 3:
            Arrow(p, false, QColor(0, 0, 160));
            break;
        case 4:
            Cross(p, QColor(120, 0, 0));
            break;
        case 5:
            p.drawPixmap(0, 0, QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(kImageWidth, kImageHeight));
            break;
        case 6:
            Arrow(p, true, QColor(0, 140, 0));
            break;
        case 7:
            Arrow(p, false, QColor(0, 140, 0));
            break;
        case kExtraImage:
            p.drawPixmap(0, 0, QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(kImageWidth, kImageHeight));
            break;
        default:
            break;
    }
    return QIcon(pixmap);
}

std::string TransferRfoStatusText(std::uint32_t status) {
    switch (status) {
        case 0: return "Success";
        case 12: return "Bad sequence number.";
        case 13: return "Bad length.";
        case 14: return "Bad crc.";
        default: break;
    }
    if (status >= 15 && status <= 35) return std::string(RfoStatusText(status));
    if (status <= 11) return std::string(SftResultText(status));  // the same texts as the smart transfer's
    return "Unknown error.";
}

// ---------------------------------------------------------------- the dialog

CTransferDlg::CTransferDlg(CConf& conf, Setup setup) : QDialog(nullptr), conf_(conf), setup_(std::move(setup)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    switch (setup_.kind) {
        case kMergeSynchronise: setWindowTitle(QStringLiteral("Synchronize Directories")); break;
        case kMergeClone: setWindowTitle(QStringLiteral("Clone Directories")); break;
        default: setWindowTitle(setup_.move ? QStringLiteral("Move Files") : QStringLiteral("Transfer Files"));
    }
    leftCaption_ = new QLabel(this);
    rightCaption_ = new QLabel(this);
    leftCaption_->setText((setup_.firstIsThisPc ? QStringLiteral("This PC:  ") : QStringLiteral("Other PC:  ")) +
                          Wire(setup_.firstComputer));
    if (setup_.secondIsThisPc)
        rightCaption_->setText(QStringLiteral("This PC:  ") + Wire(setup_.secondComputer));
    else if (setup_.sessionUsers)
        rightCaption_->setText(QStringLiteral("Attendees"));
    else
        rightCaption_->setText(QStringLiteral("Other PC:  ") + Wire(setup_.secondComputer));

    left_ = new QTreeWidget(this);
    right_ = new QTreeWidget(this);
    for (QTreeWidget* list : {left_, right_}) {
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->setIconSize(QSize(kImageWidth, kImageHeight));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setAllColumnsShowFocus(true);
        list->header()->setStretchLastSection(false);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    left_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Modified"), QStringLiteral("Size")});
    left_->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    if (setup_.sessionUsers)
        right_->setHeaderLabels({QStringLiteral("User"), QStringLiteral("Name"), QStringLiteral("Status")});
    else
        right_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status")});
    // The two lists scroll in step.
    connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, right_->verticalScrollBar(), &QScrollBar::setValue);
    connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(), &QScrollBar::setValue);
    left_->viewport()->installEventFilter(this);
    lists_ = new RepaintLimiter({left_, right_}, kRepaintInterval, this);

    figure_ = new QLabel(this);
    start_ = new QPushButton(QStringLiteral("Start"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

    const int font = fontMetrics().height();
    labelHeight_ = std::max(font + 2, font * font / 8);
    ApplyFigure(0, 0);
    start_->setEnabled(true);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kWidth, kHeight);
    WidenColumns();
    handle_ = platform::qt::BindWidget(this, [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w,
                                                    platform::LPARAM l) -> platform::LRESULT {
        return OnMessage(m, w, l);
    });
}

CTransferDlg::~CTransferDlg() = default;

platform::LRESULT CTransferDlg::OnMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
    if (message != kMsgNextTransaction) return 0;
    if (wParam == 0) {
        if (auto action = plugin::TakeParcel<MergeAction>(lParam)) AddAction(std::move(action));
    } else {
        EndOfList();
    }
    return plugin::kHandledReply;
}

bool CTransferDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == left_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint at = e->position().toPoint();
        const QModelIndex index = left_->indexAt(at);
        if (index.isValid()) {
            const QRect cell = left_->visualRect(index.siblingAtColumn(0));
            // The image is the first thing in the cell.
            if (at.x() < cell.left() + kImageWidth + 6) Toggle(index.row());
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CTransferDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Layout(width(), height());
    WidenColumns();
}

void CTransferDlg::Layout(int cx, int cy) {
    const int mx = static_cast<int>(cx * 0.01), my = static_cast<int>(cy * 0.01);
    const int w = cx - 2 * mx - 40;
    const int lw = (cx - 2 * mx) / 2;
    const int rx = mx + (w / 4) * 2 + 20;
    const QSize button = start_->sizeHint().expandedTo(QSize(80, 24));
    leftCaption_->setGeometry(mx, my, w / 2, labelHeight_);
    rightCaption_->setGeometry(rx, my, w / 2, labelHeight_);
    const int listY = labelHeight_ + 2 * my;
    const int listH = cy - button.height() - 2 * labelHeight_ - 9 * my;
    left_->setGeometry(mx, listY, lw, listH);
    right_->setGeometry(rx, listY, cx - mx - rx, listH);
    const int buttonY = cy - my - button.height();
    figure_->setGeometry(rx, buttonY - 7 * my, w / 4, labelHeight_);
    start_->setGeometry(cx / 4 - button.width() / 2, buttonY, button.width(), button.height());
    cancel_->setGeometry(3 * cx / 4 - button.width() / 2, buttonY, button.width(), button.height());
}

// Every column but the name fits its contents; the name takes what is left of the list's
// width (at least its own minimum), so that the statuses are never cut off.
void CTransferDlg::WidenColumns() {
    auto fit = [](QTreeWidget* list, int nameColumn, int minimum) {
        int others = 0;
        for (int c = 0; c < list->columnCount(); ++c) {
            if (c == nameColumn) continue;
            list->resizeColumnToContents(c);
            others += list->columnWidth(c);
        }
        list->resizeColumnToContents(nameColumn);
        const int room = list->viewport()->width() - others;
        list->setColumnWidth(nameColumn, std::max(minimum, std::min(list->columnWidth(nameColumn), room)));
    };
    fit(left_, 0, kMinNameWidth);
    if (setup_.sessionUsers) {
        right_->setColumnWidth(1, kUserNameWidth);
        fit(right_, 1, kMinNameWidth);
    } else {
        fit(right_, 0, kMinNameWidth);
    }
}

QString CTransferDlg::LeftText(const STransaction& t) const { return Wire(t.first.path); }
QString CTransferDlg::RightText(const STransaction& t) const { return Wire(t.second.path); }

void CTransferDlg::AddAction(std::unique_ptr<MergeAction> action) {
    if (!action || endOfList_) return;
    lists_->Changing();
    auto& all = conf_.Transactions();
    const int index = static_cast<int>(all.size());
    all.push_back(std::make_unique<STransaction>(STransaction::FromAction(*action)));
    conf_.current = index + 1;
    const STransaction& t = *all.back();
    auto* row = new QTreeWidgetItem(left_);
    row->setText(0, LeftText(t));
    row->setToolTip(0, LeftText(t));
    row->setIcon(0, StateIcon(t.state));
    row->setData(0, kDataRole, index);
    if ((t.first.write & 0xFFFFFFFFu) != 0 && setup_.locale) row->setText(1, setup_.locale->FormatDate(t.first.write));
    if (t.action == kMergeRemoveFile || t.action == kMergeTransferFile) {
        row->setText(2, QString::fromStdString(FormatSize(t.firstSize, true, 1)));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (!pageFilled_ && left_->topLevelItemCount() * std::max(1, left_->visualItemRect(row).height()) >
                            left_->viewport()->height()) {
        pageFilled_ = true;
        WidenColumns();
    }
    ApplyFigure(0, t.firstSize);
}

void CTransferDlg::EndOfList() {
    if (endOfList_) return;
    endOfList_ = true;
    lists_->Release();
    const auto& all = conf_.Transactions();
    shown_.clear();
    if (!all.empty()) {
        for (const auto& attendee : setup_.attendees) {
            if (setup_.sessionUsers) {
                auto* header = new QTreeWidgetItem(right_);
                header->setText(0, Wire(attendee.first));
                header->setIcon(0, StatusIcon(kExtraImage));
                header->setData(0, kDataRole, kHeaderRow);
            }
            shown_.push_back(attendee);
            const int column = setup_.sessionUsers ? 1 : 0;
            for (int i = 0; i < int(all.size()); ++i) {
                auto* row = new QTreeWidgetItem(right_);
                row->setData(0, kDataRole, i);
                row->setIcon(0, StatusIcon(all[i]->rightImage));
                row->setText(column, RightText(*all[i]));
                row->setToolTip(column, RightText(*all[i]));
            }
        }
        left_->scrollToTop();
        right_->scrollToTop();
    }
    WidenColumns();
    conf_.last = conf_.current - 1;
    conf_.current = -1;
    if (start_->isEnabled()) {
        start_->setFocus();
        if (!setup_.confirmTransfers) Start();
    }
}

void CTransferDlg::Start() {
    if (!endOfList_ || !start_->isEnabled()) return;
    int toDo = 0;
    for (const auto& t : conf_.Transactions()) toDo += t->state == kStateToDo || t->state == kStateUnderWay;
    expected_ = toDo * static_cast<int>(shown_.size());
    notStarted_ = false;
    start_->setEnabled(false);
    if (!inFlight_) conf_.DoNextTransaction();
}

void CTransferDlg::MarkUnderWay(int index) {
    STransaction* t = conf_.At(index);
    if (!t) return;
    lists_->Changing();
    inFlight_ = true;
    if (t->state == kStateToDo) t->state = kStateUnderWay;
    else if (t->state == kStateLeftOut) t->state = kStateUnderWayOut;
    if (auto* row = left_->topLevelItem(index)) row->setIcon(0, StateIcon(t->state));
    t->rightImage = UnderWayImage(t->rightImage);
    if (index == 0 || completions_ == 0) {
        // The first transaction: its rows read "Pending" until their outcome comes.
        ForEachStatusRow(index, {}, [&](QTreeWidgetItem* row) {
            SetRightImage(row, t->rightImage);
            row->setText(setup_.sessionUsers ? 2 : 1, QStringLiteral("Pending"));
        });
    }
}

void CTransferDlg::MarkFailed(int index) {
    STransaction* t = conf_.At(index);
    if (!t) return;
    t->state = kStateFailed;
    if (auto* row = left_->topLevelItem(index)) row->setIcon(0, StateIcon(kStateFailed));
    conf_.errorsSeen = true;
}

void CTransferDlg::SetRightImage(QTreeWidgetItem* row, int image) { row->setIcon(0, StatusIcon(image)); }

// Each image is drawn once per dialog: a row's image changes two or three times a file.
const QIcon& CTransferDlg::StateIcon(int state) {
    auto it = leftImages_.find(state);
    if (it == leftImages_.end()) it = leftImages_.emplace(state, TransactionImage(state)).first;
    return it->second;
}

const QIcon& CTransferDlg::StatusIcon(int image) {
    auto it = rightImages_.find(image);
    if (it == rightImages_.end()) it = rightImages_.emplace(image, StatusImage(image)).first;
    return it->second;
}

void CTransferDlg::ForEachStatusRow(int index, const std::string& node, const std::function<void(QTreeWidgetItem*)>& f) {
    if (index < 0 || index >= int(conf_.Transactions().size())) return;
    if (!setup_.sessionUsers) {
        if (auto* row = right_->topLevelItem(index)) f(row);
        return;
    }
    int header = -1;
    for (int n = 0; n < int(shown_.size()); ++n) {
        // The (n+1)-th header row.
        for (++header; header < right_->topLevelItemCount(); ++header)
            if (right_->topLevelItem(header)->data(0, kDataRole).toInt() == kHeaderRow) break;
        if (header >= right_->topLevelItemCount()) return;
        if (!node.empty() && shown_[n].second != node) continue;
        if (auto* row = right_->topLevelItem(header + index + 1)) f(row);
    }
}

void CTransferDlg::SetStatus(int index, const QString& text, const std::string& node) {
    STransaction* t = conf_.At(index);
    if (!t) return;
    ForEachStatusRow(index, setup_.sessionUsers ? node : std::string(), [&](QTreeWidgetItem* row) {
        row->setText(setup_.sessionUsers ? 2 : 1, text);
        row->setToolTip(setup_.sessionUsers ? 2 : 1, text);
        SetRightImage(row, UnderWayImage(t->rightImage));
    });
}

void CTransferDlg::CountCompletion() {
    ++completions_;
    if (!notStarted_ && completions_ >= expected_ && !finished_) Finish();
}

void CTransferDlg::Finish() {
    finished_ = true;
    lists_->Release();
    cancel_->setText(QStringLiteral("Done"));
    cancel_->setFocus();
    WidenColumns();
}

void CTransferDlg::ScrollBothTo(int row) {
    if (auto* item = left_->topLevelItem(row)) left_->scrollToItem(item);
}

void CTransferDlg::RfoUpdate(const RfoRecord& reply, int index) {
    const std::uint32_t status = reply.Status();
    const std::uint32_t type = reply.Type();
    STransaction* t = conf_.At(index);
    if (!t || status == kRfoMore) return;
    lists_->Changing();
    const bool single = !setup_.sessionUsers;
    inFlight_ = false;
    if (type == CREATE_DIR_RESP) {
        if (status == kRfoComplete) {
            SetStatus(index, QStringLiteral("Folder created successfully."), reply.senderNode);
        } else {
            SetStatus(index, QString::fromStdString(TransferRfoStatusText(status)), reply.senderNode);
            t->messages.push_back(TransferRfoStatusText(status));
            if (single) MarkFailed(index);
        }
        if (single) ScrollBothTo(index);
        if (!conf_.Ctrl().HostSends()) conf_.Ctrl().SendSftHello();
    } else if (status == kRfoComplete) {
        QTreeWidget* list = t->side == 1 ? left_ : right_;
        if (auto* row = list->topLevelItem(index)) {
            row->setText(1, {});
            row->setText(2, {});
        }
        t->messages.push_back(type == REMOVE_DIR_RESP ? "Folder removed successfully." : "File removed successfully.");
    } else {
        t->messages.push_back(TransferRfoStatusText(status));
        SetStatus(index, QString::fromStdString(TransferRfoStatusText(status)), reply.senderNode);
        MarkFailed(index);
    }
    CountCompletion();
}

void CTransferDlg::SkipWithError(int index, const std::string& status, const std::string& message) {
    STransaction* t = conf_.At(index);
    if (!t) return;
    lists_->Changing();
    inFlight_ = false;
    if (!message.empty()) t->messages.push_back(message);
    SetStatus(index, QString::fromStdString(status), {});
    MarkFailed(index);
    // Every receiver would have reported an outcome.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, shown_.size()); ++i) CountCompletion();
}

void CTransferDlg::SftUpdate(const SftMessage& m) {
    const int index = static_cast<int>(JobValueOf(m));
    STransaction* t = conf_.At(index);
    if (!t) return;  // a value that names no transaction
    lists_->Changing();
    if (m.type == kSftProgress) {
        const std::uint32_t received = GetU32(m.data, 8);
        SetStatus(index, QString::fromStdString(FormatSize(received, false, 2)) + QStringLiteral(" transfered"),
                  m.senderNode);
        return;
    }
    if (m.type != kSftResult) return;
    inFlight_ = false;
    if (m.wordA == kSftFinished) {
        if (!conf_.Ctrl().HostSends()) conf_.Ctrl().SendSftHello();
        const bool refused = m.wordB == kSftCancelled;
        if (refused) {
            // The receiver refused the file: it was not transferred.
            t->copyFailed = true;
            SetStatus(index, QStringLiteral("Cancelled"), m.senderNode);
            MarkFailed(index);
        } else {
            // Each receiver's row shows its own outcome; the transaction's message says it once.
            if (setup_.sessionUsers || t->messages.empty()) SetStatus(index, QStringLiteral("Complete"), m.senderNode);
            if (t->messages.empty()) t->messages.push_back("File transferred successfully.");
        }
        // The columns are fitted once the job is done: fitting a long list after every
        // file would cost as much as the files themselves.
    } else {
        const std::string text(SftResultText(static_cast<std::uint32_t>(m.wordA)));
        t->copyFailed = true;
        t->messages.push_back(text);
        t->messages.push_back(GetErrorText(static_cast<std::uint32_t>(m.wordB)));
        SetStatus(index, QString::fromStdString(text), m.senderNode);
        MarkFailed(index);
    }
    CountCompletion();
    if (!setup_.sessionUsers && !finished_)
        for (int i = index + 1; i < int(conf_.Transactions().size()); ++i)
            if (conf_.Transactions()[i]->state == kStateToDo) {
                ScrollBothTo(i);
                break;
            }
}

void CTransferDlg::MarkUserGone(const std::string& node) {
    if (!setup_.sessionUsers) return;
    lists_->Changing();
    int header = -1;
    for (const auto& attendee : shown_) {
        for (++header; header < right_->topLevelItemCount(); ++header)
            if (right_->topLevelItem(header)->data(0, kDataRole).toInt() == kHeaderRow) break;
        if (header >= right_->topLevelItemCount()) return;
        if (attendee.second == node) right_->topLevelItem(header)->setText(2, QStringLiteral("Disconnected"));
    }
}

void CTransferDlg::ApplyFigure(double x, double y) {
    if (setup_.sameSide) {
        const double sum = std::trunc(x + y);
        totalA_ += sum;
        totalB_ += sum;
    } else {
        totalA_ += x;
        totalB_ += y;
    }
    figure_->setText(FigureText());
}

QString CTransferDlg::FigureText() const {
    const QString size = QString::fromStdString(FormatSize(std::fabs(totalB_), false, 2));
    return (totalB_ >= 0 ? QStringLiteral("Required:  ") : QStringLiteral("Freed:  ")) + size;
}

void CTransferDlg::SetToggle(int row, int newState) {
    STransaction* t = conf_.At(row);
    if (!t || (t->state != kStateToDo && t->state != kStateLeftOut) || t->state == newState) return;
    t->state = newState;
    if (auto* item = left_->topLevelItem(row)) item->setIcon(0, StateIcon(newState));
    const double first = t->firstSize, second = t->secondSize;
    const bool back = newState == kStateToDo;
    if (t->rightImage == 0 || t->rightImage == 2)
        ApplyFigure(0, back ? first - second : second - first);
    else if (t->rightImage == 1 || t->rightImage == 3)
        ApplyFigure(back ? second - first : first - second, 0);
}

void CTransferDlg::Toggle(int row) {
    STransaction* t = conf_.At(row);
    if (!t || (t->state != kStateToDo && t->state != kStateLeftOut) || !notStarted_) return;
    const int before = t->state;
    const int after = before == kStateToDo ? kStateLeftOut : kStateToDo;
    SetToggle(row, after);
    if (t->action != kMergeCreateFolder) return;
    // The rows inside the folder that had the folder's state follow it.
    const std::string prefix = AddBackslash(t->first.path);
    for (int i = row + 1; i < int(conf_.Transactions().size()); ++i) {
        STransaction& inner = *conf_.Transactions()[i];
        if (inner.state != before || inner.first.path.size() < prefix.size()) continue;
        if (platform::EqualNoCase(inner.first.path.substr(0, prefix.size()), prefix)) SetToggle(i, after);
    }
}

int CTransferDlg::LeftImage(int row) const {
    const STransaction* t = const_cast<CConf&>(conf_).At(row);
    return t ? t->state : -1;
}

QString CTransferDlg::StatusOf(int index, int attendee) const {
    if (!setup_.sessionUsers) {
        auto* row = right_->topLevelItem(index);
        return row ? row->text(1) : QString();
    }
    int header = -1, n = -1;
    for (int r = 0; r < right_->topLevelItemCount(); ++r)
        if (right_->topLevelItem(r)->data(0, kDataRole).toInt() == kHeaderRow && ++n == attendee) {
            header = r;
            break;
        }
    auto* row = header < 0 ? nullptr : right_->topLevelItem(header + index + 1);
    return row ? row->text(2) : QString();
}

void CTransferDlg::reject() {
    if (closing_) return;
    closing_ = true;
    hide();
    if (onClosed) onClosed();
}

}  // namespace ftx
