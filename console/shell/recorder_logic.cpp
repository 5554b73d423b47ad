#include "console/shell/recorder_logic.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "console/shell/console_messages.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/time_text.h"
#include "session/wire/link_message.h"

namespace console {
namespace {

constexpr std::uint64_t kMegabyte = 1048576;
constexpr std::size_t kOwnerLength = 10;
constexpr std::size_t kDescriptionLength = 254;
constexpr int kConferenceUser = 0;
constexpr int kSupportUser = 2;
constexpr int kSupportHost = 3;
constexpr int kHiddenRecorder = 6;
constexpr int kOemVariantFour = 4;

constexpr int kSlotKeyboardChat = 1;
constexpr int kSlotVoice = 2;
constexpr int kSlotViewer = 3;
constexpr int kSlotScreenHost = 4;
constexpr int kSlotVideo = 10;

std::uint64_t Value(const CMessage& message, int index) {
    return static_cast<std::uint64_t>(GetInt64(message.link, index, 0));
}

std::string Text(const CMessage& message, int index) {
    const char* text = GetString(message.link, index);
    return text ? text : "";
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void CopyFlags(const SlotFlags& from, std::uint8_t (&to)[kRecorderSlots]) {
    for (int slot = 0; slot < kRecorderSlots; ++slot) to[slot] = from[slot] ? 1 : 0;
}

int ProgressValue(std::uint64_t value) {
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

}  // namespace

std::string RecorderTimeText(std::uint64_t ms) { return platform::ElapsedTimeText(ms); }

RecorderPreferences RecorderPreferences::From(const RecorderChoices& choices, int oemVariant) {
    RecorderPreferences preferences;
    SlotFlags& record = preferences.recordSet;
    record[kSlotKeyboardChat] = choices.recordKeyboardChat;
    record[kSlotVoice] = choices.recordVoice;
    record[kSlotViewer] = choices.recordScreenSharing;
    record[kSlotScreenHost] = choices.recordScreenSharing;
    record[kSlotVideo] = choices.recordVideo;
    SlotFlags& playback = preferences.playbackSet;
    playback[kSlotViewer] = true;
    playback[kSlotScreenHost] = false;
    playback[kSlotKeyboardChat] = record[kSlotKeyboardChat];
    playback[kSlotVoice] = record[kSlotVoice];
    playback[kSlotVideo] = record[kSlotVideo];
    preferences.localFile = oemVariant != kOemVariantFour && choices.saveLocal;
    preferences.append = choices.append;
    preferences.share = choices.playbackBroadcast;
    preferences.loop = choices.playbackLoop;
    return preferences;
}

void RecorderPreferences::StoreInto(RecorderChoices& choices) const {
    choices.recordKeyboardChat = recordSet[kSlotKeyboardChat];
    choices.recordVoice = recordSet[kSlotVoice];
    choices.recordScreenSharing = recordSet[kSlotViewer];
    choices.recordVideo = recordSet[kSlotVideo];
    choices.saveLocal = localFile;
    choices.append = append;
    choices.playbackBroadcast = share;
    choices.playbackLoop = loop;
}

_RECORD_PLAYBACK& RecorderJob::Bound() {
    request.path = path.empty() ? nullptr : path.c_str();
    request.owner = owner ? owner->c_str() : nullptr;
    request.accessList = accessList ? accessList->c_str() : nullptr;
    request.title = title ? title->c_str() : nullptr;
    return request;
}

RecorderLogic::RecorderLogic(RecorderView& view, RecorderHost& host,
                             RecorderPreferences preferences)
    : view_(view), host_(host), preferences_(std::move(preferences)) {
    SetEnabled(kRecorderPlay, true);
    SetEnabled(kRecorderStop, false);
    SetEnabled(kRecorderPause, false);
    SetEnabled(kRecorderRecord, host_.StartMode() != kHiddenRecorder);
    SetFastForward(false);
}

bool RecorderLogic::Enabled(int command) const {
    const auto found = enabled_.find(command);
    return found != enabled_.end() && found->second;
}

void RecorderLogic::SetEnabled(int command, bool enabled) {
    enabled_[command] = enabled;
    view_.EnableButton(command, enabled);
}

void RecorderLogic::SetFastForward(bool enabled) {
    SetEnabled(kRecorderFastForward, enabled);
    SetEnabled(kRecorderRewind, enabled);
}

// ---- Play ----

void RecorderLogic::OnPlay() {
    if (!controlled_) return;
    if (!Enabled(kRecorderPlay) && !playRequest_) return;
    playRequest_ = false;
    if (host_.Role() == kSupportHost && host_.RemoteControlRunning()) host_.StopViewing();
    host_.PrepareReplay();
    host_.Recorder(kQuery, 2, false, [this](int paused) { ContinuePlay(paused != 0); });
}

void RecorderLogic::ContinuePlay(bool paused) {
    if (paused) {
        host_.Recorder(kPlay, -1, false);
    } else {
        const bool useLocal = preferences_.localFile || requestPath_.empty();
        if (localFile_.empty() && useLocal) ChooseFile(false);
        if (localFile_.empty() && (preferences_.localFile || requestPath_.empty())) return;
        host_.Play(PlaybackJob(false), false);
    }
    state_ = State::Playing;
    paused_ = false;
    SetEnabled(kRecorderPlay, false);
    SetEnabled(kRecorderRecord, false);
    SetEnabled(kRecorderPause, true);
    SetEnabled(kRecorderStop, true);
    SetFastForward(true);
    view_.ShowStatusIcon(RecorderIcon::Play);
}

RecorderJob RecorderLogic::PlaybackJob(bool exportRun) const {
    RecorderJob job;
    _RECORD_PLAYBACK& request = job.request;
    const int mode = host_.StartMode();
    const bool quietReplay = mode == kHiddenRecorder || host_.Role() == kConferenceUser;
    request.share = (preferences_.share && !quietReplay) ? 1 : 0;
    request.notices[kSlotVideo] = 1;
    CopyFlags(preferences_.playbackSet, request.selected);
    if (preferences_.localFile || requestPath_.empty() || exportRun) {
        request.localFile = 1;
        job.path = localFile_;
    } else {
        request.localFile = 0;
        job.path = requestPath_;
    }
    return job;
}

void RecorderLogic::OnExport() {
    if (!controlled_) return;
    if (localFile_.empty()) ChooseFile(false);
    if (localFile_.empty()) return;
    host_.Play(PlaybackJob(true), true);
}

void RecorderLogic::OnOpen() {
    if (!controlled_) return;
    if (ChooseFile(false)) view_.PostPlay();
}

bool RecorderLogic::ChooseFile(bool save) {
    const std::optional<std::string> path = view_.ChooseFile(save);
    if (!path || path->empty()) return false;
    if (loaded_ || state_ != State::Idle) StopNow();
    localFile_ = *path;
    requestPath_.clear();
    view_.SetFileLabel(std::filesystem::path(*path).stem().string());
    return true;
}

void RecorderLogic::StartWithPath(const std::string& path) {
    localFile_ = path;
    requestPath_.clear();
    view_.SetFileLabel(path);
    view_.PostPlay();
}

// ---- Stop, rewind, pause ----

void RecorderLogic::OnStop() {
    if (!controlled_ || !Enabled(kRecorderStop)) return;
    StopNow();
}

void RecorderLogic::OnRewind() {
    if (!controlled_ || !Enabled(kRecorderRewind)) return;
    StopNow();
}

void RecorderLogic::StopNow() {
    host_.Recorder(kStop, -1, false);
    ShowIdleButtons();
}

void RecorderLogic::ShowIdleButtons() {
    state_ = State::Idle;
    paused_ = false;
    loaded_ = false;
    SetEnabled(kRecorderPlay, true);
    SetEnabled(kRecorderRecord,
               host_.StartMode() != kHiddenRecorder && host_.Role() != kConferenceUser);
    SetEnabled(kRecorderPause, false);
    SetEnabled(kRecorderStop, false);
    SetFastForward(false);
    view_.ShowStatusIcon(RecorderIcon::None);
}

void RecorderLogic::OnPause() {
    if (!controlled_ || !Enabled(kRecorderPause)) return;
    host_.Recorder(kPause, -1, false);
    if (state_ == State::Recording) {
        SetEnabled(kRecorderRecord, true);
        SetFastForward(false);
    } else if (state_ == State::Playing) {
        SetEnabled(kRecorderPlay, true);
        SetFastForward(true);
    }
    paused_ = true;
    SetEnabled(kRecorderPause, false);
    view_.ShowStatusIcon(RecorderIcon::Pause);
}

// ---- Record ----

void RecorderLogic::OnRecord() {
    if (!controlled_ || !Enabled(kRecorderRecord)) return;
    host_.Recorder(kQuery, 0, false, [this](int armed) { ContinueRecord(armed != 0); });
}

void RecorderLogic::ContinueRecord(bool armed) {
    if (armed) {
        host_.Recorder(kPlay, -1, false);
    } else {
        RecorderJob job;
        job.request.share = 1;
        job.request.append = preferences_.append ? 1 : 0;
        job.request.notices[kSlotVideo] = 1;
        CopyFlags(preferences_.recordSet, job.request.selected);
        if (preferences_.localFile) {
            if (!localFile_.empty()) {
                std::error_code error;
                // The question names an existing file; a name whose file is gone is taken as
                // it is.
                if (std::filesystem::exists(localFile_, error)) {
                    const std::string name = std::filesystem::path(localFile_).filename().string();
                    const ReplaceAnswer answer =
                        view_.AskReplace(name + " already exists.\nDo you want to replace it?");
                    if (answer == ReplaceAnswer::Cancel) return;
                    if (answer == ReplaceAnswer::No) localFile_.clear();
                }
            }
            if (localFile_.empty()) ChooseFile(true);
            if (localFile_.empty()) return;
            job.request.localFile = 1;
            job.path = localFile_;
        } else {
            job.request.localFile = 0;
            job.request.selected[kSlotScreenHost] = job.request.selected[kSlotViewer];
            std::string description;
            std::string owner;
            if (host_.OemVariant() == kOemVariantFour) {
                description = host_.ServerDescription().substr(0, kDescriptionLength);
                owner = host_.ServerOwner().substr(0, kOwnerLength);
                job.accessList = std::string();
            } else if (preferences_.limitAccess) {
                job.accessList = Trimmed(preferences_.accessList);
            }
            const std::optional<std::string> chosen = view_.AskDescription(description);
            if (!chosen) return;
            view_.SetFileLabel(platform::Cp1252ToUtf8(*chosen));
            job.title = *chosen;
            if (!owner.empty()) job.owner = owner;
            job.path = localFile_;
        }
        host_.Record(std::move(job));
    }
    state_ = State::Recording;
    paused_ = false;
    SetEnabled(kRecorderPlay, false);
    SetEnabled(kRecorderRecord, false);
    SetFastForward(false);
    SetEnabled(kRecorderPause, true);
    SetEnabled(kRecorderStop, true);
    view_.ShowStatusIcon(RecorderIcon::Record);
}

// ---- Stepping and positioning ----

void RecorderLogic::OnStepForward() {
    if (!controlled_ || !loaded_) return;
    host_.Recorder(kQuery, 3, false, [this](int position) {
        if (!loaded_) return;
        const std::uint64_t next = static_cast<std::uint64_t>(position < 0 ? 0 : position) + 1;
        if (next > lastRecord_) {
            StopNow();
        } else {
            host_.Recorder(kPause, static_cast<std::intptr_t>(next), false);
        }
    });
}

void RecorderLogic::OnPosition(int position) {
    if (!controlled_) return;
    host_.Recorder(kPause, position, false);
    if (loaded_ && state_ != State::Recording) {
        paused_ = true;
        SetEnabled(kRecorderPlay, true);
        SetEnabled(kRecorderPause, false);
    }
}

void RecorderLogic::OnHoldPressed() {
    if (!controlled_ || !Enabled(kRecorderFastForward)) return;
    if (!speakerMuted_) speakerMuted_ = host_.MuteSpeaker();
    SetEnabled(kRecorderPlay, true);
    SetEnabled(kRecorderStop, true);
    SetEnabled(kRecorderPause, false);
    view_.ShowStatusIcon(RecorderIcon::FastForward);
}

void RecorderLogic::OnHoldReleased() {
    if (speakerMuted_) {
        speakerMuted_ = false;
        host_.UnmuteSpeaker();
    }
    view_.ShowStatusIcon(RecorderIcon::Pause);
}

// ---- Status messages ----

void RecorderLogic::OnStatus(const CMessage& message) {
    if (!controlled_ || message.link == nullptr) return;
    switch (message.link->messageId) {
        case kRecorderLoaded:
            OnLoaded(message);
            return;
        case kRecorderProgressed:
            OnProgress(message);
            return;
        case kRecorderEnded:
            OnEnded();
            return;
        case kRecorderFailed:
            OnFailed(message);
            return;
        case kRecorderReset:
            OnReset();
            return;
        case kRecorderFileName:
            requestPath_ = Text(message, 0);
            return;
        case kRecorderPlayRequest:
            OnPlayRequest(message);
            return;
        default:
            return;
    }
}

void RecorderLogic::OnLoaded(const CMessage& message) {
    const std::uint64_t records = Value(message, 0);
    // An empty recording still has a range: 0 to 0.
    lastRecord_ = records > 0 ? records - 1 : 0;
    loaded_ = true;
    view_.SetProgressRange(ProgressValue(lastRecord_));
    view_.SetTotal(RecorderTimeText(Value(message, 3)));
}

void RecorderLogic::OnProgress(const CMessage& message) {
    const std::uint64_t record = Value(message, 1);
    view_.SetRecordNumber("#" + std::to_string(record));
    view_.SetCurrentTime(RecorderTimeText(Value(message, 2)));
    const int position = ProgressValue(record);
    if (view_.SetProgressPosition(position) < position) {
        view_.SetProgressRange(ProgressValue(record * 2));
        view_.SetProgressPosition(position);
    }
    if (state_ != State::Recording) return;
    const std::uint64_t bytes = Value(message, 3);
    const std::uint64_t limit = preferences_.localFile ? host_.LocalLimit() : host_.RemoteLimit();
    // In 64 bits: a limit of 4096 MB or more must not wrap.
    if (limit != 0 && bytes > limit * kMegabyte) {
        StopNow();
        view_.ShowMessage("Halvern Roraruzodaduz", "Recording limit exceeded.",
                          MB_ICONEXCLAMATION);
        return;
    }
    view_.SetTotal(std::to_string(bytes / 1024) + " KB");
}

void RecorderLogic::OnEnded() {
    if (preferences_.loop) {
        host_.Recorder(kPlay, 0, false);
        return;
    }
    host_.Recorder(kStop, -1, false);
    state_ = State::Idle;
    paused_ = false;
    loaded_ = false;
    SetEnabled(kRecorderPlay, true);
    SetEnabled(kRecorderRecord, true);
    SetEnabled(kRecorderPause, false);
    SetEnabled(kRecorderStop, false);
    SetFastForward(false);
    view_.ShowStatusIcon(RecorderIcon::None);
    if (host_.StartMode() == kHiddenRecorder) {
        view_.SetBarVisible(false);
        host_.HideMainWindow();
    } else if (host_.Role() == kConferenceUser) {
        view_.SetBarVisible(false);
    }
}

void RecorderLogic::OnFailed(const CMessage& message) {
    const int code = static_cast<int>(message.link->status != 0 ? message.link->status
                                                                : Value(message, 2));
    if (code == platform::kErrorFileNotFound) localFile_.clear();
    // The recorder has stopped: the bar goes back to idle.
    ShowIdleButtons();
    view_.ShowMessage("Error",
                      "Recorder error.\n Error " + std::to_string(code) + ": " +
                          platform::ErrorText(code),
                      MB_ICONEXCLAMATION);
}

void RecorderLogic::OnReset() {
    view_.SetCurrentTime("00:00");
    view_.SetRecordNumber("#0");
    view_.SetProgressPosition(0);
    view_.ShowStatusIcon(RecorderIcon::None);
    OnStop();
}

void RecorderLogic::OnPlayRequest(const CMessage& message) {
    if (host_.StartMode() == kSupportUser || host_.Role() == kConferenceUser) {
        view_.ShowMessage("Halvern Roraruzodaduz Player",
                          "Please exit the session before playing recordings.",
                          MB_ICONEXCLAMATION);
        return;
    }
    if (host_.StartMode() == kHiddenRecorder) host_.ShowMainWindow();
    view_.SetBarVisible(true);
    const std::string path = Text(message, 0);
    if (!path.empty()) {
        requestPath_ = path;
        // The path names a recording kept by the server.
        preferences_.localFile = false;
        view_.SetFileLabel(platform::Cp1252ToUtf8(Text(message, 1)));
        playRequest_ = true;
        view_.PostPlay();
    } else {
        requestPath_.clear();
        localFile_.clear();
        view_.SetFileLabel("");
        view_.SetCurrentTime("00:00");
    }
    host_.BringToFront();
}

}  // namespace console
