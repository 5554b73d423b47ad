/*
 * Takes widget and icon pointers out of the console's record and drives the talk icon and the
 * microphone controls through them. Take fills the members and marks them held; the Show methods
 * then check each widget before use, as an entry may have been null, of another class or deleted
 * since.
 */
#include "plugins/media/audio/console_controls.h"

namespace audio {

void ConsoleVoiceControls::Take(const std::intptr_t* record) {
    Release();
    if (!record) return;
    auto widget = [record](int entry) { return reinterpret_cast<QWidget*>(record[entry]); };
    talkIcon = qobject_cast<QLabel*>(widget(kTalkIcon));
    speakerMeter = qobject_cast<QProgressBar*>(widget(kSpeakerMeter));
    micMeter = qobject_cast<QProgressBar*>(widget(kMicMeter));
    speakerSlider = qobject_cast<QSlider*>(widget(kSpeakerSlider));
    micSlider = qobject_cast<QSlider*>(widget(kMicSlider));
    speakerMute = qobject_cast<QAbstractButton*>(widget(kSpeakerMute));
    micMute = qobject_cast<QAbstractButton*>(widget(kMicMute));
    mic = qobject_cast<QAbstractButton*>(widget(kSourceMic));
    wave = qobject_cast<QAbstractButton*>(widget(kSourceWave));
    lineIn = qobject_cast<QAbstractButton*>(widget(kSourceLineIn));
    // QIcon is not a QObject, so no cast can check these two entries: each must be null or point
    // to a live QIcon, which is copied here.
    const auto* on = reinterpret_cast<const QIcon*>(record[kTalkingIcon]);
    const auto* off = reinterpret_cast<const QIcon*>(record[kNotTalkingIcon]);
    talking = on ? *on : QIcon();
    notTalking = off ? *off : QIcon();
    held_ = true;
}

void ConsoleVoiceControls::ShowTalkIcon(bool on) {
    if (!talkIcon) return;
    const QIcon& icon = on ? talking : notTalking;
    // An empty label size would give an empty pixmap, so 16 by 16 stands in for it.
    const QSize size = talkIcon->size().isEmpty() ? QSize(16, 16) : talkIcon->size();
    talkIcon->setPixmap(icon.pixmap(size));
}

void ConsoleVoiceControls::ShowMicrophone(bool enabled, bool hasWave, bool hasLineIn) {
    if (!held_) return;
    if (micMute) micMute->setEnabled(enabled);
    if (micSlider) micSlider->setEnabled(enabled);
    if (mic) mic->setEnabled(enabled);
    if (wave) wave->setEnabled(enabled && hasWave);
    if (lineIn) lineIn->setEnabled(enabled && hasLineIn);
    if (micMeter) micMeter->setStyleSheet(enabled ? kConsoleMeterGreen : kConsoleMeterGrey);
    ShowTalkIcon(enabled);
}

}  // namespace audio
