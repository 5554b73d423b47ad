// Mouth to ear between two voicechat participants, each in a process of its own, through the
// loopback server on paced devices: PulseAudio null sinks at 8000 Hz. Talk spurts written into
// the talker's capture sink are found again in the listener's output sink; both sinks'
// monitors are recorded by this process and placed on CLOCK_MONOTONIC with ALSA's timestamps.
#pragma once

#include <string>

namespace bench {

// The participant side, when this program runs as one (its first argument is
// kVoiceParticipantFlag): joins the loopback server with hook 2 naming "voicechat.dll".
//   <program> --voice-participant <port> <session> <name> <host|attendee> <Init flags>
// Lines on its standard input: "start" (StartDll, "started" once the plug-in is loaded),
// "talk <kind>" (the plug-in's DispatchMsg); end of input leaves. Its ALSA devices come from
// ALSA_CONFIG_PATH, set by the caller.
inline constexpr const char* kVoiceParticipantFlag = "--voice-participant";
int RunVoiceParticipant(int argc, char** argv);

// Median onset-to-onset delays in milliseconds; 0 where a figure could not be measured, with
// the reason in `error`.
struct MouthToEarFigures {
    double msAdpcmMs = 0;
    double muLawMs = 0;
    int msAdpcmSpurts = 0;
    int muLawSpurts = 0;
    std::string error;
};

// Runs both participants as `self` in participant mode, with the plug-ins from `pluginDir`.
MouthToEarFigures MeasureMouthToEar(const std::string& self, const std::string& pluginDir);

}  // namespace bench
