/*
 * Lends the console's voice-bar widgets to the mixer panels and turns the user's clicks and slider
 * moves into dialog messages or panel calls. The widgets arrive in a record, stay in controls_
 * while held, and reach the panels only with the panels' mutex locked. LetGo undoes the loan, both
 * on a zero record and on destruction. The mute, scroll and microphone calls do nothing while no
 * controls are held.
 */
#include "plugins/media/videoconf/video_console_audio.h"

#include <mutex>

#include "platform/qt/widget_window.h"
#include "plugins/media/audio/mixer_wnd.h"
#include "plugins/media/videoconf/video_conf_dlg.h"
#include "plugins/media/videoconf/video_ctrl.h"
#include "plugins/media/videoconf/video_messages_ui.h"

namespace videoconf {

namespace {
// The slider's line size, whatever the control's range.
constexpr int kSliderLineSize = 250;
}  // namespace

// Both callers hold the panels' mutex. The steps scale with the panel's maximum: 65535 gives a
// tick every 6553 and a page of 13107, while the line step stays 250.
void VideoConsoleAudio::Attach(audio::CMixerWnd& panel, QProgressBar* meter, QSlider* slider) {
    // The range and the position follow the panel's control; the steps are set here.
    panel.UseOutsideWidgets(meter, slider);
    if (!slider) return;
    const long maximum = panel.VolumeMaximumValue();
    slider->setTickInterval(static_cast<int>(maximum / 10));
    slider->setSingleStep(kSliderLineSize);
    slider->setPageStep(static_cast<int>(maximum / 5));
}

platform::LRESULT VideoConsoleAudio::OnVoiceCommand(platform::WPARAM record) {
    if (record == 0) {
        // The widgets are released before the stop is posted, so the panels have let go of them
        // whenever the dialog gets to it.
        LetGo();
        const std::uint32_t handOvers = controller_ ? controller_->HandOvers() : 0;
        platform::PostMessage(dialog_, UM_AUDIO_STOP, handOvers, 0);
        return 0;
    }
    // Audio starts before the record is read; when it cannot start, the console gets 0 and no
    // control has been taken.
    if (!controller_ || !controller_->StartAudio()) return 0;
    controls_.Take(reinterpret_cast<const std::intptr_t*>(record));
    {
        CQxVideoCtrl::MixerPanels& panels = controller_->Panels();
        std::lock_guard lock(panels.mutex);
        if (panels.speakers) Attach(*panels.speakers, controls_.speakerMeter, controls_.speakerSlider);
        if (panels.microphone) {
            Attach(*panels.microphone, controls_.micMeter, controls_.micSlider);
            // A source the mixer does not name disables the wave control but hides the line-in
            // control.
            if (controls_.wave && panels.microphone->WaveSourceName().empty())
                controls_.wave->setEnabled(false);
            if (controls_.lineIn && panels.microphone->LineInSourceName().empty())
                controls_.lineIn->hide();
        }
    }
    controller_->EnableAudio();
    platform::PostMessage(dialog_, UM_AUDIO_HANDED_OVER, 0, 0);
    return 1;
}

void VideoConsoleAudio::LetGo() {
    if (controller_) {
        CQxVideoCtrl::MixerPanels& panels = controller_->Panels();
        std::lock_guard lock(panels.mutex);
        if (panels.speakers) panels.speakers->ReleaseOutsideControls();
        if (panels.microphone) panels.microphone->ReleaseOutsideControls();
    }
    controls_.Release();
}

void VideoConsoleAudio::ShowMicrophone(VideoConfView::Microphone state, platform::LPARAM sources) {
    if (!controls_.Held() || !controller_) return;
    // Any state other than kOn is shown the same way, whatever sources says.
    if (state != VideoConfView::Microphone::kOn) {
        controls_.ShowMicrophone(false, false, false);
        return;
    }
    const bool wave = (sources & kMicrophoneHasWave) != 0;
    const bool lineIn = (sources & kMicrophoneHasLineIn) != 0;
    {
        // The recorder made after the hand-over takes the held controls.
        CQxVideoCtrl::MixerPanels& panels = controller_->Panels();
        std::lock_guard lock(panels.mutex);
        if (panels.microphone) Attach(*panels.microphone, controls_.micMeter, controls_.micSlider);
    }
    if (controls_.micMute) controls_.micMute->setChecked(false);
    controls_.ShowMicrophone(true, wave, lineIn);
    // Brings back a line-in control that the hand-over hid: sources 2 means line-in without wave,
    // 3 means both.
    if (controls_.lineIn) controls_.lineIn->setVisible(lineIn);
}

void VideoConsoleAudio::OnMuteCommand(int command) {
    // Any command other than the speaker's counts as the microphone's.
    QAbstractButton* box =
        command == kCommandSpeakerMute ? controls_.speakerMute.data() : controls_.micMute.data();
    if (!controls_.Held() || !box) return;
    const std::uint32_t message =
        command == kCommandSpeakerMute ? UM_SET_SPEAKER_MUTE : UM_SET_MICROPHONE_MUTE;
    platform::PostMessage(dialog_, message, box->isChecked() ? 1 : 0, 0);
}

void VideoConsoleAudio::OnScroll(platform::LPARAM slider) {
    if (!controls_.Held() || !controller_) return;
    // lParam carries the slider's window handle; only a widget that is one of the two held sliders
    // moves a level, and the position is read from the slider itself.
    QWidget* widget = platform::qt::WidgetFromHandle(
        platform::WindowHandleFromPointer(reinterpret_cast<void*>(slider)));
    if (!widget) return;
    CQxVideoCtrl::MixerPanels& panels = controller_->Panels();
    std::lock_guard lock(panels.mutex);
    if (widget == controls_.speakerSlider && panels.speakers) {
        panels.speakers->OnSliderMoved(controls_.speakerSlider->value());
    } else if (widget == controls_.micSlider && panels.microphone) {
        panels.microphone->OnSliderMoved(controls_.micSlider->value());
    }
}

}  // namespace videoconf
