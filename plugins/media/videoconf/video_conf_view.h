// What the video dialog shows: its state as one value, handed to the dialog's view after
// every change. The dialog lives on the start thread; a view with widgets applies the state on
// the GUI thread and never waits for the dialog. Without a QApplication there is no view and the
// dialog answers its own window's messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/media/videoconf/capture_device.h"
#include "plugins/media/videoconf/video_display.h"

namespace videoconf {

// One shown panel. The id names the panel in the view's requests (hide: UM_HIDE_VIEWER with
// the id).
struct PanelState {
    std::uint64_t id = 0;
    std::string name;    // the display name from the wire: shown as plain text
    std::string userId;  // empty for the local panel
    bool local = false;
    bool pictureOff = false;
    std::shared_ptr<CVideoDisplay> display;
};

// A video the user hid: its panel's name and the participant, none for the local video.
struct HiddenEntry {
    std::string name;
    std::optional<std::string> userId;
    bool operator==(const HiddenEntry&) const = default;
};

struct DialogState {
    std::string status;
    std::vector<PanelState> panels;  // shown, in layout order
    std::vector<HiddenEntry> hidden;
    int localState = 2;  // LocalState
    bool videoEnabled = false;
    bool broadcaster = false;
    bool captureExists = false;
    bool sizeCommandsEnabled = true;
    int sizeCommand = 32821;
    int rateCommand = 32829;
    int qualityCommand = 32862;
    bool closing = false;
    // The AVI player as the source: its repeat switch, the trackbar (0 to 10000) and the time
    // text, wide when the duration needs hours.
    bool aviSource = false;
    bool aviRepeat = false;
    int aviTrackbar = 0;
    std::string aviTimeText;
    bool aviWideTime = false;
};

// What the camera's dialogs offer, fetched by the dialog before they open.
struct FormatChoice {
    std::vector<CameraFormat> formats;
    std::optional<CameraFormat> current;
};
struct SourceChoice {
    std::vector<std::string> cameras;
    int camera = -1;
    std::vector<std::string> inputs;  // the chosen camera's
};
// The user's answer: the camera and input, or nothing when cancelled.
struct SourceAnswer {
    int camera = 0;
    int input = 0;
};

class VideoConfView {
  public:
    virtual ~VideoConfView() = default;
    // The handle GetData answers.
    virtual platform::WindowHandle Window() const = 0;
    // From the start thread; never waits.
    virtual void Publish(DialogState state) = 0;
    // GetData without a window of the console's: the dialog floats on its own.
    virtual void ShowTopLevel() = 0;
    // The camera's dialogs: the answer comes back to the dialog's window as UM_FORMAT_CHOSEN
    // (lParam a CameraFormat*, null when cancelled) or UM_SOURCE_CHOSEN (a SourceAnswer*).
    virtual void ChooseFormat(FormatChoice choice) = 0;
    virtual void ChooseSource(SourceChoice choice) = 0;
    // A warning box ("Video Conferencing").
    virtual void Warn(std::string text) = 0;
    // The microphone's state for the console's controls: on (with the sources the mixer
    // names), off, or failed.
    enum class Microphone { kOff = 0, kOn = 1, kFailed = 2 };
    virtual void ShowMicrophone(Microphone state, bool wave, bool lineIn) = 0;
    // The "Select AVI file" dialog: the answer comes back as UM_AVI_FILE_CHOSEN (lParam a
    // std::string*, null when cancelled).
    virtual void ChooseAviFile() = 0;
};

}  // namespace videoconf
