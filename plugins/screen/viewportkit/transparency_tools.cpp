/*
 * Builds the floating tools window and turns its menu entries, tool buttons, palette clicks and
 * snapshot requests into calls on the frame and its overlay. Toolbar and menu actions funnel
 * through OnCommand by command id, while the palette writes its colour straight to the overlay. A
 * snapshot request, from here or from the bar, runs through TakeSnapshot, which settles the folder
 * in directory_ first, then captures, writes and reports in the balloon. Pen tool, thickness,
 * colour and font live in the overlay; this window keeps only the check marks, the folder and the
 * busy flag.
 */
#include "plugins/screen/viewportkit/transparency_tools.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>

#include "plugins/common/snapshot_file.h"
#include "plugins/screen/viewportkit/artwork.h"
#include "plugins/screen/viewportkit/desktop_control.h"
#include "plugins/screen/viewportkit/screen_snapshot.h"
#include "plugins/screen/viewportkit/vk_ids.h"
#include "plugins/screen/viewportkit/x11_desktop.h"

namespace viewportkit {
namespace {

constexpr int kBalloonMs = 1500;
constexpr int kAfterChoiceMs = 500;

// One row drives both the constructor, which makes a button from it, and OnCommand, which looks
// the command up here. The text is split at newlines: the first part becomes the status tip and
// the last the action's text, so "Draws a rectangle\nRectangle" yields "Draws a rectangle" and
// "Rectangle".
struct ToolButton {
    int command;
    int tool;
    const char* text;  // prompt and tooltip
    const char* glyph;
};

constexpr ToolButton kToolButtons[] = {
    {cmd::kToolCursor, kToolNone, "Cursor Mode\nCursor", "\u2196"},
    {cmd::kToolPen, kToolPen, "Pen\nPen\nPen", "\u270E"},
    {cmd::kToolRectangle, kToolRectangle, "Draws a rectangle\nRectangle", "\u25AD"},
    {cmd::kToolEllipse, kToolEllipse, "Draws an ellipse\nEllipse", "\u25EF"},
    {cmd::kToolEraser, kToolEraser, "Eraser\nEraser", "\u232B"},
    {cmd::kToolCut, kToolCut, "Cut\nCut", "\u2702"},
    {cmd::kToolText, kToolText, "Text\nText", "A"},
    {cmd::kToolNotation, kToolNotation, "Notation\nNotation", "1"},
};

QIcon Glyph(const char* glyph) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString::fromUtf8(glyph));
    return QIcon(pixmap);
}

// Returns a fresh string, so callers can replace the %s in it without changing the stored text.
QString Tr(int id) { return QString::fromLatin1(Text(id)); }

}  // namespace

CColorPicker::CColorPicker(QWidget* parent, CDesktopControl& frame) : QLabel(parent), frame_(frame) {
    setPixmap(Bitmap(1070));
    setCursor(Qt::PointingHandCursor);
}

// The label's coordinates serve directly as image coordinates, so the pixmap has to stay unscaled
// at the label's top left corner for the colour to match the point clicked.
void CColorPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The pixel of the palette as shown under the point.
    const QImage shown = pixmap().toImage();
    const QPoint at = event->position().toPoint();
    if (!shown.rect().contains(at)) return;
    // The mask drops the alpha byte that QImage::pixel adds: 0xFF204080 becomes 0x204080.
    frame_.Overlay().SelectColor(shown.pixel(at) & 0xFFFFFF);
}

