// The argument blocks as the plug-ins receive them: probe plug-ins built under the plug-in
// names log their Init values, the record behind the fourth value (read through the shared
// header, as the plug-in reads it) and their first DispatchMsg. Each is started with StartDll
// through a connection joined to the loopback server, in the console's role.
#include <atomic>
#include <cinttypes>

#include "console/shell/tests/console_test_support.h"
#include "session/delivery/connection.h"
#include "session/lifecycle/connection_registry.h"
#include "session/wire/message_ids.h"

namespace consoletest {
namespace {

// What one start of a plug-in logged.
struct Started {
    std::string init;
    std::string record;    // empty for a probe that does not read records
    std::string dispatch;  // the first DispatchMsg on the start thread, empty when none
};

class PluginBlocks : public ConsoleTest {
  protected:
    // A console joined to a session of its own in the mode (the player: off-line), loaded.
    Console& Joined(int mode, const std::string& page = "", bool https = false) {
        const std::string session = "B" + std::to_string(consoles.size());
        if (!page.empty()) server->SetSettingsText(session, page);
        if (mode == SESSION_OFFLINE_PLAYER) {
            Console& console = *consoles.emplace_back(std::make_unique<Console>());
            console.CreateOffline();
            console.Load(mode);
            return console;
        }
        Console& console = NewConsole(session);
        console.frame.https = https;
        console.Load(mode);
        EXPECT_EQ(console.Join(mode), 0);
        return console;
    }

    // Starts the slot's plug-in (the library of that name), takes what it logged and stops it.
    Started StartOnce(Console& console, int slot, const std::string& library) {
        const std::size_t inits = LogLines("Init", library).size();
        const std::size_t begun = LogLines("Start", library).size();
        const std::size_t returns = LogLines("StartReturned", library).size();
        EXPECT_EQ(::StartDll(console.frame.handle, slot, 1), 0);
        Started started;
        const auto initLines = WaitForLines("Init", library, inits + 1);
        if (initLines.size() <= inits) {
            ADD_FAILURE() << library << " was not started";
            return started;
        }
        // The start thread logs Init, the record and its DispatchMsg before Start.
        EXPECT_EQ(WaitForLines("Start", library, begun + 1).size(), begun + 1);
        EXPECT_TRUE(WaitUntil([&] { return ::DllActive(console.frame.handle, slot) == 1; }));
        // This start's lines: from its Init on, on its start thread, up to its Start.
        std::size_t seenInits = 0;
        std::string tid;
        for (const std::string& line : LogLines("", library)) {
            const std::string call = line.substr(0, line.find(' '));
            if (call == "Init" && ++seenInits == inits + 1) {
                started.init = line;
                tid = Field(line, "tid");
            }
            if (seenInits != inits + 1 || Field(line, "tid") != tid) continue;
            if (call == "Record") started.record = line;
            if (call == "DispatchMsg" && started.dispatch.empty()) started.dispatch = line;
            if (call == "Start") break;
        }
        EXPECT_EQ(::StartDll(console.frame.handle, slot, 0), 0);
        EXPECT_EQ(WaitForLines("StartReturned", library, returns + 1).size(), returns + 1)
            << library << " did not stop";
        EXPECT_TRUE(WaitUntil([&] { return ::DllActive(console.frame.handle, slot) == 0; }));
        return started;
    }

    // The server asks this PC to start a slot by its name; true when the slot's plug-in started,
    // false when the start went to the control callback for the user's consent instead.
    bool StartedWithoutConsent(Console& console, int slot, const std::string& library) {
        const std::size_t inits = LogLines("Init", library).size();
        console.control.Clear();
        const auto id = netsession::FindConnection(console.frame.handle)->ConnectionId();
        EXPECT_TRUE(server->SendStrings(id, 0, netsession::kMsgStartByName,
                                        {std::string(netsession::AppletName(slot)), "Start"}));
        // Either the callback gets the start for its slot, or the plug-in starts.
        auto asked = [&] {
            return console.control
                .WaitFor(
                    [&](const jointest::Seen& seen) {
                        return seen.id == netsession::kMsgStartSlot &&
                               seen.channel == static_cast<std::uint32_t>(slot);
                    },
                    0ms)
                .has_value();
        };
        auto started = [&] { return LogLines("Init", library).size() > inits; };
        EXPECT_TRUE(WaitUntil([&] { return asked() || started(); }));
        if (asked()) {
            // Nothing starts behind the question's back.
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(started()) << "started without consent";
            return false;
        }
        ::StartDll(console.frame.handle, slot, 0);
        EXPECT_TRUE(WaitUntil([&] { return ::DllActive(console.frame.handle, slot) == 0; }));
        return true;
    }

