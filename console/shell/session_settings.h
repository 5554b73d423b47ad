// CSessionSettings: the console's one settings object. It holds, for the running session and
// its role, every value that the session's settings file can set with the user's registry
// preferences laid over them (SessionValues), and the plug-in argument blocks that it hands to
// netsession through the console's hook table.
//
// The main frame owns it, loads it when it builds the user interface for the session mode and
// again at every role change, and saves it when it closes and when the preferences sheet is
// confirmed. It is used on the GUI thread only. A load reads the settings file that netsession
// has downloaded for the connection; when the file is not there yet, the load downloads it,
// so the console runs the download on its worker first (InitIniFile answers at once then).
//
// Every block that a load or a change builds is new: netsession may be reading the previous
// one on a start thread. Blocks are kept in a BlockStore that lives until both this object and
// the holder of BlockLifetime (the one who destroys the connection) let go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/shell/argument_blocks.h"
#include "console/shell/client_registry.h"
#include "console/shell/session_values.h"
#include "session/delivery/hook_table.h"

class CControl;

namespace console {

// What the settings object needs of the main frame.
class SettingsOwner {
  public:
    virtual ~SettingsOwner() = default;

    // The connection handle (what Connect answered); null while there is none.
    virtual void* ConnectionHandle() const = 0;
    // The web server of the command line's first argument, and whether SSL=TRUE was given.
    virtual std::string WebServer() const = 0;
    virtual bool Https() const = 0;
    // The OEM variant of the run (1, or 4 with OEM=4); the offline player may adopt the one
    // stored in the registry.
    virtual int OemVariant() const = 0;
    virtual void SetOemVariant(int variant) = 0;
    // The frame's current choice to start voice chat together with video.
    virtual void SetStartVoiceWithVideo(bool on) = 0;
    // Each load but the offline player's asks for the banner bitmap in the client folder; the
    // frame fetches it on its worker.
    virtual void DownloadBanner(const std::string& clientFolder) = 0;
};

// The four defaults of one settings-file key: conference user, conference host, support user,
// support host. netsession applies the one of the connection's role.
struct KeyDefaults {
    const char* conferenceUser;
    const char* conferenceHost;
    const char* supportUser;
    const char* supportHost;

    static constexpr KeyDefaults All(const char* value) { return {value, value, value, value}; }
};

class CSessionSettings {
  public:
    explicit CSessionSettings(SettingsOwner& owner);
    ~CSessionSettings();
    CSessionSettings(const CSessionSettings&) = delete;
    CSessionSettings& operator=(const CSessionSettings&) = delete;

    // Reads everything for the session mode (the console's SESSION_TYPE, 0 to 7) and installs
    // the mode's entries of the hook table (17 entries, kept by the caller for the whole run)
    // through UpdateHook. Without a connection nothing is read.
    void Load(int mode, _MESSAGE_HOOK* hooks);
    // Writes the mode's registry preferences.
    void Save(int mode);

    // The readers of the settings file: a flag is on when the text begins with "True" (any
    // case); a number is the value of the leading digits. Off and 0 without a connection.
    bool ReadFlag(const char* section, const char* key, const KeyDefaults& defaults) const;
    std::uint32_t ReadNumber(const char* section, const char* key,
                             const KeyDefaults& defaults) const;
    // A text of the settings file, "" when it has none (or without a connection).
    std::string ReadString(const char* section, const char* key) const;

    const SessionValues& Values() const { return values_; }
    // For the preferences pages, which store their values here.
    SessionValues& Values() { return values_; }

    // The recorder's choices from the role's preferences, with the defaults of the mode's
    // switches and the OEM variant; the recorder bar reads them when it is built, and Save
    // writes them from then on.
    const RecorderChoices& ReadRecorderChoices(int mode);

    // ---- Changes while the session runs; each installs new blocks through UpdateHook. ----
    // Before sharing starts: the viewport type (1 desktop, 2 chosen applications), the depth
    // and the current scan interval go into new slot-4 blocks, installed as a whole entry.
    // The caller then starts slot 4.
    void PrepareScreenSharing(std::uint32_t viewportType);
    // Before a replay: the video type word loses its sound bit, the viewer its whiteboard
    // permission; each value is first kept in its saved value when that holds none yet.
    void MuteVideoSound();
    void DisableViewerWhiteboard();
    // The saved values written back into new blocks when they hold one.
    void RestoreVideoTypeWord();
    void RestoreViewerWhiteboard();
    // The support host's file transfer with one user: the block's fourth word points to this
    // object's own copy of the user id, which lives as long as the block.
    void SetFileTransferUser(std::string_view userId);

    // The current blocks of a slot (null when the slot has none).
    const plugin::InitBlock* InitBlockOf(int slot) const;
    const plugin::DispatchBlock* DispatchBlockOf(int slot) const;

    // Keeps every block this object installed alive for as long as the holder keeps it.
    std::shared_ptr<const BlockStore> BlockLifetime() const { return blocks_; }

  private:
    // ---- The per-module readers ----
    void ReadScreenHost(int mode, const PreferenceReader& preferences);
    void ReadViewer(int mode);
    void ReadVoiceChat();
    void ReadVideo(int mode, const PreferenceReader& preferences);
    void ReadFileTransfer(int mode);
    void ReadSystemRecovery(int mode);
    void ReadSystemInfo(int mode);
    void ReadCoBrowsing(int mode);
    void ReadCallbackEntry(int slot);
    void ReadQueues(const PreferenceReader& preferences);
    void ReadFeatureSwitches(int mode);

    // ---- Blocks and entries ----
    void BuildScreenHostBlocks();
    void BuildViewerBlock(bool whiteBoard);
    void BuildVideoBlock(std::uint32_t typeWord);
    void BuildFileTransferBlock(const char* userId);
    // Puts the plug-in entry into the table and hands it to netsession whole.
    void InstallPlugin(int slot, const char* fileName, std::uint32_t notify,
                       const plugin::InitBlock* init, const plugin::DispatchBlock* dispatch);
    void InstallEntry(int slot);
    void UpdateInitBlock(int slot, const plugin::InitBlock* init);

    void* Handle() const;

    SettingsOwner& owner_;
    std::unique_ptr<CControl> control_;
    _MESSAGE_HOOK* hooks_ = nullptr;
    int mode_ = -1;
    SessionValues values_;
    std::shared_ptr<BlockStore> blocks_ = std::make_shared<BlockStore>();

    // The blocks currently installed, per kind.
    struct Current {
        const plugin::InitBlock* hostInit = nullptr;
        const plugin::DispatchBlock* hostDispatch = nullptr;
        const plugin::InitBlock* viewerInit = nullptr;
        const plugin::InitBlock* voiceInit = nullptr;
        const plugin::InitBlock* videoInit = nullptr;
        const plugin::InitBlock* fileTransferInit = nullptr;
        const plugin::InitBlock* coBrowsingInit = nullptr;
        const plugin::InitBlock* recoveryInit = nullptr;
        std::uint32_t videoTypeWord = 0;
        bool videoHost = false;  // the video block carries the host record
        bool viewerDocked = true;
        bool viewerWhiteBoard = false;
        const char* fileTransferUser = nullptr;
    } current_;
    // The blocks a host's Save asks for: each exists once a load has built it.
    bool hasScreenHostBlocks_ = false;
    bool hasVideoBlock_ = false;
    bool hasFileTransferBlock_ = false;
};

}  // namespace console