CTransparencyTools::CTransparencyTools(CDesktopControl& frame)
    : QMainWindow(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint |
                               Qt::WindowTitleHint),
      frame_(frame) {
    setWindowTitle(Tr(str::kTransparencyToolsTitle));
    QMenu* options = menuBar()->addMenu("&Options");
    QAction* font = options->addAction("&Font...");
    connect(font, &QAction::triggered, this, [this] { OnCommand(cmd::kFont); });
    options->addSeparator();
    QAction* dir = options->addAction("&Set Snapshot Dir");
    connect(dir, &QAction::triggered, this, [this] { OnCommand(cmd::kSetSnapshotDir); });
    options->addSeparator();
    thickness_ = options->addMenu(Tr(32820));
    thicknessGroup_ = new QActionGroup(this);
    // The ids from kThickness3 to kThickness24 must stay consecutive, and each one is also the
    // number of its bitmap. The initial check on 6 is only a mark: setChecked does not emit
    // triggered, so the overlay's pen is not touched here.
    for (int command = cmd::kThickness3; command <= cmd::kThickness24; ++command) {
        QAction* a = thickness_->addAction(QIcon(Bitmap(command)), QString());
        a->setData(command);
        a->setCheckable(true);
        a->setChecked(command == cmd::kThickness6);
        thicknessGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, command] { OnCommand(command); });
    }
    thickness_->setStyleSheet("QMenu { icon-size: 60px; }");

    auto* client = new QWidget(this);
    client->setFixedSize(209, 54);
    toolbar_ = new QToolBar(client);
    toolbar_->setIconSize(QSize(14, 14));
    toolbar_->setStyleSheet("QToolBar { spacing: 0px; padding: 0px; } QToolButton { padding: 1px; }");
    tools_ = new QActionGroup(this);
    tools_->setExclusive(true);
    for (const ToolButton& t : kToolButtons) {
        const QStringList parts = QString::fromLatin1(t.text).split('\n');
        QAction* a = toolbar_->addAction(Glyph(t.glyph), parts.last());
        a->setStatusTip(parts.first());
        a->setCheckable(true);
        a->setData(t.command);
        tools_->addAction(a);
        toolActions_[t.command] = a;
        connect(a, &QAction::triggered, this, [this, command = t.command] { OnCommand(command); });
    }
    // Checking an action in code emits no triggered signal, so the frame gets no command while
    // this window is still being built.
    toolActions_[cmd::kToolCursor]->setChecked(true);
    toolbar_->addSeparator();
    // Neither checkable nor part of the tools_ group, so taking a snapshot leaves the selected
    // tool as it is.
    QAction* snap = toolbar_->addAction(Glyph("\u25C9"), "Snapshot");
    snap->setData(cmd::kToolsSnapshot);
    connect(snap, &QAction::triggered, this, [this] { OnCommand(cmd::kToolsSnapshot); });
    toolbar_->setGeometry(0, 0, 209, 26);

    display_ = new BitmapButton(client, cmd::kDisplayTransparency, 1055, 1058);
    display_->move(6, 28);
    display_->setToolTip("Display Transparency");
    connect(display_, &QAbstractButton::clicked, this, [this] { OnCommand(cmd::kDisplayTransparency); });
    picker_ = new CColorPicker(client, frame_);
    picker_->setGeometry(31, 31, 119, 15);
    indicatorLabel_ = new QLabel(client);
    indicatorLabel_->setGeometry(155, 29, 19, 19);
    ShowIndicator(1075);
    erase_ = new BitmapButton(client, cmd::kEraseAll, 1054, 1059);
    erase_->move(182, 28);
    erase_->setToolTip("Erase All");
    connect(erase_, &QAbstractButton::clicked, this, [this] { OnCommand(cmd::kEraseAll); });
    setCentralWidget(client);
    // ShowBalloon uses this object without a null check, so it has to exist before a command can
    // run.
    balloon_ = std::make_unique<CBalloonTip>(QPoint(0, 0));
    balloon_->Show(0, 0, "test");
    balloon_->Hide();
    adjustSize();
    // Asking for the id makes Qt create the native window now instead of at the first show, so it
    // exists when SetWindowClass runs.
    winId();
    SetWindowClass(this, "Viewportkit.Tools");
}

// Marks the button without running its command. The exclusive group unchecks the previous tool,
// and an id that has no tool button is ignored.
void CTransparencyTools::CheckTool(int command) {
    if (QAction* a = ToolAction(command)) a->setChecked(true);
}

// Answers a command id, not a tool number; 0 means no button is checked.
int CTransparencyTools::CheckedTool() const {
    QAction* a = tools_->checkedAction();
    return a ? a->data().toInt() : 0;
}

QAction* CTransparencyTools::ToolAction(int command) const {
    const auto at = toolActions_.find(command);
    return at == toolActions_.end() ? nullptr : at->second;
}

void CTransparencyTools::ShowIndicator(int bitmap) {
    indicator_ = bitmap;
    indicatorLabel_->setPixmap(Bitmap(bitmap));
}

// The tooltip names what the next click will do, so it reads "Hide" while the transparency is
// shown.
void CTransparencyTools::SetTransparencyShown(bool shown) {
    display_->SetFaces(shown ? 1056 : 1055, 1058);
    display_->setToolTip(shown ? "Hide Transparency" : "Display Transparency");
}

int CTransparencyTools::Thickness() const { return frame_.Overlay().Pen().thickness; }

// Tool commands are found in the table first and the rest go to the switch; an unknown id does
// nothing.
void CTransparencyTools::OnCommand(int command) {
    for (const ToolButton& t : kToolButtons) {
        if (t.command != command) continue;
        CheckTool(command);
        if (t.tool == kToolNone) {
            frame_.LeaveDrawingMode();
        } else {
            // The tool is set before drawing mode is entered, so the mode starts with the new
            // tool. The cursor branch above leaves this field alone.
            frame_.Overlay().Pen().tool = t.tool;
            frame_.EnterDrawingMode();
        }
        return;
    }
    switch (command) {
        case cmd::kDisplayTransparency:
            frame_.ToggleTransparency();
            return;
        case cmd::kEraseAll:
            frame_.EraseAll();
            return;
        case cmd::kThickness3:
        case cmd::kThickness6:
        case cmd::kThickness12:
        case cmd::kThickness24: {
            const int widths[] = {3, 6, 12, 24};
            // The offset from kThickness3 is the index, so the widths must keep the order of the
            // ids: kThickness12 is at offset 2 and gives 12.
            frame_.Overlay().SetThickness(widths[command - cmd::kThickness3]);
            for (QAction* a : thicknessGroup_->actions())
                if (a->data().toInt() == command) a->setChecked(true);
            return;
        }
        case cmd::kFont: {
            bool ok = false;
            QFontDialog dialog(frame_.Overlay().DrawingFont(), this);
            dialog.setOption(QFontDialog::ScalableFonts);
            dialog.setOption(QFontDialog::DontUseNativeDialog);
            if (dialog.exec() == QDialog::Accepted) {
                QFont chosen = dialog.selectedFont();
                // Without antialiasing the letters' edges are not blended into in-between colours.
                chosen.setStyleStrategy(QFont::NoAntialias);
                frame_.Overlay().SetDrawingFont(chosen);
                ok = true;
            }
            (void)ok;
            return;
        }
        case cmd::kToolsSnapshot:
            TakeSnapshot(this, false);
            return;
        case cmd::kSetSnapshotDir: {
            const bool chosen = ChooseDirectory(this);
            // Cancelling keeps an earlier folder, and the balloon then shows that one; the "none"
            // text appears only after a cancel with nothing stored.
            const QString text = chosen || !directory_.isEmpty()
                                     ? Tr(str::kCurrentSnapshotDir).replace("%s", directory_)
                                     : Tr(str::kNoSnapshotDir);
            ShowBalloon(this, text);
            return;
        }
        default:
            return;
    }
}

