/*
 * Builds and runs the small voice chat dialog, a 279 x 65 Qt widget that is reached through a
 * window handle and numbered messages. Create makes the dialog on the GUI thread, Attach gives it
 * the audio window, Place shows it and Destroy deletes it, each waiting a bounded time for the GUI
 * thread. Clicks and talk requests end in OnCommand or Handle, which post them to the audio
 * window; the microphone half changes when the talk-started or talk-stopped message arrives. While
 * a console has lent its own controls, the dialog stays hidden and those controls take the place
 * of its boxes and meters. The volume panels are shared under a mutex.
 */
#include "plugins/media/voicechat/voice_chat_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "plugins/media/audio/console_controls.h"
#include "plugins/media/voicechat/dlg_thread.h"
#include "plugins/media/voicechat/voice_messages_ui.h"

namespace voicechat {

namespace {

// Longest wait, in milliseconds, for the GUI thread to run a piece of work, so that a busy GUI
// thread cannot hold its caller for good.
constexpr unsigned kGuiCallBoundMs = 5000;
constexpr int kClientWidth = 279;
constexpr int kClientHeight = 65;
constexpr const char* kCaption = "Voice Chat";

// Template positions in dialog units converted with base units of 6 x 13.
QRect FromDialogUnits(int x, int y, int w, int h) {
    // Integer division drops the fraction: the microphone's mute box at (152, 7, 30, 9) becomes
    // (228, 11, 45, 14), since 7 * 13 / 8 = 11 and 9 * 13 / 8 = 14.
    return QRect(x * 6 / 4, y * 13 / 8, w * 6 / 4, h * 13 / 8);
}

// Our own artwork: a speaker (icon 137), a microphone (icon 136) and the dialog's icon (145).
QPixmap SpeakerPicture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0x40, 0x40, 0x40));
    QPainterPath body;
    body.moveTo(4, 12);
    body.lineTo(10, 12);
    body.lineTo(18, 5);
    body.lineTo(18, 27);
    body.lineTo(10, 20);
    body.lineTo(4, 20);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x00, 0x60, 0xc0), 2));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so both
    // sound waves run from 50 degrees below the horizontal to 50 above, opening to the right.
    p.drawArc(QRectF(14, 10, 10, 12), -50 * 16, 100 * 16);
    p.drawArc(QRectF(12, 6, 18, 20), -50 * 16, 100 * 16);
    return pixmap;
}

QPixmap MicrophonePicture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0x50, 0x50, 0x50));
    p.drawRoundedRect(QRectF(11, 3, 10, 17), 5, 5);
    p.setBrush(Qt::NoBrush);
    // Starts at nine o'clock and sweeps 180 degrees through the bottom: the cradle under the
    // capsule.
    p.drawArc(QRectF(7, 9, 18, 15), 180 * 16, 180 * 16);
    p.drawLine(QPointF(16, 24), QPointF(16, 28));
    p.drawLine(QPointF(11, 28.5), QPointF(21, 28.5));
    return pixmap;
}

// Bitmap 140: the microphone crossed out, on the dialog's background.
QPixmap MicrophoneDisabledPicture(const QColor& background) {
    // The size matches the label that shows it, at x = 140: 140 + 139 reaches the client width of
    // 279. The fill must be opaque, because this picture also covers what paintEvent draws under
    // the right half.
    QPixmap pixmap(139, 50);
    pixmap.fill(background);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(54, 9, MicrophonePicture());
    p.setPen(QPen(QColor(0xc0, 0x00, 0x00), 3));
    p.drawLine(QPointF(52, 40), QPointF(88, 8));
    return pixmap;
}

QIcon DialogIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The speaker's body begins at x = 4, so the shift by -4 puts it at the left edge; the
    // microphone is drawn later and lies on top where the two overlap.
    p.drawPixmap(-4, 0, SpeakerPicture());
    p.drawPixmap(10, 0, MicrophonePicture());
    return QIcon(pixmap);
}