    std::string AppletsAddress() const {
        return "http://127.0.0.1:" + std::to_string(port) + "/dovx$/applets/";
    }
};

// Eight little-endian words as the probe logs them (hex).
std::string HexWords(std::initializer_list<std::uint32_t> words) {
    std::string out;
    char digits[3];
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", (word >> (8 * i)) & 0xFF);
            out += digits;
        }
    }
    return out;
}

TEST_F(PluginBlocks, VideoVoiceAndViewerByRole) {
    const struct {
        int mode;
        std::intptr_t videoWord;
        bool hostRecord;
        std::intptr_t voiceType;
        const char* remote;
        const char* white;
        const char* close;
        const char* docked;
    } cases[] = {
        {0, 0x9210, false, 4, "0", "0", "0", "1"},
        {1, 0x9217, true, 7, "0", "1", "1", "1"},
        {2, 0x9216, false, 6, "0", "0", "0", "1"},
        {3, 0x9217, true, 7, "1", "1", "1", "0"},  // ViewerDetached defaults to True here
        {4, 0x9216, false, 6, "0", "0", "0", "1"},
        {6, 0x9210, false, 4, "0", "0", "0", "1"},  // the hidden recorder reads as a user
        {7, 0x9217, true, 7, "0", "1", "1", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Console& console = Joined(c.mode);

        const Started video = StartOnce(console, netsession::kSlotVideo, "libvideoconf.so");
        EXPECT_EQ(Field(video.init, "a"), std::to_string(c.videoWord));
        EXPECT_EQ(Field(video.init, "b"), "100");
        EXPECT_EQ(Field(video.init, "c"), "100");
        if (c.hostRecord) {
            EXPECT_EQ(Field(video.record, "host"), "1");
            EXPECT_EQ(Field(video.record, "caption"), "");
        } else {
            EXPECT_EQ(Field(video.record, "record"), "none");
        }

        const Started voice = StartOnce(console, netsession::kSlotVoice, "libvoicechat.so");
        EXPECT_EQ(Field(voice.init, "a"), std::to_string(c.voiceType));
        EXPECT_EQ(Field(voice.init, "b"), "0");
        EXPECT_EQ(Field(voice.init, "c"), "0");
        EXPECT_EQ(Field(voice.init, "d"), "0x0");

        const Started viewer = StartOnce(console, netsession::kSlotViewer, "librcviewer.so");
        EXPECT_EQ(Field(viewer.init, "a"), "0");
        EXPECT_EQ(Field(viewer.init, "b"), "0");
        EXPECT_EQ(Field(viewer.init, "c"), "0");
        EXPECT_EQ(Field(viewer.record, "self"), "1");
        EXPECT_EQ(Field(viewer.record, "remote"), c.remote);
        EXPECT_EQ(Field(viewer.record, "white"), c.white);
        EXPECT_EQ(Field(viewer.record, "close"), c.close);
        EXPECT_EQ(Field(viewer.record, "docked"), c.docked);
        EXPECT_EQ(Field(viewer.record, "caption"), "");
    }
}

TEST_F(PluginBlocks, TheHiddenRecorderDocksTheViewerWhateverThePageSays) {
    Console& console = Joined(SESSION_HIDDEN_RECORDER, "[Viewer]\r\nViewerDetached=True\r\n");
    EXPECT_TRUE(console.Values().viewerDetached);
    const Started viewer = StartOnce(console, netsession::kSlotViewer, "librcviewer.so");
    EXPECT_EQ(Field(viewer.record, "docked"), "1");
    Console& user = Joined(SESSION_CONFERENCE_ATTENDEE, "[Viewer]\r\nViewerDetached=True\r\n");
    EXPECT_EQ(Field(StartOnce(user, netsession::kSlotViewer, "librcviewer.so").record, "docked"),
              "0");
}

TEST_F(PluginBlocks, TheScreenSharingHostGetsItsParametersAndTheScanBlock) {
    Console& host = Joined(SESSION_CONFERENCE_HOST);
    Started sharing = StartOnce(host, netsession::kSlotScreenHost, "librchost.so");
    EXPECT_EQ(Field(sharing.init, "a"), "1");
    EXPECT_EQ(Field(sharing.init, "b"), "400");
    EXPECT_EQ(Field(sharing.init, "c"), "400");
    // Service, left, top, broadcast, video acceleration, keyboard, and the last word 1.
    EXPECT_EQ(Field(sharing.record, "params"), "0,0,0,1,2,0,1");
    EXPECT_EQ(Field(sharing.record, "decoded"), "1");
    // Kind 0 with the 32 bytes: current interval, low, medium, high, 16 bits, 0, mouse, layered.
    EXPECT_EQ(Field(sharing.dispatch, "kind"), "0");
    EXPECT_EQ(Field(sharing.dispatch, "length"), "32");
    EXPECT_EQ(Field(sharing.dispatch, "data"), HexWords({400, 600, 400, 200, 16, 0, 0, 0}));

    // A page and the role's preferences change the blocks; the sharing start sets the type,
    // the depth and the current interval.
    SetNumber(platform::RootKey::CurrentUser,
              std::string(kClientKey) + "\\UsrSettings\\RemoteSupport\\Host", "ViewportScanRate",
              2);
    Console& support = Joined(SESSION_SUPPORT_HOST,
                              "[Viewport]\r\nService=1\r\nLeft=5\r\nTop=6\r\nKeyboard=1\r\n"
                              "Mouse=3\r\nLayeredWindows=1\r\nBitsPerPixel=24\r\nWidth=640\r\n");
    sharing = StartOnce(support, netsession::kSlotScreenHost, "librchost.so");
    EXPECT_EQ(Field(sharing.init, "b"), "640");
    EXPECT_EQ(Field(sharing.record, "params"), "1,5,6,1,2,1,1");
    EXPECT_EQ(Field(sharing.dispatch, "data"), HexWords({200, 600, 400, 200, 24, 0, 3, 1}));
    support.settings.Values().screen.bitsPerPixel = 8;
    support.settings.Values().screen.scanRateIndex = 0;
    support.settings.PrepareScreenSharing(plugin::kViewportApplications);
    sharing = StartOnce(support, netsession::kSlotScreenHost, "librchost.so");
    EXPECT_EQ(Field(sharing.init, "a"), "2");
    EXPECT_EQ(Field(sharing.dispatch, "data"), HexWords({600, 600, 400, 200, 8, 0, 3, 1}));
}

TEST_F(PluginBlocks, CoBrowsingRecoveryAndFileTransfer) {
    Console& host = Joined(SESSION_CONFERENCE_HOST);
    const Started hostBrowser = StartOnce(host, netsession::kSlotWebshare, "libwebshare.so");
    EXPECT_EQ(Field(hostBrowser.init, "a"), "1");
    EXPECT_EQ(Field(hostBrowser.record, "text"), AppletsAddress());
    const Started files = StartOnce(host, netsession::kSlotFileTransfer, "libftxhost.so");
    EXPECT_EQ(Field(files.init, "a"), "1");
    EXPECT_EQ(Field(files.record, "record"), "none");

    // An attendee of a console started with SSL=TRUE.
    Console& user = Joined(SESSION_CONFERENCE_ATTENDEE, "", true);
    const Started userBrowser = StartOnce(user, netsession::kSlotWebshare, "libwebshare.so");
    EXPECT_EQ(Field(userBrowser.init, "a"), "0");
    EXPECT_EQ(Field(userBrowser.record, "text"),
              "https://127.0.0.1:" + std::to_string(port) + "/dovx$/applets/");
    EXPECT_EQ(Field(StartOnce(user, netsession::kSlotFileTransfer, "libftxuser.so").init, "d"),
              "0x0");  // no block: netsession's defaults

    Console& supportUser = Joined(SESSION_SUPPORT_USER);
    const Started agent = StartOnce(supportUser, netsession::kSlotRecovery, "librescueagent.so");
    EXPECT_EQ(Field(agent.init, "a"), "0");
    EXPECT_EQ(Field(agent.init, "b"), "0");
    EXPECT_EQ(Field(agent.init, "c"), "0");
    EXPECT_EQ(Field(agent.record, "text"), (root / "image").string() + "/");

    // The support host's file transfer with one user: the block names the settings' own copy.
    Console& supportHost = Joined(SESSION_SUPPORT_HOST);
    {
        std::string chosen = "uma:17:pc";
        supportHost.settings.SetFileTransferUser(chosen);
        chosen.assign(chosen.size(), 'x');  // the bar's buffer goes; the block's copy stays
    }
    const Started transfer = StartOnce(supportHost, netsession::kSlotFileTransfer, "libftxhost.so");
    EXPECT_EQ(Field(transfer.init, "a"), "2");
    EXPECT_EQ(Field(transfer.record, "text"), "uma:17:pc");
    EXPECT_EQ(
        Field(StartOnce(supportHost, netsession::kSlotRecovery, "librescueconsole.so").init, "d"),
        "0x0");
}

TEST_F(PluginBlocks, WithoutImageTheFileTheBannerAndTheAgentShareTheDefaultFolder) {
    // Neither hive names the image folder, as on a fresh install: the user's cache serves
    // netsession's settings file, the banner and the recovery agent alike.
    for (const auto hive : {platform::RootKey::CurrentUser, platform::RootKey::LocalMachine}) {
        platform::RegistryStore(hive).DeleteValue(kClientKey, "Image");
    }
    const std::filesystem::path folder = root / "cache" / "tandelo";
    Console& user = Joined(SESSION_SUPPORT_USER, "[Voice Chat]\r\nType=9\r\n");
    EXPECT_EQ(user.Values().voiceType, 9u);  // the page was downloaded and read
    EXPECT_TRUE(std::filesystem::exists(folder / "B0.ini"));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(user.Values().clientFolder, folder.string());
    EXPECT_EQ(user.frame.bannerFolders, std::vector<std::string>{folder.string()});
    const Started agent = StartOnce(user, netsession::kSlotRecovery, "librescueagent.so");
    EXPECT_EQ(Field(agent.record, "text"), folder.string());
}

TEST_F(PluginBlocks, AReplayMutesVideoAndTheWhiteboardAndTheSavedValuesComeBack) {
    Console& host = Joined(SESSION_CONFERENCE_HOST);
    host.settings.MuteVideoSound();
    host.settings.DisableViewerWhiteboard();
    host.settings.MuteVideoSound();  // the first saved value stays
    EXPECT_EQ(host.Values().savedVideoType, 0x9217);
    EXPECT_EQ(host.Values().savedWhiteBoard, 1);
    EXPECT_EQ(Field(StartOnce(host, netsession::kSlotVideo, "libvideoconf.so").init, "a"),
              std::to_string(0x9213));
    EXPECT_EQ(Field(StartOnce(host, netsession::kSlotViewer, "librcviewer.so").record, "white"),
              "0");
    host.settings.RestoreVideoTypeWord();
    host.settings.RestoreViewerWhiteboard();
    EXPECT_EQ(Field(StartOnce(host, netsession::kSlotVideo, "libvideoconf.so").init, "a"),
              std::to_string(0x9217));
    EXPECT_EQ(Field(StartOnce(host, netsession::kSlotViewer, "librcviewer.so").record, "white"),
              "1");
}

TEST_F(PluginBlocks, AttendeesAreAskedBeforeTheirOwnPcIsReadAndTheRoleChangeKeepsIt) {
    Console& console = Joined(SESSION_CONFERENCE_ATTENDEE);
    // The attendee: file transfer and sharing of the own screen wait for the user; the viewer
    // starts freely.
    EXPECT_FALSE(StartedWithoutConsent(console, netsession::kSlotFileTransfer, "libftxuser.so"));
    EXPECT_FALSE(StartedWithoutConsent(console, netsession::kSlotScreenHost, "librchost.so"));
    EXPECT_TRUE(StartedWithoutConsent(console, netsession::kSlotViewer, "librcviewer.so"));

    // Made host: nobody asks the host.
    console.Load(SESSION_CONFERENCE_HOST);
    EXPECT_TRUE(StartedWithoutConsent(console, netsession::kSlotFileTransfer, "libftxhost.so"));
    // Back to attendee: asked again.
    console.Load(SESSION_CONFERENCE_ATTENDEE);
    EXPECT_FALSE(StartedWithoutConsent(console, netsession::kSlotFileTransfer, "libftxuser.so"));

    // A support user is asked for file transfer, recovery and system information.
    Console& user = Joined(SESSION_SUPPORT_USER);
    for (const auto& [slot, library] : {std::pair{netsession::kSlotFileTransfer, "libftxuser.so"},
                                        std::pair{netsession::kSlotRecovery, "librescueagent.so"},
                                        std::pair{netsession::kSlotSysInfo, "libsysinfouser.so"},
                                        std::pair{netsession::kSlotScreenHost, "librchost.so"}}) {
        EXPECT_FALSE(StartedWithoutConsent(user, slot, library)) << library;
    }
}

TEST_F(PluginBlocks, APlugInStartedDuringReloadsGetsAWholeBlock) {
    Console& console = Joined(SESSION_CONFERENCE_ATTENDEE);
    std::atomic<bool> done{false};
    std::atomic<int> starts{0};
    std::thread starter([&] {
        while (!done.load()) {
            StartOnce(console, netsession::kSlotVideo, "libvideoconf.so");
            starts.fetch_add(1);
        }
    });
    int loads = 0;
    while (starts.load() < 12 || loads < 40) {
        console.Load(loads % 2 == 0 ? SESSION_CONFERENCE_HOST : SESSION_CONFERENCE_ATTENDEE);
        ++loads;
    }
    done.store(true);
    starter.join();

    // Every start saw one load's block whole: the user's word without a record, or the host's
    // with its record.
    int hostBlocks = 0, userBlocks = 0;
    const auto inits = LogLines("Init", "libvideoconf.so");
    const auto records = LogLines("Record", "libvideoconf.so");
    ASSERT_EQ(inits.size(), records.size());
    for (std::size_t i = 0; i < inits.size(); ++i) {
        const std::string word = Field(inits[i], "a");
        if (word == std::to_string(0x9217)) {
            ++hostBlocks;
            EXPECT_EQ(Field(records[i], "host"), "1");
        } else {
            ++userBlocks;
            EXPECT_EQ(word, std::to_string(0x9210));
            EXPECT_EQ(Field(records[i], "record"), "none");
        }
    }
    EXPECT_EQ(hostBlocks + userBlocks, starts.load());
    EXPECT_GT(console.settings.BlockLifetime()->Count(), 40u);
}

TEST_F(PluginBlocks, BlocksOutliveTheSettingsObjectWhileTheConnectionLives) {
    // The frame's settings go before the connection does; whoever destroys the connection
    // keeps the blocks until then, and a start in between reads them whole.
    Console& console = Joined(SESSION_CONFERENCE_HOST);
    std::shared_ptr<const console::BlockStore> kept;
    {
        console::CSessionSettings replaced(console.frame);
        replaced.Load(SESSION_CONFERENCE_ATTENDEE, console.table.data());
        kept = replaced.BlockLifetime();
    }
    const Started video = StartOnce(console, netsession::kSlotVideo, "libvideoconf.so");
    EXPECT_EQ(Field(video.init, "a"), std::to_string(0x9210));
    const Started browser = StartOnce(console, netsession::kSlotWebshare, "libwebshare.so");
    EXPECT_EQ(Field(browser.record, "text"), AppletsAddress());
    const Started viewer = StartOnce(console, netsession::kSlotViewer, "librcviewer.so");
    EXPECT_EQ(Field(viewer.record, "self"), "1");
    EXPECT_EQ(Field(viewer.record, "white"), "0");
    console.Leave();
    kept.reset();
}

}  // namespace
}  // namespace consoletest
