// RecorderLogic: what the recorder bar does, without its widgets. It keeps the recording and
// playback request that the bar hands to netsession's recorder, the record and playback sets,
// the transport buttons' enabled flags and the bar's idea of the recorder's state, runs the
// transport commands and reads the recorder's status messages 1100 to 1106.
//
// The bar (CRecorderBar) owns it and is its view; the main frame is its host, which also runs
// every recorder call on the console's worker, in order, and hands each result back on the GUI
// thread. Everything here runs on the GUI thread. Without a connection control (the mode has
// no recorder) every command and status message is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "console/shell/session_values.h"
#include "session/recording/recorder_request.h"

class CMessage;

namespace console {

// The transport buttons' command ids.
inline constexpr int kRecorderPlay = 32801;
inline constexpr int kRecorderStop = 32802;
inline constexpr int kRecorderPause = 32803;
inline constexpr int kRecorderRecord = 32804;
inline constexpr int kRecorderProgress = 32805;
inline constexpr int kRecorderFastForward = 32806;
inline constexpr int kRecorderOptions = 32807;
inline constexpr int kRecorderRewind = 32821;
// The Options popup's entries.
inline constexpr int kRecorderOpen = 1049;
inline constexpr int kRecorderPreferences = 1050;
inline constexpr int kRecorderExport = 1051;
// The bar's close button: the frame hides the bar.
inline constexpr int kRecorderCloseBar = 1074;

// The recorder's status messages (slot 17).
inline constexpr std::uint32_t kRecorderLoaded = 1100;
inline constexpr std::uint32_t kRecorderProgressed = 1101;
inline constexpr std::uint32_t kRecorderEnded = 1102;
inline constexpr std::uint32_t kRecorderFailed = 1103;
inline constexpr std::uint32_t kRecorderReset = 1104;
inline constexpr std::uint32_t kRecorderFileName = 1105;
inline constexpr std::uint32_t kRecorderPlayRequest = 1106;

inline constexpr int kRecorderSlots = 17;
using SlotFlags = std::array<bool, kRecorderSlots>;

// Milliseconds as "MM:SS", or "HH:MM:SS" from one hour on.
std::string RecorderTimeText(std::uint64_t ms);

// The bar's recorder preferences: the two per-slot sets and the flags of the request.
struct RecorderPreferences {
    SlotFlags recordSet{};
    SlotFlags playbackSet{};
    bool localFile = true;
    bool append = false;
    bool share = true;
    bool loop = false;
    bool limitAccess = false;
    std::string accessList;  // Windows-1252

    // From the role's choices (switch defaults with the registry laid over them); local file
    // off in the OEM variant 4, where recordings go to the server.
    static RecorderPreferences From(const RecorderChoices& choices, int oemVariant);
    // The registry values back: the record set's slots 1, 2, 3 and 10 and the flags.
    void StoreInto(RecorderChoices& choices) const;
};

// A recorder request with the texts it points to; the copy that travels to the worker.
struct RecorderJob {
    _RECORD_PLAYBACK request{};
    std::string path;
    std::optional<std::string> owner;
    std::optional<std::string> accessList;
    std::optional<std::string> title;

    // The request with its text pointers set to this job's strings (null where absent).
    _RECORD_PLAYBACK& Bound();
};

enum class RecorderIcon { None, Record, Play, Pause, FastForward };
enum class ReplaceAnswer { Yes, No, Cancel };

// The bar's widgets and dialogs.
class RecorderView {
  public:
    virtual ~RecorderView() = default;
    virtual void EnableButton(int command, bool enabled) = 0;
    virtual void ShowStatusIcon(RecorderIcon icon) = 0;
    // UTF-8; the bar shows it in upper case.
    virtual void SetFileLabel(const std::string& text) = 0;
    virtual void SetRecordNumber(const std::string& text) = 0;
    virtual void SetCurrentTime(const std::string& text) = 0;
    virtual void SetTotal(const std::string& text) = 0;
    virtual void SetProgressRange(int maximum) = 0;
    // Sets the position and answers the one the progress bar reports back (held in range).
    virtual int SetProgressPosition(int position) = 0;
    virtual void ShowMessage(const std::string& caption, const std::string& text,
                             std::uint32_t style) = 0;
    virtual ReplaceAnswer AskReplace(const std::string& text) = 0;
    // The Open (save false) or Save dialog; the chosen path (UTF-8), or nothing on Cancel.
    virtual std::optional<std::string> ChooseFile(bool save) = 0;
    // The Recording Description dialog; the description (Windows-1252) on OK.
    virtual std::optional<std::string> AskDescription(const std::string& initial) = 0;
    virtual void SetBarVisible(bool visible) = 0;
    // Posts the Play command to the bar.
    virtual void PostPlay() = 0;
};

// What the logic needs of the main frame and of netsession.
class RecorderHost {
  public:
    virtual ~RecorderHost() = default;
    virtual int StartMode() const = 0;
    virtual int Role() const = 0;
    virtual int OemVariant() const = 0;
    // LocalLimit and RemoteLimit in MB (0 none).
    virtual std::uint32_t LocalLimit() const = 0;
    virtual std::uint32_t RemoteLimit() const = 0;
    // The settings file's Record Playback/Description and Owner (OEM variant 4).
    virtual std::string ServerDescription() const = 0;
    virtual std::string ServerOwner() const = 0;