// Lives on the GUI thread, which is why its own fields need no lock; the panels behind panels_ do,
// as they are shared.
class VoiceChatDialog final : public QDialog {
  public:
    VoiceChatDialog(bool closeAllowed, std::shared_ptr<PanelAccess> panels)
        : QDialog(nullptr), closeAllowed_(closeAllowed), panels_(std::move(panels)) {
        // CustomizeWindowHint turns off Qt's default title bar buttons, so the close button
        // appears just when it is added below.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
        if (closeAllowed_) flags |= Qt::WindowCloseButtonHint;
        setWindowFlags(flags);
        setWindowTitle(kCaption);
        setWindowIcon(DialogIcon());
        QFont font("Sans Serif");
        // A size in pixels keeps the text in step with the fixed pixel geometry, whatever the
        // screen's resolution.
        font.setPixelSize(11);
        setFont(font);
        setFixedSize(kClientWidth, kClientHeight);
        // Boxes and buttons keep their text close, so that each fits the template's width.
        setStyleSheet("QCheckBox, QRadioButton { spacing: 2px; }");

        speakerIcon_ = new QLabel(this);
        speakerIcon_->setPixmap(SpeakerPicture());
        speakerIcon_->setGeometry(5, 5, 32, 32);
        speakerMute_ = new QCheckBox("Mute", this);
        speakerMute_->setGeometry(91, 11, 45, 15);
        micIcon_ = new QLabel(this);
        micIcon_->setPixmap(MicrophonePicture());
        micIcon_->setGeometry(FromDialogUnits(96, 4, 0, 0).topLeft().x(),
                              FromDialogUnits(96, 4, 0, 0).topLeft().y(), 32, 32);
        micIcon_->hide();
        micMute_ = new QCheckBox("Mute", this);
        micMute_->setGeometry(FromDialogUnits(152, 7, 30, 9));
        micMute_->hide();
        sourceMic_ = new QRadioButton("Mic", this);
        sourceMic_->setGeometry(FromDialogUnits(152, 19, 27, 10));
        sourceWave_ = new QRadioButton("Wave", this);
        sourceWave_->setGeometry(FromDialogUnits(150, 29, 35, 10));
        sourceLineIn_ = new QRadioButton("Line-in", this);
        sourceLineIn_->setGeometry(FromDialogUnits(152, 39, 33, 10));
        sourceLabel_ = new QLabel("Audio Source:", this);
        sourceLabel_->setGeometry(FromDialogUnits(78, 35, 46, 8));
        for (QWidget* w : {static_cast<QWidget*>(sourceMic_), static_cast<QWidget*>(sourceWave_),
                           static_cast<QWidget*>(sourceLineIn_), static_cast<QWidget*>(sourceLabel_)})
            w->hide();

        // Created after its siblings, so Qt stacks it above them. While shown it hides the
        // right-hand wedge and the right end of the horizontal groove; OnTalkStarted hides it to
        // uncover them.
        micDisabled_ = new QLabel(this);
        micDisabled_->setPixmap(MicrophoneDisabledPicture(palette().color(QPalette::Window)));
        micDisabled_->setGeometry(140, 0, 139, 50);
        micDisabled_->show();

        // The signal is clicked and not toggled: clicked comes from the user, after the check
        // state has changed, so the setChecked calls in OnTalkStarted send no command.
        connect(speakerMute_, &QCheckBox::clicked, this, [this] { OnCommand(kCommandSpeakerMute); });
        connect(micMute_, &QCheckBox::clicked, this, [this] { OnCommand(kCommandMicrophoneMute); });
        connect(sourceMic_, &QRadioButton::clicked, this, [this] { OnCommand(kCommandSourceMic); });
        connect(sourceWave_, &QRadioButton::clicked, this, [this] { OnCommand(kCommandSourceWave); });
        connect(sourceLineIn_, &QRadioButton::clicked, this,
                [this] { OnCommand(kCommandSourceLineIn); });
    }

    void SetAudioWindow(platform::WindowHandle audio) { audio_ = audio; }
    // The console holds the controls: the dialog stays hidden.
    bool Embedded() const { return console_.Held(); }

