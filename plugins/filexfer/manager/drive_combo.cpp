/*
 * Paints the drive list's combo items and turns a user's choice into a document to show. The
 * delegate takes an item's text and document pointer from the model, ChooseDriveIcon picks an icon
 * number and indent from them, and DriveIcon turns the number into a picture of the current style.
 * The combo keeps no drive data of its own: the drive list tells which document is selected, and
 * until Attach has been called a choice does nothing.
 */
#include "plugins/filexfer/manager/drive_combo.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include "platform/codepage.h"
#include "plugins/filexfer/manager/drive_list.h"

namespace ftx {
namespace {

constexpr double kCdBytes = 631629824.0;
constexpr double kFloppy144Bytes = 1457664.0;
constexpr double kFloppy720Bytes = 737280.0;
constexpr int kHeaderIndent = 4;
constexpr int kDriveIndent = 20;
constexpr int kTextGap = 24;
constexpr int kIconSize = 16;

QString Qt8(const std::string& t) { return QString::fromStdString(platform::Cp1252ToUtf8(t)); }

CPmxDoc* DocOf(const QModelIndex& index) {
    return reinterpret_cast<CPmxDoc*>(index.data(Qt::UserRole).value<quintptr>());
}

class DriveItemDelegate : public QStyledItemDelegate {
  public:
    explicit DriveItemDelegate(CDriveCombo& combo) : QStyledItemDelegate(&combo), combo_(combo) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.isValid()) return;
        const QString text = index.data(Qt::DisplayRole).toString();
        const DriveIconChoice c = Choice(text, index);
        const QRect r = option.rect;
        p->save();
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) p->fillRect(r, option.palette.highlight());
        // A 16-pixel icon in an 18-pixel row starts (18 - 16) / 2 = 1 pixel down. A drive's icon
        // starts 20 pixels from the left and its text at 20 + 24 = 44.
        DriveIcon(c.icon).paint(p, QRect(r.left() + c.indent, r.top() + (r.height() - kIconSize) / 2, kIconSize, kIconSize));
        p->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        p->drawText(QRect(r.left() + c.indent + kTextGap, r.top(), r.width() - c.indent - kTextGap, r.height()),
                    Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The drives' larger indent is added for headers too, so the width is enough for either
        // kind of row.
        return {s.width() + kDriveIndent + kTextGap, CDriveCombo::kItemHeight};
    }

  private:
    DriveIconChoice Choice(const QString& text, const QModelIndex& index) const {
        CDriveList* list = combo_.List();
        const QString thisHeader = list ? Qt8(list->HeaderText(1)) : QStringLiteral("LOCAL");
        const QString otherHeader = list ? Qt8(list->HeaderText(0)) : QStringLiteral("REMOTE");
        return ChooseDriveIcon(text, thisHeader, otherHeader, DocOf(index));
    }
    CDriveCombo& combo_;
};

}  // namespace

DriveIconChoice ChooseDriveIcon(const QString& text, const QString& thisHeader, const QString& otherHeader,
                                const CPmxDoc* doc) {
    // Headers are tested first: a header item can carry the document of the drive its computer
    // shows, and would otherwise get that drive's icon.
    if (text.contains(thisHeader)) return {kIconThisPc, kHeaderIndent};
    if (text.contains(otherHeader)) return {kIconOtherPc, kHeaderIndent};
    if (!doc) return {kIconInitial, kDriveIndent};
    // An exact size outranks the reported type: a removable drive of 1457664 bytes gets
    // kIconFloppy144, where its type alone would give kIconRemovable. Comparing doubles with ==
    // works here because whole numbers of this size are held exactly.
    const double total = doc->TotalBytes();
    if (total == kCdBytes) return {kIconCdRom, kDriveIndent};
    if (total == kFloppy144Bytes) return {kIconFloppy144, kDriveIndent};
    if (total == kFloppy720Bytes) return {kIconFloppy720, kDriveIndent};
    switch (doc->Drive().type) {
        case kDriveFixed:
            return {kIconFixed, kDriveIndent};
        case kDriveRemote:
            return {kIconNetwork, kDriveIndent};
        case kDriveCdRom:
            return {kIconCdRom, kDriveIndent};
        case kDriveRamDisk:
            return {kIconRamDisk, kDriveIndent};
        default:
            return {kIconRemovable, kDriveIndent};
    }
}

QIcon DriveIcon(int icon) {
    QStyle* style = QApplication::style();
    switch (icon) {
        case kIconThisPc:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        case kIconOtherPc:
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        case kIconFixed:
        case kIconRamDisk:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
        case kIconNetwork:
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        case kIconCdRom:
            return style->standardIcon(QStyle::SP_DriveCDIcon);
        case kIconFloppy144:
        case kIconFloppy720:
        case kIconRemovable:
            return style->standardIcon(QStyle::SP_DriveFDIcon);
        default:
            return style->standardIcon(QStyle::SP_DirIcon);
    }
}

CDriveCombo::CDriveCombo(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("driveCombo"));
    setItemDelegate(new DriveItemDelegate(*this));
    setFixedWidth(kWidth);
    // 400 / 18 gives 22 rows, which take 396 pixels.
    setMaxVisibleItems(400 / kItemHeight);
    setFocusPolicy(Qt::StrongFocus);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so the drive list
    // can move the selection while replies come in without showing a document through this path.
    connect(this, &QComboBox::activated, this, &CDriveCombo::OnActivated);
}

void CDriveCombo::Attach(CDriveList* list, std::function<void(CPmxDoc*)> show) {
    list_ = list;
    show_ = std::move(show);
}

void CDriveCombo::OnActivated(int) {
    if (!list_) return;
    // Null also when the drive's details had to be asked for first; the drive list then shows the
    // document itself once the reply completes.
    if (CPmxDoc* doc = list_->GetSelectedDoc(true)) {
        if (show_) show_(doc);
    }
}

}  // namespace ftx