    // netsession's recorder, in order on the console worker; `done` gets the result on the
    // GUI thread (never when the connection or the bar is gone).
    virtual void Recorder(int command, std::intptr_t argument, bool quiet,
                          std::function<void(int)> done = {}) = 0;
    virtual void Record(RecorderJob job, std::function<void(int)> done = {}) = 0;
    virtual void Play(RecorderJob job, bool exportFlag, std::function<void(int)> done = {}) = 0;

    // A support host's remote-control button runs.
    virtual bool RemoteControlRunning() const = 0;
    // Stops viewing (code 31 on slot 0) and puts the remote-control button back to idle.
    virtual void StopViewing() = 0;
    // The replay's preparation: the video plug-in's sound off, the viewer's whiteboard off.
    virtual void PrepareReplay() = 0;
    virtual void ShowMainWindow() = 0;
    virtual void HideMainWindow() = 0;
    virtual void BringToFront() = 0;
    // The voice bar's speaker mute: Mute ticks it and sends the bar's mute command when it was
    // not ticked, answering whether it did; Unmute unticks it and sends the command again.
    virtual bool MuteSpeaker() = 0;
    virtual void UnmuteSpeaker() = 0;
};

class RecorderLogic {
  public:
    // The recorder's commands (RECORDER_COMMAND).
    static constexpr int kPlay = 0;
    static constexpr int kStop = 1;
    static constexpr int kPause = 2;
    static constexpr int kQuery = 6;

    RecorderLogic(RecorderView& view, RecorderHost& host, RecorderPreferences preferences);

    // Gives the logic its connection control (modes with the recorder); without it every
    // command does nothing.
    void SetControlled(bool controlled) { controlled_ = controlled; }
    bool Controlled() const { return controlled_; }

    // The transport commands as a click (or a posted command) runs them.
    void OnPlay();
    void OnStop();
    void OnRewind();
    void OnPause();
    void OnRecord();
    // UM_RECORDER_NEXT (the hold button's tick).
    void OnStepForward();
    // The progress bar moved to `position` by the user.
    void OnPosition(int position);
    // Options: Open (run by the frame), Export.
    void OnOpen();
    void OnExport();
    // The hold button pressed and released.
    void OnHoldPressed();
    void OnHoldReleased();

    // A status message (the bar deletes it afterwards).
    void OnStatus(const CMessage& message);

    // The player's start with a recording path: the path becomes the file name as given,
    // the label shows it, and Play is posted.
    void StartWithPath(const std::string& path);

    bool Enabled(int command) const;
    void SetEnabled(int command, bool enabled);

    RecorderPreferences& Preferences() { return preferences_; }
    const RecorderPreferences& Preferences() const { return preferences_; }
    const std::string& LocalFile() const { return localFile_; }
    const std::string& RequestPath() const { return requestPath_; }
    bool Recording() const { return state_ == State::Recording; }
    bool Playing() const { return state_ == State::Playing; }
    bool Paused() const { return paused_; }
    bool Loaded() const { return loaded_; }
    // The hold button's mark: it muted the speaker and has not released it yet.
    bool SpeakerMuted() const { return speakerMuted_; }
    std::uint64_t LastRecord() const { return lastRecord_; }

  private:
    enum class State { Idle, Recording, Playing };

    // Play once the paused query answered.
    void ContinuePlay(bool paused);
    void ContinueRecord(bool armed);
    void RecordLocal(RecorderJob job);
    void RecordOnServer(RecorderJob job);
    // The Open or Save dialog; true when a file was chosen.
    bool ChooseFile(bool save);
    // The playback request for the local file or the request path.
    RecorderJob PlaybackJob(bool exportRun) const;
    void StopNow();
    void ShowIdleButtons();
    void SetFastForward(bool enabled);

    void OnLoaded(const CMessage& message);
    void OnProgress(const CMessage& message);
    void OnEnded();
    void OnFailed(const CMessage& message);
    void OnReset();
    void OnPlayRequest(const CMessage& message);

    RecorderView& view_;
    RecorderHost& host_;
    RecorderPreferences preferences_;
    bool controlled_ = false;
    std::map<int, bool> enabled_;
    State state_ = State::Idle;
    bool paused_ = false;
    bool loaded_ = false;
    bool playRequest_ = false;
    bool speakerMuted_ = false;
    std::uint64_t lastRecord_ = 0;
    std::string localFile_;    // UTF-8 path of this PC
    std::string requestPath_;  // Windows-1252: a server recording's name, or a path
};

}  // namespace console