    // Entered through the handler that Create binds to the window. An unknown message answers 0,
    // as do those that have no result to give.
    platform::LRESULT Handle(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
        switch (message) {
            case UM_TALK_START:
            case UM_TALK_STOP:
                // Just passes the request on. The controls stay as they are until UM_TALK_STARTED
                // or UM_TALK_STOPPED reports what came of it.
                ToAudio(message, 0, 0);
                return 0;
            case WM_COMMAND:
                // The command's number is in the low 16 bits, as with a Windows WM_COMMAND; the
                // high bits are dropped.
                OnCommand(static_cast<int>(wParam & 0xFFFF));
                return 0;
            case WM_VSCROLL:
                return 0;  // the panels' sliders set their volumes themselves
            case UM_VOICE_COMMAND:
                // A non-zero wParam is the address of the console's record, which must stay valid
                // while this call runs; zero takes the controls back. The answer is 1 for the
                // first and 0 for the second.
                return wParam != 0 ? Embed(reinterpret_cast<const std::intptr_t*>(wParam)) : Unembed();
            case UM_TALK_STARTED:
                OnTalkStarted(wParam != 0, lParam);
                return 0;
            case UM_TALK_STOPPED:
                OnTalkStopped();
                return 0;
            case UM_DEVICES_RELEASED:
                // Hiding keeps the object and its handle alive; deletion is left to Destroy.
                hide();
                return 0;
            default:
                return 0;
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width(), h = height();
        // With the fixed size of 279 x 65, m = 139 and b = 13 * 4 - 6 = 46, so the vertical groove
        // is at x = 136 and 137 and the horizontal one at y = 46 and 47. Grey beside white gives
        // the sunken look.
        const int m = w / 2, b = (h / 5) * 4 - 6;
        const QPen grey(QColor(0x80, 0x80, 0x80)), white(QColor(0xff, 0xff, 0xff));
        p.setPen(grey);
        p.drawLine(m - 3, 0, m - 3, b);
        p.drawLine(0, b, w, b);
        p.setPen(white);
        p.drawLine(m - 2, 0, m - 2, b + 1);
        p.drawLine(0, b + 1, w, b + 1);
        // One wedge per half, at x = 27 and x = 164: 55 wide, rising from y = 42 to y = 34 on the
        // right.
        for (int x0 : {27, m + 25}) {
            p.setPen(grey);
            p.drawLine(x0, 42, x0 + 55, 42);
            p.drawLine(x0 + 55, 42, x0 + 55, 34);
            p.setPen(white);
            p.drawLine(x0, 42, x0 + 54, 34);
        }
    }
    // QDialog calls this for Escape, so that key takes the same path as Cancel and the audio
    // window hears of it.
    void reject() override { OnCommand(kCommandCancel); }
    void closeEvent(QCloseEvent* event) override {
        // Qt must not close the dialog by itself: the Cancel command hides it and tells the audio
        // window.
        event->ignore();
        if (closeAllowed_) OnCommand(kCommandCancel);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // OK: ignored
        QDialog::keyPressEvent(event);
    }

  private:
    void ToAudio(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
        // Posted, not sent, so the GUI thread does not wait for the audio side. Before Attach has
        // set audio_, messages are dropped.
        if (audio_ != platform::WindowHandle{}) platform::PostMessage(audio_, message, wParam, lParam);
    }

    // Shared by the dialog's own buttons and by WM_COMMAND from outside.
    void OnCommand(int command) {
        switch (command) {
            case kCommandCancel:
                hide();
                ToAudio(WM_COMMAND, kCommandCancel, 0);
                return;
            case kCommandSpeakerMute: {
                // Whichever box the user can see decides. The state sent is the box's present one,
                // 1 for checked, and without a box nothing is sent.
                QAbstractButton* box = console_.Held() ? console_.speakerMute.data() : speakerMute_;
                if (box) ToAudio(UM_SET_SPEAKER_MUTE, box->isChecked() ? 1 : 0, 0);
                return;
            }
            case kCommandMicrophoneMute: {
                QAbstractButton* box = console_.Held() ? console_.micMute.data() : micMute_;
                if (box) ToAudio(UM_SET_MICROPHONE_MUTE, box->isChecked() ? 1 : 0, 0);
                return;
            }
            case kCommandSourceMic:
            case kCommandSourceWave:
            case kCommandSourceLineIn: {
                // Held over both the null test and the call, so a thread that changes the pointer
                // under this mutex cannot do so in between. As the GUI thread waits here, no
                // thread should hold this mutex while it waits for the GUI thread.
                std::lock_guard lock(panels_->mutex);
                if (panels_->microphone) panels_->microphone->SelectSourceOfCommand(command);
                return;
            }
            default:
                return;  // OK among them
        }
    }

    // The console hands over its voice-bar controls.
    platform::LRESULT Embed(const std::intptr_t* record) {
        hide();
        // Must come before the panels are switched over, since they are given the widgets that
        // console_ takes from the record.
        console_.Take(record);
        std::lock_guard lock(panels_->mutex);
        if (panels_->microphone)
            panels_->microphone->UseOutsideWidgets(console_.micMeter, console_.micSlider);
        if (panels_->speakers)
            panels_->speakers->UseOutsideWidgets(console_.speakerMeter, console_.speakerSlider);
        return 1;
    }

    // The console takes its controls back (its bar is going): they are never touched again.
    platform::LRESULT Unembed() {
        {
            // The panels let go first and console_ last, the reverse of Embed, so no panel still
            // uses an outside widget once console_ has given it up. The inner block frees the
            // mutex before that.
            std::lock_guard lock(panels_->mutex);
            if (panels_->microphone) panels_->microphone->ReleaseOutsideControls();
            if (panels_->speakers) panels_->speakers->ReleaseOutsideControls();
        }
        console_.Release();
        return 0;
    }

    // Looked up afresh on each call, so no pointer is kept to a panel that may be gone. Both
    // halves can hold a child of this name; the one at x = 139 or beyond is the microphone's. Null
    // means there is none, and callers check for it.
    QWidget* MicrophonePanel() {
        for (QWidget* child : findChildren<QWidget*>("Mixer Wnd", Qt::FindDirectChildrenOnly))
            if (child->x() >= width() / 2) return child;
        return nullptr;
    }

    // capturing says whether the microphone is in use; if it is not, the right half goes back to
    // the crossed-out picture. sources is a set of bits naming the further inputs on offer.
    void OnTalkStarted(bool capturing, platform::LPARAM sources) {
        const bool wave = (sources & kHasWave) != 0, lineIn = (sources & kHasLineIn) != 0;
        if (console_.Held()) {
            if (capturing) {
                // Embed skips a microphone panel that is null at that time, so one that has come
                // since is given the console's widgets here.
                std::lock_guard lock(panels_->mutex);
                if (panels_->microphone)
                    panels_->microphone->UseOutsideWidgets(console_.micMeter, console_.micSlider);
            }
            console_.ShowMicrophone(capturing, wave, lineIn);
            return;
        }
        if (!capturing) {
            HideMicrophone();
            return;
        }
        micMute_->move(230, 11);
        micIcon_->move(140, 5);
        micDisabled_->hide();
        // With the microphone as the one source there is nothing to choose, and the row stays
        // hidden.
        if (wave || lineIn) {
            // The row below the panels: each as wide as the next one's start allows and as high
            // as the client area leaves.
            sourceLabel_->setGeometry(10, 52, 88, 13);
            sourceLabel_->show();
            // The numbers fill the space exactly: 100 + 58 ends before 160, 160 + 58 before 220,
            // 220 + 59 is the client width of 279, and 51 + 14 its height of 65.
            sourceMic_->setGeometry(100, 51, 58, 14);
            sourceMic_->setChecked(true);
            sourceMic_->show();
            sourceWave_->setGeometry(160, 51, 58, 14);
            sourceWave_->setVisible(wave);
            sourceLineIn_->setGeometry(220, 51, 59, 14);
            sourceLineIn_->setVisible(lineIn);
        }
        // Each talk begins with the box unchecked, whatever the last one left.
        micMute_->setChecked(false);
        micMute_->show();
        micIcon_->show();
        if (QWidget* panel = MicrophonePanel()) panel->show();
        // A dialog that is hidden stays so: a talk start brings a visible one to the front but
        // does not open it.
        if (isVisible()) {
            raise();
            activateWindow();
        }
    }

    // Undoes the standalone part of OnTalkStarted. It may run when the controls are already
    // hidden, as hiding twice does no harm.
    void HideMicrophone() {
        for (QWidget* w : {static_cast<QWidget*>(sourceMic_), static_cast<QWidget*>(sourceWave_),
                           static_cast<QWidget*>(sourceLineIn_), static_cast<QWidget*>(sourceLabel_),
                           static_cast<QWidget*>(micMute_), static_cast<QWidget*>(micIcon_)})
            w->hide();
        if (QWidget* panel = MicrophonePanel()) panel->hide();
        micDisabled_->show();
    }

    void OnTalkStopped() {
        if (console_.Held()) {
            console_.ShowMicrophone(false, false, false);
        } else {
            HideMicrophone();
        }
    }

    const bool closeAllowed_;
    // Shared ownership keeps the mutex and the panel pointers alive for as long as the dialog
    // exists.
    std::shared_ptr<PanelAccess> panels_;
    // Empty until Attach; set and read on the GUI thread.
    platform::WindowHandle audio_{};
    audio::ConsoleVoiceControls console_;
    QLabel* speakerIcon_ = nullptr;
    QCheckBox* speakerMute_ = nullptr;
    QLabel* micIcon_ = nullptr;
    QCheckBox* micMute_ = nullptr;
    QRadioButton* sourceMic_ = nullptr;
    QRadioButton* sourceWave_ = nullptr;
    QRadioButton* sourceLineIn_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    QLabel* micDisabled_ = nullptr;
};

// Gives null for a widget of another class, so callers test the result. To be called on the GUI
// thread, where the dialog lives and is deleted.
VoiceChatDialog* DialogOf(platform::WindowHandle window) {
    return dynamic_cast<VoiceChatDialog*>(platform::qt::WidgetFromHandle(window));
}

}  // namespace

