#include "plugins/media/videoconf/hidden_videos_list.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>

#include <algorithm>

#include "platform/codepage.h"
#include "plugins/media/videoconf/video_messages_ui.h"
#include "plugins/media/videoconf/video_panel.h"

namespace videoconf {

namespace {

constexpr const char* kTitle = "Hidden Videos";
constexpr const char* kInstruction = "select to display video";
constexpr const char* kTipCollapse = "Hide This Viewer";  // 57629
constexpr int kStateImages = 192;
constexpr int kStateImageSize = 16;
constexpr int kClientEdge = 2;
constexpr int kCreatedWidth = 200;
constexpr int kCreatedHeight = 300;
constexpr int kUserIdRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;

// The template's small font, for the title.
QFont TitleFont() {
    QFont font = DialogFont();
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

bool SameVideo(const HiddenEntry& a, const HiddenEntry& b) { return a.userId == b.userId; }

}  // namespace

CHiddenVideosList::CHiddenVideosList(Actions actions, QWidget* dialog)
    : QFrame(dialog), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("hiddenVideos"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kClientEdge);
    setGeometry(0, 0, kCreatedWidth, kCreatedHeight);

    const QPixmap strip = VideoBitmap(kStateImages);
    for (int i = 0; i * kStateImageSize < strip.width(); ++i)
        stateImages_.push_back(strip.copy(i * kStateImageSize, 0, kStateImageSize, kStateImageSize));

    title_ = new QLabel(QString::fromLatin1(kTitle), this);
    title_->setObjectName(QStringLiteral("hiddenVideosTitle"));
    title_->setFont(TitleFont());
    title_->setGeometry(5, 2, 75, 13);
    instruction_ = new QLabel(QString::fromLatin1(kInstruction), this);
    instruction_->setObjectName(QStringLiteral("hiddenVideosInstruction"));
    instruction_->setFont(DialogFont());
    instruction_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    instruction_->setGeometry(5, 2, 85, 48);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("hiddenVideosEntries"));
    list_->setFrameStyle(QFrame::Box | QFrame::Plain);
    list_->setIconSize(QSize(kStateImageSize, kStateImageSize));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->installEventFilter(this);

    collapse_ = new BitmapButton(kCommandHide, 179, 180, this);
    collapse_->setToolTip(QString::fromLatin1(kTipCollapse));
    connect(collapse_, &QToolButton::clicked, this, [this] {
        if (actions_.collapse) actions_.collapse();
    });
    hide();
}

int CHiddenVideosList::Count() const { return list_->count(); }

void CHiddenVideosList::SetEntries(const std::vector<HiddenEntry>& entries) {
    // A clicked entry the dialog no longer lists is done with.
    std::erase_if(clicked_, [&](const HiddenEntry& e) {
        return std::none_of(entries.begin(), entries.end(),
                            [&](const HiddenEntry& d) { return SameVideo(d, e); });
    });
    std::vector<HiddenEntry> wanted;
    for (const HiddenEntry& entry : entries) {
        const bool clicked = std::any_of(clicked_.begin(), clicked_.end(),
                                         [&](const HiddenEntry& c) { return SameVideo(c, entry); });
        if (!clicked) wanted.push_back(entry);
    }
    if (wanted == shown_) return;
    list_->clear();
    shown_.clear();
    for (const HiddenEntry& entry : wanted) AddEntry(entry);
}

void CHiddenVideosList::AddEntry(const HiddenEntry& entry) {
    auto* item = new QListWidgetItem(QString::fromStdString(platform::Cp1252ToUtf8(entry.name)));
    item->setData(kUserIdRole, entry.userId ? QVariant(QString::fromStdString(*entry.userId)) : QVariant());
    list_->addItem(item);
    SetState(item, kStateHidden);
    shown_.push_back(entry);
}

void CHiddenVideosList::SetState(QListWidgetItem* item, int state) {
    item->setData(kStateRole, state);
    if (state >= 0 && state < static_cast<int>(stateImages_.size())) item->setIcon(QIcon(stateImages_[state]));
}

void CHiddenVideosList::OnClick(const QPoint& viewportPos) {
    if (QListWidgetItem* hit = list_->itemAt(viewportPos)) {
        SetState(hit, hit->data(kStateRole).toInt() == kStateHidden ? kStateClicked : kStateHidden);
        list_->viewport()->update();
    }
    std::vector<HiddenEntry> chosen;
    for (int row = list_->count() - 1; row >= 0; --row) {
        if (list_->item(row)->data(kStateRole).toInt() != kStateClicked) continue;
        delete list_->takeItem(row);
        chosen.insert(chosen.begin(), shown_[static_cast<std::size_t>(row)]);
        shown_.erase(shown_.begin() + row);
    }
    clicked_.insert(clicked_.end(), chosen.begin(), chosen.end());
    // Even a click below the entries asks the senders for a key frame.
    if (actions_.show) actions_.show(std::move(chosen));
    if (list_->count() == 0 && actions_.collapse) actions_.collapse();
}

bool CHiddenVideosList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            OnClick(press->position().toPoint());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CHiddenVideosList::SetBackground(const QColor* colour) {
    ApplyDialogColour(this, {title_, instruction_}, colour);
}

void CHiddenVideosList::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayOut();
}

void CHiddenVideosList::LayOut() {
    const QRect client = contentsRect();
    const int x = client.left();
    const int y = client.top();
    const int w = client.width();
    const int h = client.height();
    collapse_->move(x + w - 30, y + 1);
    list_->setGeometry(x + 4, y + 20, std::max(0, w - 8), std::max(0, h - 50));
    title_->setGeometry(x + 5, y + 2, std::max(0, w - 40), 13);
    instruction_->setGeometry(x + 2, y + h - 25, std::max(0, w - 33), 40);
}

}  // namespace videoconf
