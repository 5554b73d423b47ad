#include "console/shell/session_settings.h"

#include <array>

#include "console/shell/background_colour.h"
#include "console/shell/console_hooks.h"
#include "console/shell/settings_text.h"
#include "session/netsession.h"

namespace console {
namespace {

// Session modes, as SESSION_TYPE numbers them.
constexpr int kConferenceUser = SESSION_CONFERENCE_ATTENDEE;
constexpr int kConferenceHost = SESSION_CONFERENCE_HOST;
constexpr int kSupportUser = SESSION_SUPPORT_USER;
constexpr int kSupportHost = SESSION_SUPPORT_HOST;
constexpr int kSupportUserThird = SESSION_SUPPORT_USER_THIRD;
constexpr int kHiddenRecorder = SESSION_HIDDEN_RECORDER;
constexpr int kOfflinePlayer = SESSION_OFFLINE_PLAYER;

constexpr int kOemVariantFour = 4;

// GetIniValue's buffer for a flag or a number.
constexpr int kValueBufferSize = 16;

// UpdateHook's `what`.
constexpr int kUpdateEntry = 0;
constexpr int kUpdateInitBlock = 2;

// Defaults in the order conference user, conference host, support user, support host.
constexpr KeyDefaults kFalse = KeyDefaults::All("False");
constexpr KeyDefaults kTrue = KeyDefaults::All("True");
constexpr KeyDefaults kTrueForSupport = {"False", "False", "True", "True"};
constexpr KeyDefaults kTrueForSupportHost = {"False", "False", "False", "True"};
constexpr KeyDefaults kTrueForHosts = {"False", "True", "False", "True"};
constexpr KeyDefaults kTrueForConference = {"True", "True", "False", "False"};

bool IsSupportUser(int mode) {
    return mode == kSupportUser || mode == kSupportUserThird;
}

bool IsHost(int mode) {
    return mode == kConferenceHost || mode == kSupportHost;
}

// The role value of the settings file: the hidden recording client reads as a conference user,
// the offline player as a conference host.
int RoleValue(int mode) {
    if (mode == kHiddenRecorder) return kConferenceUser;
    if (mode == kOfflinePlayer) return kConferenceHost;
    return mode;
}

}  // namespace

CSessionSettings::CSessionSettings(SettingsOwner& owner) : owner_(owner) {}

CSessionSettings::~CSessionSettings() = default;

void* CSessionSettings::Handle() const {
    return control_ ? control_->connection : nullptr;
}

// ---- The readers ----

namespace {

std::string ReadText(void* handle, const char* section, const char* key, const KeyDefaults& d) {
    // The look-up leaves the buffer alone when it has nothing: start from an empty text, never
    // from what a previous read left.
    std::array<char, kValueBufferSize> buffer{};
    ::GetIniValue(handle, section, key, buffer.data(), static_cast<int>(buffer.size()),
                  d.conferenceUser, d.conferenceHost, d.supportUser, d.supportHost);
    buffer.back() = '\0';
    return buffer.data();
}

}  // namespace

bool CSessionSettings::ReadFlag(const char* section, const char* key,
                                const KeyDefaults& defaults) const {
    if (!control_) return false;
    return FlagFromText(ReadText(Handle(), section, key, defaults));
}

std::uint32_t CSessionSettings::ReadNumber(const char* section, const char* key,
                                           const KeyDefaults& defaults) const {
    if (!control_) return 0;
    return NumberFromText(ReadText(Handle(), section, key, defaults));
}

std::string CSessionSettings::ReadString(const char* section, const char* key) const {
    return ReadText(Handle(), section, key, KeyDefaults::All(""));
}

// ---- Load ----

void CSessionSettings::Load(int mode, _MESSAGE_HOOK* hooks) {
    hooks_ = hooks;
    mode_ = mode;
    values_.savedVideoType = -1;
    values_.savedWhiteBoard = -1;
    control_.reset();
    void* handle = owner_.ConnectionHandle();
    if (handle == nullptr) return;
    control_ = std::make_unique<CControl>(handle);

    const std::string webServer = owner_.WebServer();
    ::InitIniFile(handle, webServer.c_str(), RoleValue(mode), owner_.Https() ? 1 : 0);

    if (mode == kOfflinePlayer) {
        SetBackgroundColour(kDefaultBackgroundColour);
    } else {
        SetBackgroundColour(ColourFromText(
            ReadText(handle, "Common", "BackgroundColor", KeyDefaults::All("006699"))));
    }

    owner_.SetOemVariant(SyncInitialType(owner_.OemVariant(), mode == kOfflinePlayer));

    values_.noAudio = ReadFlag("Common", "YorbNoAudio", kFalse);
    values_.encryptSession = ReadFlag("Common", "EncryptSession", kFalse);
    values_.viewerDetached = ReadFlag("Viewer", "ViewerDetached", kTrueForSupportHost);

    const ClientRootValues root = ReadClientRootValues();
    values_.initialServer = root.initialServer;
    values_.version = root.version;
    values_.clientFolder = ClientFolder(root);

    if (mode != kOfflinePlayer) owner_.DownloadBanner(values_.clientFolder);

    const PreferenceReader preferences(mode);

    values_.phrases = ReadFlag("Keyboard Chat", "Phrases", kTrueForHosts);
    values_.clearHistoryOnExit =
        ReadFlag("Keyboard Chat", "ClearHistoryOnExit", kTrueForSupportHost);
    values_.localLimit = ReadNumber("Record Playback", "LocalLimit", KeyDefaults::All("0"));
    values_.remoteLimit = ReadNumber("Record Playback", "RemoteLimit", KeyDefaults::All("0"));
    preferences.Read("SharingSkipDlg", values_.choices.sharingSkipDialog);
    preferences.Read("SharingStart", values_.choices.sharingStart);
    preferences.Read("FilesSkipDlg", values_.choices.filesSkipDialog);
    preferences.Read("FilesStart", values_.choices.filesStart);

    switch (mode) {
        case kSupportUser:
        case kSupportHost:
        case kSupportUserThird:
            ReadVoiceChat();
            ReadVideo(mode, preferences);
            if (IsSupportUser(mode)) values_.screen.hideKeyboardChat = false;
            owner_.SetStartVoiceWithVideo(values_.video.startVoiceSupport);
            ReadFileTransfer(mode);
            ReadSystemRecovery(mode);
            ReadSystemInfo(mode);
            ReadScreenHost(mode, preferences);
            ReadViewer(mode);
            ReadCoBrowsing(mode);
            if (mode == kSupportHost) ReadQueues(preferences);
            break;
        case kOfflinePlayer:
            ReadScreenHost(mode, preferences);
            ReadViewer(mode);
            ReadVoiceChat();
            ReadVideo(mode, preferences);
            owner_.SetStartVoiceWithVideo(values_.video.startVoiceConference);
            break;
        case kConferenceUser:
        case kConferenceHost:
        case kHiddenRecorder:
            ReadScreenHost(mode, preferences);
            ReadViewer(mode);
            ReadCoBrowsing(mode);
            ReadVideo(mode, preferences);
            owner_.SetStartVoiceWithVideo(values_.video.startVoiceConference);
            ReadVoiceChat();
            ReadFileTransfer(mode);
            preferences.Read("PollingQuestionType", values_.polling.questionType);
            preferences.Read("PollingShowDetails", values_.polling.showDetails);
            ReadCallbackEntry(netsession::kSlotPolling);
            ReadCallbackEntry(netsession::kSlotDocuments);
            break;
        default:  // the connection test and a bad mode read no module
            break;
    }

    ReadFeatureSwitches(mode);
}

void CSessionSettings::ReadFeatureSwitches(int mode) {
    ConferenceSwitches& conference = values_.conference;
    SupportSwitches& support = values_.support;
    if (mode == kConferenceUser || mode == kConferenceHost) {
        conference.screenSharing = ReadFlag("Common", "ScreenSharing", kTrue);
        conference.voiceChat = ReadFlag("Common", "VoiceChat", kTrue);
        conference.video = ReadFlag("Common", "Video", kTrue);
        conference.polling = ReadFlag("Common", "Polling", kTrueForConference);
        conference.fileTransfer = ReadFlag("Common", "FileTransfer", kTrue);
        conference.docManager = ReadFlag("Common", "DocManager", kTrueForConference);
        conference.coBrowsing = ReadFlag("Common", "Webshare", kTrue);
        conference.recorder = ReadFlag("Common", "Recorder", kTrue);
        conference.keyboardChat = ReadFlag("Common", "KeyboardChat", kTrue);
    } else if (mode == kSupportUser || mode == kSupportHost || mode == kSupportUserThird) {
        // The support user of the third application keeps every prompt on.
        if (mode != kSupportUserThird) {
            RequestPrompts& prompts = values_.prompts;
            prompts.fileTransfer = ReadFlag("Common", "FileTransferPrompt", kTrueForSupport);
            prompts.reboot = ReadFlag("Common", "RebootPrompt", kTrueForSupport);
            prompts.remoteControl = ReadFlag("Common", "RemoteControlPrompt", kTrueForSupport);
            prompts.systemRecovery = ReadFlag("Common", "DuvIduoveryPrompt", kTrueForSupport);
        }
        support.screenSharing = ReadFlag("Common", "ScreenSharing", kTrue);
        support.voiceChat = ReadFlag("Common", "VoiceChat", kTrue);
        support.video = ReadFlag("Common", "Video", kTrue);
        support.coBrowsing = ReadFlag("Common", "Webshare", kTrue);
        support.recorder = ReadFlag("Common", "Recorder", kTrue);
        support.remoteControl = ReadFlag("Common", "RemoteControl", kTrue);
        support.fileTransfer = ReadFlag("Common", "FileTransfer", kTrue);
        support.systemRecovery = ReadFlag("Common", "DuvIduovery", kTrue);
        support.systemInfo = ReadFlag("Common", "SysInfo", kTrue);
        support.reboot = ReadFlag("Common", "Reboot", kTrue);
        support.keyboardChat = ReadFlag("Common", "KeyboardChat", kTrue);
    } else if (mode == kOfflinePlayer) {
        conference.screenSharing = true;
        conference.voiceChat = true;
        conference.video = true;
        conference.keyboardChat = true;
    }
    conference.privateChat = ReadFlag("Common", "PrivateChat", kTrue);
    values_.hideDisabledButtons = ReadFlag("Common", "HideDisabledButtons", kTrue);
}

// ---- The per-module readers ----

void CSessionSettings::ReadScreenHost(int mode, const PreferenceReader& preferences) {
    ScreenSharingValues& screen = values_.screen;
    screen.viewportType = ReadNumber("Viewport", "Type", {"1", "1", "0", "1"});
    screen.broadcast = ReadNumber("Viewport", "Broadcast", {"0", "1", "1", "1"});
    screen.service = ReadNumber("Viewport", "Service", KeyDefaults::All("0"));
    screen.videoAcceleration = ReadNumber("Viewport", "VideoAcceleration", KeyDefaults::All("2"));
    screen.keyboard = ReadNumber("Viewport", "Keyboard", KeyDefaults::All("0"));
    screen.scanLow = ReadNumber("Viewport", "ScanLow", KeyDefaults::All("600"));
    screen.scanMedium = ReadNumber("Viewport", "ScanMedium", KeyDefaults::All("400"));
    screen.scanHigh = ReadNumber("Viewport", "ScanHigh", KeyDefaults::All("200"));
    const std::uint32_t scanRate = ReadNumber("Viewport", "ScanRate", KeyDefaults::All("400"));
    screen.scanRateIndex =
        ScanRateIndex(scanRate, screen.scanLow, screen.scanMedium, screen.scanHigh);
    screen.bitsPerPixel = ReadNumber("Viewport", "BitsPerPixel", KeyDefaults::All("16"));
    screen.left = ReadNumber("Viewport", "Left", KeyDefaults::All("0"));
    screen.top = ReadNumber("Viewport", "Top", KeyDefaults::All("0"));
    screen.width = ReadNumber("Viewport", "Width", KeyDefaults::All("400"));
    screen.height = ReadNumber("Viewport", "Height", KeyDefaults::All("400"));

    preferences.Read("ViewportBitsPerPixel", screen.bitsPerPixel);
    preferences.Read("ViewportScanRate", screen.scanRateIndex);
    preferences.Read("ViewportHideAttendees", screen.hideAttendees);
    preferences.Read("ViewportHideKeyboardChat", screen.hideKeyboardChat);
    preferences.Read("ViewportHideQueues", screen.hideQueues);
    preferences.Read("ViewportHideVideo", screen.hideVideo);
    preferences.Read("ViewportHideDocMgr", screen.hideDocManager);
    preferences.Read("ViewportHidePolling", screen.hidePolling);
    preferences.Read("ViewportOrigX", screen.left);
    preferences.Read("ViewportOrigY", screen.top);
    preferences.Read("ViewportWidth", screen.width);
    preferences.Read("ViewportHeight", screen.height);

    screen.mouse = ReadNumber("Viewport", "Mouse", KeyDefaults::All("0"));
    screen.layeredWindows = ReadNumber("Viewport", "LayeredWindows", KeyDefaults::All("0"));

    BuildScreenHostBlocks();
    // On an attendee's PC a peer's start of screen sharing goes to the user's consent; the
    // share request that the user accepts is what starts it.
    const std::uint32_t notify =
        IsHost(mode) || mode == kOfflinePlayer ? kNotifyStartStop : kNotifyConsent;
    InstallPlugin(netsession::kSlotScreenHost, kScreenHostPlugin, notify, current_.hostInit,
                  current_.hostDispatch);
}

void CSessionSettings::ReadViewer(int mode) {
    current_.viewerDocked =
        !(values_.viewerDetached && mode != kHiddenRecorder && mode != kOfflinePlayer);
    values_.viewer.remoteControl = ReadFlag("Viewer", "RemoteControl", kTrueForSupportHost);
    values_.viewer.whiteBoard = ReadFlag("Viewer", "WhiteBoard", kTrueForHosts);
    values_.viewer.close = ReadFlag("Viewer", "Close", kTrueForHosts);
    BuildViewerBlock(values_.viewer.whiteBoard);
    InstallPlugin(netsession::kSlotViewer, kViewerPlugin, kNotifyStartStop, current_.viewerInit,
                  nullptr);
}

void CSessionSettings::ReadVoiceChat() {
    values_.voiceType = ReadNumber("Voice Chat", "Type", {"4", "7", "6", "7"});
    current_.voiceInit =
        blocks_->Keep(MakeInitBlock(static_cast<std::intptr_t>(values_.voiceType), 0, 0, nullptr));
    InstallPlugin(netsession::kSlotVoice, kVoiceChatPlugin, kNotifyStartStop, current_.voiceInit,
                  nullptr);
}

void CSessionSettings::ReadVideo(int mode, const PreferenceReader& preferences) {
    VideoValues& video = values_.video;
    video.type = ReadNumber("Video", "Type", {"32784", "32791", "32790", "32791"});
    video.width = ReadNumber("Video", "Width", KeyDefaults::All("100"));
    video.height = ReadNumber("Video", "Height", KeyDefaults::All("100"));
    video.frameRate = ReadNumber("Video", "FrameRate", KeyDefaults::All("4"));
    video.size = ReadNumber("Video", "Size", KeyDefaults::All("1"));
    video.quality = ReadNumber("Video", "Quality", KeyDefaults::All("1"));
    preferences.Read("VideoFrameRate", video.frameRate);
    preferences.Read("VideoQuality", video.quality);
    preferences.Read("VideoSize", video.size);
    preferences.Read("StartWCAudioWithVideo", video.startVoiceConference);
    preferences.Read("StartRSAudioWithVideo", video.startVoiceSupport);
    current_.videoHost = IsHost(mode) || mode == kOfflinePlayer;
    BuildVideoBlock(VideoTypeWord(video));
    InstallPlugin(netsession::kSlotVideo, kVideoPlugin, kNotifyStartStop, current_.videoInit,
                  nullptr);
}

void CSessionSettings::ReadFileTransfer(int mode) {
    values_.fileTransferType = ReadNumber("File Transfer", "Type", {"0", "1", "0", "2"});
    if (IsHost(mode)) {
        BuildFileTransferBlock(current_.fileTransferUser);
        InstallPlugin(netsession::kSlotFileTransfer, kFileTransferHostPlugin, kNotifyStartStop,
                      current_.fileTransferInit, nullptr);
    } else if (mode == kHiddenRecorder) {
        // The hidden recording client serves no file transfer.
        InstallPlugin(netsession::kSlotFileTransfer, nullptr, kNotifyStartStop, nullptr, nullptr);
    } else {
        // ftxuser reads and changes this PC's files: a peer's start waits for the user.
        InstallPlugin(netsession::kSlotFileTransfer, kFileTransferUserPlugin, kNotifyConsentQuiet,
                      nullptr, nullptr);
    }
}

void CSessionSettings::ReadSystemRecovery(int mode) {
    if (mode == kSupportHost) {
        InstallPlugin(netsession::kSlotRecovery, kRecoveryConsolePlugin, kNotifyStartStop, nullptr,
                      nullptr);
        return;
    }
    // Without a folder the agent is given none and picks its own.
    const char* folder =
        values_.clientFolder.empty() ? nullptr : blocks_->KeepText(values_.clientFolder);
    current_.recoveryInit = blocks_->Keep(MakeInitBlock(0, 0, 0, folder));
    InstallPlugin(netsession::kSlotRecovery, kRecoveryAgentPlugin, kNotifyConsentQuiet,
                  current_.recoveryInit, nullptr);
}

void CSessionSettings::ReadSystemInfo(int mode) {
    if (mode == kSupportHost) {
        InstallPlugin(netsession::kSlotSysInfo, kSysInfoHostPlugin, kNotifyStartStop, nullptr,
                      nullptr);
    } else {
        InstallPlugin(netsession::kSlotSysInfo, kSysInfoUserPlugin, kNotifyConsentQuiet, nullptr,
                      nullptr);
    }
}

void CSessionSettings::ReadCoBrowsing(int mode) {
    values_.coBrowsingBase = CoBrowsingBase(owner_.Https(), owner_.WebServer());
    const char* base = blocks_->KeepText(values_.coBrowsingBase);
    current_.coBrowsingInit = blocks_->Keep(MakeInitBlock(IsHost(mode) ? 1 : 0, 0, 0, base));
    InstallPlugin(netsession::kSlotWebshare, kCoBrowsingPlugin, kNotifyStartStop,
                  current_.coBrowsingInit, nullptr);
}

void CSessionSettings::ReadCallbackEntry(int slot) {
    if (hooks_ == nullptr) return;
    // The callback claims its slot only once the pane that serves it has set itself as the
    // target; until then the capability string does not announce the slot.
    _MESSAGE_HOOK& entry = hooks_[slot];
    entry.kind = entry.target != nullptr ? netsession::kHookCallback : netsession::kHookNone;
    InstallEntry(slot);
}

void CSessionSettings::ReadQueues(const PreferenceReader& preferences) {
    QueueReactions& queues = values_.queues;
    queues.sound = ReadFlag("Common", "QueuesPrompt", kTrueForSupportHost);
    queues.bringToFront = ReadFlag("Common", "QueuesBringToFront", kTrueForSupportHost);
    queues.restore = ReadFlag("Common", "QueuesRestore", kTrueForSupportHost);
    preferences.Read("QueuesAudioPrompt", queues.sound);
    preferences.Read("QueuesBringToFront", queues.bringToFront);
    preferences.Read("QueuesRestore", queues.restore);
}

// ---- Blocks and entries ----

void CSessionSettings::BuildScreenHostBlocks() {
    const ScreenSharingValues& screen = values_.screen;
    const auto* params = blocks_->Keep(HostParameters(screen).Encode());
    const auto* scan = blocks_->Keep(ScanBlock(screen).Encode());
    current_.hostInit = blocks_->Keep(MakeInitBlock(
        static_cast<std::intptr_t>(screen.viewportType), static_cast<std::intptr_t>(screen.width),
        static_cast<std::intptr_t>(screen.height), params->data()));
    current_.hostDispatch = blocks_->Keep(plugin::DispatchBlock{
        plugin::kHostSettingsKind, scan->data(), static_cast<std::intptr_t>(scan->size())});
    hasScreenHostBlocks_ = true;
}

void CSessionSettings::BuildViewerBlock(bool whiteBoard) {
    ViewerValues viewer = values_.viewer;
    viewer.whiteBoard = whiteBoard;
    current_.viewerWhiteBoard = whiteBoard;
    const auto* record = blocks_->Keep(ViewerRecord(viewer, current_.viewerDocked));
    current_.viewerInit = blocks_->Keep(MakeInitBlock(0, 0, 0, record));
}

void CSessionSettings::BuildVideoBlock(std::uint32_t typeWord) {
    const plugin::VideoStartRecord* host =
        current_.videoHost ? blocks_->Keep(plugin::VideoStartRecord{}) : nullptr;
    current_.videoTypeWord = typeWord;
    current_.videoInit = blocks_->Keep(MakeInitBlock(
        static_cast<std::intptr_t>(typeWord), static_cast<std::intptr_t>(values_.video.width),
        static_cast<std::intptr_t>(values_.video.height), host));
    hasVideoBlock_ = true;
}

void CSessionSettings::BuildFileTransferBlock(const char* userId) {
    current_.fileTransferUser = userId;
    current_.fileTransferInit = blocks_->Keep(
        MakeInitBlock(static_cast<std::intptr_t>(values_.fileTransferType), 0, 0, userId));
    hasFileTransferBlock_ = true;
}

void CSessionSettings::InstallPlugin(int slot, const char* fileName, std::uint32_t notify,
                                     const plugin::InitBlock* init,
                                     const plugin::DispatchBlock* dispatch) {
    if (hooks_ == nullptr) return;
    _MESSAGE_HOOK& entry = hooks_[slot];
    entry.kind = fileName != nullptr ? netsession::kHookPlugin : netsession::kHookNone;
    entry.target = const_cast<char*>(fileName);
    entry.noticeBits = notify;
    entry.initBlock = const_cast<plugin::InitBlock*>(init);
    entry.dispatchBlock = const_cast<plugin::DispatchBlock*>(dispatch);
    InstallEntry(slot);
}

void CSessionSettings::InstallEntry(int slot) {
    if (hooks_ == nullptr || Handle() == nullptr) return;
    ::UpdateHook(Handle(), slot, &hooks_[slot], kUpdateEntry);
}

void CSessionSettings::UpdateInitBlock(int slot, const plugin::InitBlock* init) {
    if (hooks_ == nullptr || Handle() == nullptr) return;
    hooks_[slot].initBlock = const_cast<plugin::InitBlock*>(init);
    ::UpdateHook(Handle(), slot, const_cast<plugin::InitBlock*>(init), kUpdateInitBlock);
}

const plugin::InitBlock* CSessionSettings::InitBlockOf(int slot) const {
    if (hooks_ == nullptr || slot < 0 || slot >= netsession::kCallerHookCount) return nullptr;
    return static_cast<const plugin::InitBlock*>(hooks_[slot].initBlock);
}

const plugin::DispatchBlock* CSessionSettings::DispatchBlockOf(int slot) const {
    if (hooks_ == nullptr || slot < 0 || slot >= netsession::kCallerHookCount) return nullptr;
    return static_cast<const plugin::DispatchBlock*>(hooks_[slot].dispatchBlock);
}

// ---- Changes while the session runs ----

void CSessionSettings::PrepareScreenSharing(std::uint32_t viewportType) {
    if (!control_ || hooks_ == nullptr) return;
    values_.screen.viewportType = viewportType;
    BuildScreenHostBlocks();
    _MESSAGE_HOOK& entry = hooks_[netsession::kSlotScreenHost];
    entry.initBlock = const_cast<plugin::InitBlock*>(current_.hostInit);
    entry.dispatchBlock = const_cast<plugin::DispatchBlock*>(current_.hostDispatch);
    InstallEntry(netsession::kSlotScreenHost);
}

void CSessionSettings::MuteVideoSound() {
    if (!control_ || !hasVideoBlock_) return;
    if (values_.savedVideoType < 0) values_.savedVideoType = current_.videoTypeWord;
    BuildVideoBlock(current_.videoTypeWord & ~plugin::kVideoSoundBit);
    UpdateInitBlock(netsession::kSlotVideo, current_.videoInit);
}

void CSessionSettings::DisableViewerWhiteboard() {
    if (!control_ || current_.viewerInit == nullptr) return;
    if (values_.savedWhiteBoard < 0) values_.savedWhiteBoard = current_.viewerWhiteBoard ? 1 : 0;
    BuildViewerBlock(false);
    UpdateInitBlock(netsession::kSlotViewer, current_.viewerInit);
}

void CSessionSettings::RestoreVideoTypeWord() {
    if (!control_ || !hasVideoBlock_ || values_.savedVideoType < 0) return;
    BuildVideoBlock(static_cast<std::uint32_t>(values_.savedVideoType));
    UpdateInitBlock(netsession::kSlotVideo, current_.videoInit);
}

void CSessionSettings::RestoreViewerWhiteboard() {
    if (!control_ || current_.viewerInit == nullptr || values_.savedWhiteBoard < 0) return;
    BuildViewerBlock(values_.savedWhiteBoard != 0);
    UpdateInitBlock(netsession::kSlotViewer, current_.viewerInit);
}

void CSessionSettings::SetFileTransferUser(std::string_view userId) {
    if (!control_ || hooks_ == nullptr || !IsHost(mode_)) return;
    BuildFileTransferBlock(blocks_->KeepText(userId));
    hooks_[netsession::kSlotFileTransfer].initBlock =
        const_cast<plugin::InitBlock*>(current_.fileTransferInit);
    InstallEntry(netsession::kSlotFileTransfer);
}

// ---- The recorder's choices ----

const RecorderChoices& CSessionSettings::ReadRecorderChoices(int mode) {
    const bool support = mode == kSupportHost;
    const bool variantFour = owner_.OemVariant() == kOemVariantFour;
    RecorderChoices choices;
    choices.recordKeyboardChat =
        support ? values_.support.keyboardChat : values_.conference.keyboardChat;
    choices.recordVoice =
        variantFour || (support ? values_.support.voiceChat : values_.conference.voiceChat);
    choices.recordScreenSharing =
        support ? values_.support.screenSharing : values_.conference.screenSharing;
    choices.recordVideo = support ? values_.support.video : values_.conference.video;
    choices.saveLocal = !variantFour;
    choices.append = false;
    choices.playbackBroadcast = true;
    choices.playbackLoop = false;
    const PreferenceReader preferences(mode);
    preferences.Read("RecordKbdChat", choices.recordKeyboardChat);
    preferences.Read("RecordVoice", choices.recordVoice);
    preferences.Read("RecordScreenSharing", choices.recordScreenSharing);
    preferences.Read("RecordVideo", choices.recordVideo);
    preferences.Read("RecordSaveLocal", choices.saveLocal);
    preferences.Read("RecordAppend", choices.append);
    preferences.Read("PlaybackBroadcast", choices.playbackBroadcast);
    preferences.Read("PlaybackLoop", choices.playbackLoop);
    values_.recorder = choices;
    return *values_.recorder;
}

// ---- Save ----

void CSessionSettings::Save(int mode) {
    const bool user = mode == kConferenceUser || IsSupportUser(mode);
    const bool host = IsHost(mode) || mode == kOfflinePlayer;
    if (!user && !host) return;
    // A host writes only when it has one of the blocks that its values feed.
    if (host && !hasScreenHostBlocks_ && !hasVideoBlock_ && !hasFileTransferBlock_) return;
    if (user && !hasVideoBlock_) return;
    PreferenceWriter writer(mode);
    if (!writer.Open()) return;

    const ScreenSharingValues& screen = values_.screen;
    if (host && hasScreenHostBlocks_) {
        writer.Write("ViewportBitsPerPixel", screen.bitsPerPixel);
        writer.Write("ViewportScanRate", screen.scanRateIndex);
        writer.Write("ViewportHideAttendees", screen.hideAttendees);
        writer.Write("ViewportHideKeyboardChat", screen.hideKeyboardChat);
        writer.Write("ViewportHideQueues", screen.hideQueues);
        writer.Write("ViewportHideVideo", screen.hideVideo);
        writer.Write("ViewportHideDocMgr", screen.hideDocManager);
        writer.Write("ViewportHidePolling", screen.hidePolling);
        writer.Write("ViewportOrigX", screen.left);
        writer.Write("ViewportOrigY", screen.top);
        writer.Write("ViewportWidth", screen.width);
        writer.Write("ViewportHeight", screen.height);
    }
    if (hasVideoBlock_) {
        const VideoValues& video = values_.video;
        writer.Write("VideoFrameRate", video.frameRate);
        writer.Write("VideoQuality", video.quality);
        writer.Write("VideoSize", video.size);
        writer.Write("StartWCAudioWithVideo", video.startVoiceConference);
        writer.Write("StartRSAudioWithVideo", video.startVoiceSupport);
    }
    if (!host) {
        writer.Commit();
        return;
    }

    const SelectionChoices& choices = values_.choices;
    writer.Write("SharingSkipDlg", choices.sharingSkipDialog);
    writer.Write("SharingStart", choices.sharingStart);
    writer.Write("FilesSkipDlg", choices.filesSkipDialog);
    writer.Write("FilesStart", choices.filesStart);
    if (values_.recorder) {
        const RecorderChoices& recorder = *values_.recorder;
        writer.Write("RecordKbdChat", recorder.recordKeyboardChat);
        writer.Write("RecordVoice", recorder.recordVoice);
        writer.Write("RecordScreenSharing", recorder.recordScreenSharing);
        writer.Write("RecordVideo", recorder.recordVideo);
        writer.Write("RecordSaveLocal", recorder.saveLocal);
        writer.Write("RecordAppend", recorder.append);
        writer.Write("PlaybackBroadcast", recorder.playbackBroadcast);
        writer.Write("PlaybackLoop", recorder.playbackLoop);
    }
    if (mode == kSupportHost) {
        writer.Write("QueuesAudioPrompt", values_.queues.sound);
        writer.Write("QueuesBringToFront", values_.queues.bringToFront);
        writer.Write("QueuesRestore", values_.queues.restore);
    } else if (mode == kConferenceHost) {
        writer.Write("PollingQuestionType", values_.polling.questionType);
        writer.Write("PollingShowDetails", values_.polling.showDetails);
    }
    writer.Commit();
}

}  // namespace console