platform::WindowHandle CVoiceChatDlg::Create(Setup setup) {
    if (!platform::qt::GuiExecutor()) return {};
    // Held by shared_ptr, and setup captured by copy, because the wait below is bounded: work that
    // runs after Create has returned still writes to live memory.
    auto made = std::make_shared<platform::WindowHandle>();
    auto work = [made, setup] {
        auto* dialog = new VoiceChatDialog(setup.closeAllowed, setup.panels);
        // Turns null when the dialog is deleted, so a message that arrives later answers 0 instead
        // of reaching a dead object.
        QPointer<VoiceChatDialog> guard(dialog);
        *made = platform::qt::BindWidget(
            dialog, [guard](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
                            platform::LPARAM lParam) -> platform::LRESULT {
                if (!guard) return 0;
                return guard->Handle(message, wParam, lParam);
            });
        // Without a handle nobody could reach or destroy the dialog, so it is deleted at once.
        if (*made == platform::WindowHandle{}) delete dialog;
    };
    // An empty handle stands for failure, as it does with no GUI executor. Attach, Place and
    // Destroy take such a handle and do nothing.
    if (platform::qt::RunOnGuiThread(work, kGuiCallBoundMs) != platform::qt::GuiCallStatus::Done)
        return {};
    return *made;
}

