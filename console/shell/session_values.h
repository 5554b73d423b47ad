// The values that the console's settings object holds for the running session and role: what
// the session settings file set, with the user's registry preferences laid over them. Bars,
// panes and dialogs read them; the preferences pages change them. Every member starts at the
// value it has until the first load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace console {

// Consent prompts of the support host's requests: when set, a request waits for the user's
// answer.
struct RequestPrompts {
    bool remoteControl = true;   // Common/RemoteControlPrompt
    bool fileTransfer = true;    // Common/FileTransferPrompt
    bool systemRecovery = true;  // Common/DuvIduoveryPrompt
    bool reboot = true;          // Common/RebootPrompt
};

// The conference controls that exist (Common/<key> in modes 0 and 1).
struct ConferenceSwitches {
    bool screenSharing = true;  // ScreenSharing
    bool voiceChat = true;      // VoiceChat
    bool video = true;          // Video
    bool polling = true;        // Polling
    bool fileTransfer = true;   // FileTransfer
    bool docManager = true;     // DocManager
    bool coBrowsing = true;     // Webshare
    bool recorder = true;       // Recorder
    bool keyboardChat = true;   // KeyboardChat
    bool privateChat = true;    // PrivateChat (read in every mode)
};

// The support controls that exist (Common/<key> in modes 2, 3 and 4).
struct SupportSwitches {
    bool screenSharing = true;   // ScreenSharing
    bool voiceChat = true;       // VoiceChat
    bool video = true;           // Video
    bool coBrowsing = true;      // Webshare
    bool recorder = true;        // Recorder
    bool remoteControl = true;   // RemoteControl
    bool fileTransfer = true;    // FileTransfer
    bool systemRecovery = true;  // DuvIduovery
    bool systemInfo = true;      // SysInfo
    bool reboot = true;          // Reboot
    bool keyboardChat = true;    // KeyboardChat
};

// Screen sharing: section Viewport of the file, then the Viewport* preferences.
struct ScreenSharingValues {
    std::uint32_t viewportType = 0;       // Type: 1 desktop, 2 chosen applications
    std::uint32_t broadcast = 0;          // Broadcast
    std::uint32_t service = 0;            // Service
    std::uint32_t videoAcceleration = 0;  // VideoAcceleration
    std::uint32_t keyboard = 0;           // Keyboard
    std::uint32_t mouse = 0;              // Mouse
    std::uint32_t layeredWindows = 0;     // LayeredWindows
    std::uint32_t bitsPerPixel = 16;      // BitsPerPixel, ViewportBitsPerPixel
    std::uint32_t scanRateIndex = 1;  // from ScanRate, ViewportScanRate: 0 low, 1 medium, 2 high
    std::uint32_t scanLow = 600;      // ScanLow, ScanMedium, ScanHigh: intervals in ms
    std::uint32_t scanMedium = 400;
    std::uint32_t scanHigh = 200;
    std::uint32_t left = 0;    // Left, ViewportOrigX
    std::uint32_t top = 0;     // Top, ViewportOrigY
    std::uint32_t width = 0;   // Width, ViewportWidth
    std::uint32_t height = 0;  // Height, ViewportHeight
    // Windows kept out of the shared picture (ViewportHide*).
    bool hideKeyboardChat = true;
    bool hideQueues = true;
    bool hideAttendees = true;
    bool hideVideo = true;
    bool hideDocManager = true;
    bool hidePolling = true;

    // The scan interval of the current index.
    std::uint32_t CurrentInterval() const {
        return scanRateIndex == 0 ? scanLow : scanRateIndex == 2 ? scanHigh : scanMedium;
    }
};

// The Sharing Mode and File Utility Selection dialogs (registry only).
struct SelectionChoices {
    bool sharingSkipDialog = false;  // SharingSkipDlg
    std::uint32_t sharingStart = 0;  // SharingStart: 0 desktop, 1 applications
    bool filesSkipDialog = false;    // FilesSkipDlg
    std::uint32_t filesStart = 0;    // FilesStart: 0 file transfer, 1 document manager
};

struct VideoValues {
    std::uint32_t type = 0;            // Video/Type
    std::uint32_t width = 0;           // Video/Width
    std::uint32_t height = 0;          // Video/Height
    std::uint32_t frameRate = 4;       // FrameRate, VideoFrameRate
    std::uint32_t quality = 1;         // Quality, VideoQuality: 0 good, 1 better, 2 best
    std::uint32_t size = 1;            // Size, VideoSize: 0 176 x 144, 1 352 x 288
    bool startVoiceConference = true;  // StartWCAudioWithVideo
    bool startVoiceSupport = true;     // StartRSAudioWithVideo
};

// The viewer's start permissions (section Viewer).
struct ViewerValues {
    bool remoteControl = false;  // RemoteControl
    bool whiteBoard = false;     // WhiteBoard
    bool close = false;          // Close
};

// The support host's reactions to a new queue entry (file, then QueuesAudioPrompt,
// QueuesBringToFront, QueuesRestore).
struct QueueReactions {
    bool sound = true;
    bool bringToFront = true;
    bool restore = true;
};

struct PollingValues {
    std::uint32_t questionType = 2;  // PollingQuestionType
    bool showDetails = false;        // PollingShowDetails
};

// The recorder's choices, which the recorder bar reads when it is built and Save writes.
struct RecorderChoices {
    bool recordKeyboardChat = true;   // RecordKbdChat
    bool recordVoice = true;          // RecordVoice
    bool recordScreenSharing = true;  // RecordScreenSharing
    bool recordVideo = true;          // RecordVideo
    bool saveLocal = true;            // RecordSaveLocal
    bool append = false;              // RecordAppend
    bool playbackBroadcast = true;    // PlaybackBroadcast
    bool playbackLoop = false;        // PlaybackLoop
};

struct SessionValues {
    RequestPrompts prompts;
    ConferenceSwitches conference;
    SupportSwitches support;
    bool hideDisabledButtons = true;  // Common/HideDisabledButtons

    bool phrases = false;             // Keyboard Chat/Phrases
    bool clearHistoryOnExit = false;  // Keyboard Chat/ClearHistoryOnExit

    ScreenSharingValues screen;
    SelectionChoices choices;
    VideoValues video;
    ViewerValues viewer;
    std::uint32_t voiceType = 0;         // Voice Chat/Type
    std::uint32_t fileTransferType = 0;  // File Transfer/Type

    std::uint32_t localLimit = 0;   // Record Playback/LocalLimit, in MB (0 none)
    std::uint32_t remoteLimit = 0;  // Record Playback/RemoteLimit

    QueueReactions queues;
    PollingValues polling;

    bool noAudio = false;         // Common/YorbNoAudio
    bool encryptSession = false;  // Common/EncryptSession
    bool viewerDetached = false;  // Viewer/ViewerDetached

    // Kept while the frame changes them for a replay; -1 when nothing is kept.
    std::int64_t savedVideoType = -1;
    std::int64_t savedWhiteBoard = -1;

    // The client key's root values, and the folders and addresses built from them.
    std::string initialServer;
    std::string version;
    std::string clientFolder;    // Image, or the default image folder
    std::string coBrowsingBase;  // "<scheme><web server>/dovx$/applets/"

    // Present once the recorder bar has read them.
    std::optional<RecorderChoices> recorder;
};

}  // namespace console