// Returns false only when the folder dialog is cancelled or yields nothing. A folder that can't be
// written leads to the question: Yes settles on the documents folder, any other answer opens a new
// folder dialog.
bool CTransparencyTools::ChooseDirectory(QWidget* requester) {
    for (;;) {
        QFileDialog dialog(requester, Tr(str::kSelectDirectory));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (!directory_.isEmpty()) dialog.setDirectory(directory_);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        const QString folder = dialog.selectedFiles().first();
        // Tested before directory_ is assigned, so a refused folder does not replace the one
        // already stored.
        if (plugin::FolderWritable(std::filesystem::path(folder.toStdString()))) {
            if (!folder.isEmpty()) directory_ = folder;
            return true;
        }
        QMessageBox box(QMessageBox::Warning, Tr(str::kBrowseForFolder), Tr(str::kNoPermission),
                        QMessageBox::Yes | QMessageBox::No, requester);
        box.setTextFormat(Qt::PlainText);
        if (box.exec() == QMessageBox::Yes) {
            const QString documents =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (!documents.isEmpty()) directory_ = documents;
            return true;
        }
    }
}

// Anchored near the lower left of the requesting window: a frame at (100, 100) of 200 by 120 has
// its bottom at 219, so the balloon is shown at (110, 214).
void CTransparencyTools::ShowBalloon(QWidget* at, const QString& text) {
    const QRect r = at->frameGeometry();
    balloon_->Show(r.left() + 10, r.bottom() - 5, text, kBalloonMs);
}

// The dialogs and the pause below run nested event loops, in which a second request can arrive;
// busy_ makes that one return at once. Each later way out must clear the flag, or no further
// snapshot could be taken.
void CTransparencyTools::TakeSnapshot(QWidget* requester, bool fromBar) {
    if (busy_) return;
    busy_ = true;
    if (directory_.isEmpty()) {
        if (!ChooseDirectory(requester)) {
            ShowBalloon(requester, Tr(str::kFileNotSaved));
            busy_ = false;
            return;
        }
        if (fromBar) {
            // A nested loop rather than a sleep, so the closing of the dialog and the repaints
            // under it are handled before the screen is captured.
            QEventLoop pause;
            QTimer::singleShot(kAfterChoiceMs, &pause, &QEventLoop::quit);
            pause.exec();
        }
    }
    Snapshot(requester);
    busy_ = false;
}

void CTransparencyTools::Snapshot(QWidget* requester) {
    const std::string name = plugin::SnapshotName(plugin::SnapshotClockMs(), "Screen");
    // The overlay's rectangle is shifted by the frame's origin to give the area on the screen.
    const QRect area = frame_.Overlay().Rect().translated(frame_.Origin());
    const auto bytes = CaptureBmp(area, frame_.BitsPerPixel());
    std::optional<std::filesystem::path> written;
    // An empty capture skips the write and leaves written unset, so a failed capture and a failed
    // write end in the same message.
    if (!bytes.empty())
        written = plugin::WriteSnapshot(std::filesystem::path(directory_.toStdString()), name, bytes);
    if (!written) {
        ShowBalloon(requester, Tr(str::kSnapshotFailed));
        return;
    }
    // The directory and the name as written, with one separator between them.
    QString path = directory_;
    if (!path.endsWith('/')) path += '/';
    // Taken from the path actually written, because the name can differ from the one asked for: a
    // second snapshot in the same millisecond gets " (2)" before its extension.
    path += QString::fromStdString(written->filename().string());
    ShowBalloon(requester, Tr(str::kFileSaved).replace("%s", path));
}

// The close is refused and passed to the frame as its own menu command, so the frame decides what
// happens to the window and Qt does not close it here.
void CTransparencyTools::closeEvent(QCloseEvent* event) {
    event->ignore();
    frame_.OnCommand(cmd::kTransparencyTools);
}

}  // namespace viewportkit