void CVoiceChatDlg::Attach(platform::WindowHandle dialog, platform::WindowHandle audio) {
    if (dialog == platform::WindowHandle{}) return;
    // Done on the GUI thread so that audio_ does not change while a click is being handled.
    platform::qt::RunOnGuiThread(
        [dialog, audio] {
            if (VoiceChatDialog* d = DialogOf(dialog)) d->SetAudioWindow(audio);
        },
        kGuiCallBoundMs);
}

void CVoiceChatDlg::Place(platform::WindowHandle dialog, int x, int y, bool appendPlus) {
    if (dialog == platform::WindowHandle{}) return;
    platform::qt::RunOnGuiThread(
        [dialog, x, y, appendPlus] {
            VoiceChatDialog* d = DialogOf(dialog);
            if (!d) return;
            // The test for '+' makes repeated calls harmless: "Voice Chat" becomes "Voice Chat+"
            // once and stays so.
            if (appendPlus && !d->windowTitle().contains('+')) d->setWindowTitle(d->windowTitle() + "+");
            d->move(x, y);
            // The title and position are set even while the console holds the controls; just the
            // showing is left out.
            if (d->Embedded()) return;
            d->show();
            d->raise();
            d->activateWindow();
        },
        kGuiCallBoundMs);
}

void CVoiceChatDlg::Destroy(platform::WindowHandle dialog) {
    if (dialog == platform::WindowHandle{}) return;
    // Deleting null is allowed, so a handle that DialogOf does not resolve is no special case. The
    // child widgets go with the dialog.
    platform::qt::RunOnGuiThread([dialog] { delete DialogOf(dialog); }, kGuiCallBoundMs);
}

}  // namespace voicechat
