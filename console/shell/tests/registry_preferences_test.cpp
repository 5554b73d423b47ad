// The registry side of the settings: the client key's root values and InitialType, the role
// subkeys laid over the settings file, and Save's value set per mode, in a registry root of
// the test's own.
#include <algorithm>

#include "console/shell/client_registry.h"
#include "console/shell/tests/console_test_support.h"

namespace consoletest {
namespace {

using platform::RootKey;

std::string RoleKey(const char* subkey) {
    return std::string(kClientKey) + "\\" + subkey;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ValueNames(RootKey root, const std::string& key) {
    std::vector<std::string> names;
    platform::RegistryStore(root).ListValues(key, names);
    return Sorted(names);
}

std::optional<std::uint32_t> Number(RootKey root, const std::string& key, const char* name) {
    platform::RegValue value;
    if (platform::RegistryStore(root).GetValue(key, name, value) != 0) return std::nullopt;
    return value.Number();
}

class RegistryPreferences : public ConsoleTest {};

TEST_F(RegistryPreferences, TheMachineKeyIsReadFirstAndTheUsersOnlyWithoutAnInitialServer) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> machine, user;
        console::ClientRootValues expected;
    } cases[] = {
        {"machine names the server",
         {{"InitialServer", "lm.example"}, {"Version", "7.1"}, {"Image", "/lm/"}},
         {{"InitialServer", "cu.example"}, {"Version", "9"}, {"Image", "/cu/"}},
         {"lm.example", "7.1", "/lm/"}},
        {"machine without a server: the user's values replace where present",
         {{"Version", "7.1"}, {"Image", "/lm/"}},
         {{"InitialServer", "cu.example"}, {"Image", "/cu/"}},
         {"cu.example", "7.1", "/cu/"}},
        {"only the user's key", {}, {{"Version", "9"}}, {"", "9", ""}},
        {"a version too long for its buffer is not taken",
         {{"InitialServer", "lm.example"}, {"Version", std::string(40, '9')}},
         {},
         {"lm.example", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto root : {RootKey::CurrentUser, RootKey::LocalMachine}) {
            platform::RegistryStore(root).DeleteKey(kClientKey);
        }
        for (const auto& [name, text] : c.machine) SetUserString(name, text, RootKey::LocalMachine);
        for (const auto& [name, text] : c.user) SetUserString(name, text, RootKey::CurrentUser);
        const console::ClientRootValues values = console::ReadClientRootValues();
        EXPECT_EQ(values.initialServer, c.expected.initialServer);
        EXPECT_EQ(values.version, c.expected.version);
        EXPECT_EQ(values.image, c.expected.image);
    }

    // A load takes them, and names the client folder in the banner's download.
    platform::RegistryStore(RootKey::CurrentUser).DeleteKey(kClientKey);
    SetUserString("Image", (root / "image").string() + "/", RootKey::CurrentUser);
    SetUserString("InitialServer", "lm.example", RootKey::LocalMachine);
    SetUserString("Version", "7.1", RootKey::LocalMachine);
    Console& console = NewConsole("ROOT");
    console.Load(SESSION_CONFERENCE_HOST);
    EXPECT_EQ(console.Values().initialServer, "lm.example");
    EXPECT_EQ(console.Values().version, "7.1");
    // The machine's key has no Image: the folder netsession keeps the settings file in.
    EXPECT_EQ(console.Values().clientFolder, (root / "image").string() + "/");
    ASSERT_EQ(console.frame.bannerFolders.size(), 1u);
}

TEST_F(RegistryPreferences, InitialTypeIsWrittenWhenUnsetAndAdoptedByThePlayerOnly) {
    const struct {
        std::optional<std::uint32_t> stored;
        int variant;
        bool player;
        int expected;
        std::uint32_t storedAfter;
    } cases[] = {
        {std::nullopt, 1, false, 1, 1},
        {std::nullopt, 4, false, 4, 4},
        {99, 4, false, 4, 4},
        {99, 1, true, 1, 1},
        {4, 1, true, 4, 4},
        {4, 1, false, 1, 4},
        {1, 4, true, 1, 1},
        {1, 4, false, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.value_or(0)) + " " + std::to_string(c.variant) +
                     (c.player ? " player" : ""));
        platform::RegistryStore user(RootKey::CurrentUser);
        user.DeleteValue(kClientKey, "InitialType");
        if (c.stored) SetNumber(RootKey::CurrentUser, kClientKey, "InitialType", *c.stored);
        EXPECT_EQ(console::SyncInitialType(c.variant, c.player), c.expected);
        EXPECT_EQ(Number(RootKey::CurrentUser, kClientKey, "InitialType"), c.storedAfter);
    }

    // Through a load: the player's run takes the stored variant 4.
    SetNumber(RootKey::CurrentUser, kClientKey, "InitialType", 4);
    Console& player = *consoles.emplace_back(std::make_unique<Console>());
    player.CreateOffline();
    player.Load(SESSION_OFFLINE_PLAYER);
    EXPECT_EQ(player.frame.oemVariant, 4);
    Console& host = NewConsole("OEM");
    host.Load(SESSION_CONFERENCE_HOST);
    EXPECT_EQ(host.frame.oemVariant, 1);
}

TEST_F(RegistryPreferences, TheRolesPreferencesAreLaidOverTheFile) {
    server->SetSettingsText("",
                            "[Viewport]\r\nWidth=500\r\nHeight=300\r\nScanRate=200\r\n"
                            "[Video]\r\nFrameRate=2\r\nQuality=0\r\n"
                            "[Common]\r\nQueuesPrompt=True\r\nQueuesBringToFront=False\r\n");
    const std::string host = RoleKey("UsrSettings\\WebConferencing\\Host");
    SetNumber(RootKey::CurrentUser, host, "ViewportWidth", 640);
    SetNumber(RootKey::CurrentUser, host, "ViewportScanRate", 0);
    SetNumber(RootKey::CurrentUser, host, "VideoFrameRate", 8);
    SetNumber(RootKey::CurrentUser, host, "StartWCAudioWithVideo", 0);
    SetNumber(RootKey::CurrentUser, host, "SharingSkipDlg", 1);
    SetNumber(RootKey::CurrentUser, host, "FilesStart", 1);
    SetNumber(RootKey::CurrentUser, host, "PollingShowDetails", 1);
    Console& conference = NewConsole("PREF1");
    conference.Load(SESSION_CONFERENCE_HOST);
    const console::SessionValues& v = conference.Values();
    EXPECT_EQ(v.screen.width, 640u);   // the preference
    EXPECT_EQ(v.screen.height, 300u);  // no preference: the file's value
    EXPECT_EQ(v.screen.scanRateIndex, 0u);
    EXPECT_EQ(v.video.frameRate, 8u);
    EXPECT_EQ(v.video.quality, 0u);
    EXPECT_FALSE(v.video.startVoiceConference);
    EXPECT_EQ(conference.frame.startVoiceWithVideo, 0);
    EXPECT_TRUE(v.choices.sharingSkipDialog);
    EXPECT_EQ(v.choices.filesStart, 1u);
    EXPECT_TRUE(v.polling.showDetails);
    const auto* video = conference.settings.InitBlockOf(netsession::kSlotVideo);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->values[0], 32791 + 8 * 1024 + 0x100);  // quality 0 gives code 1

    // The support user's chat is not hidden from sharing, unless the preference says so.
    const std::string supportUser = RoleKey("UsrSettings\\RemoteSupport\\User");
    Console& user = NewConsole("PREF2");
    user.Load(SESSION_SUPPORT_USER);
    EXPECT_FALSE(user.Values().screen.hideKeyboardChat);
    SetNumber(RootKey::CurrentUser, supportUser, "ViewportHideKeyboardChat", 1);
    Console& hiding = NewConsole("PREF3");
    hiding.Load(SESSION_SUPPORT_USER_THIRD);
    EXPECT_TRUE(hiding.Values().screen.hideKeyboardChat);

    // The support host: the file's queue reactions, then the preferences.
    SetNumber(RootKey::CurrentUser, RoleKey("UsrSettings\\RemoteSupport\\Host"),
              "QueuesAudioPrompt", 0);
    Console& support = NewConsole("PREF4");
    support.Load(SESSION_SUPPORT_HOST);
    EXPECT_FALSE(support.Values().queues.sound);         // the preference over the file
    EXPECT_FALSE(support.Values().queues.bringToFront);  // the file over the default
    EXPECT_TRUE(support.Values().queues.restore);        // the support host's default
}

TEST_F(RegistryPreferences, SaveWritesTheValueSetOfEachMode) {
    const std::vector<std::string> video = {"StartRSAudioWithVideo", "StartWCAudioWithVideo",
                                            "VideoFrameRate", "VideoQuality", "VideoSize"};
    const std::vector<std::string> viewport = {"ViewportBitsPerPixel",  "ViewportScanRate",
                                               "ViewportHideAttendees", "ViewportHideKeyboardChat",
                                               "ViewportHideQueues",    "ViewportHideVideo",
                                               "ViewportHideDocMgr",    "ViewportHidePolling",
                                               "ViewportOrigX",         "ViewportOrigY",
                                               "ViewportWidth",         "ViewportHeight"};
    const std::vector<std::string> choices = {"SharingSkipDlg", "SharingStart", "FilesSkipDlg",
                                              "FilesStart"};
    const std::vector<std::string> recording = {
        "RecordKbdChat",   "RecordVoice",  "RecordScreenSharing", "RecordVideo",
        "RecordSaveLocal", "RecordAppend", "PlaybackBroadcast",   "PlaybackLoop"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return Sorted(all);
    };
    const struct {
        int mode;
        const char* subkey;
        std::vector<std::string> expected;
    } cases[] = {
        {0, "UsrSettings\\WebConferencing\\User", Sorted(video)},
        {2, "UsrSettings\\RemoteSupport\\User", Sorted(video)},
        {4, "UsrSettings\\RemoteSupport\\User", Sorted(video)},
        {1, "UsrSettings\\WebConferencing\\Host",
         join(
             {viewport, video, choices, recording, {"PollingQuestionType", "PollingShowDetails"}})},
        {3, "UsrSettings\\RemoteSupport\\Host",
         join({viewport,
               video,
               choices,
               recording,
               {"QueuesAudioPrompt", "QueuesBringToFront", "QueuesRestore"}})},
        {7, "UsrSettings\\Player", join({viewport, video, choices, recording})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        platform::RegistryStore(RootKey::CurrentUser).DeleteKey(RoleKey("UsrSettings"));
        Console& console = c.mode == 7 ? *consoles.emplace_back(std::make_unique<Console>())
                                       : NewConsole("SAVE" + std::to_string(c.mode));
        if (c.mode == 7) console.CreateOffline();
        console.Load(c.mode);
        console.settings.ReadRecorderChoices(c.mode);  // as the recorder bar does when built
        console.settings.Values().video.frameRate = 12;
        console.settings.Save(c.mode);
        EXPECT_EQ(ValueNames(RootKey::CurrentUser, RoleKey(c.subkey)), c.expected);
        EXPECT_EQ(Number(RootKey::CurrentUser, RoleKey(c.subkey), "VideoFrameRate"), 12u);
    }

    // The hidden recording client and the connection test keep nothing.
    for (const int mode : {5, 6}) {
        platform::RegistryStore(RootKey::CurrentUser).DeleteKey(RoleKey("UsrSettings"));
        Console& console = NewConsole("NONE" + std::to_string(mode));
        console.Load(mode);
        console.settings.Save(mode);
        EXPECT_EQ(ValueNames(RootKey::CurrentUser, kClientKey),
                  (std::vector<std::string>{"Image", "InitialType"}));
        EXPECT_NE(platform::RegistryStore(RootKey::CurrentUser).KeyExists(RoleKey("UsrSettings")),
                  0);
    }

    // A host without any of its blocks writes nothing.
    Console& unloaded = NewConsole("EMPTY");
    unloaded.settings.Save(SESSION_CONFERENCE_HOST);
    unloaded.Load(SESSION_CONNECTION_TEST);
    unloaded.settings.Save(SESSION_SUPPORT_HOST);
    EXPECT_NE(platform::RegistryStore(RootKey::CurrentUser).KeyExists(RoleKey("UsrSettings")), 0);
}

TEST_F(RegistryPreferences, WithoutTheUsersKeyPreferencesGoToTheMachinesOrANewUserKey) {
    // Only the machine has the client key (and it can be written here): reads and writes go
    // there, and the user's hive gets nothing.
    platform::RegistryStore(RootKey::CurrentUser).DeleteKey(kClientKey);
    SetUserString("Image", (root / "image").string() + "/", RootKey::LocalMachine);
    const std::string machineHost = RoleKey("UsrSettings\\WebConferencing\\Host");
    SetNumber(RootKey::LocalMachine, machineHost, "ViewportWidth", 777);
    Console& host = NewConsole("LM");
    host.Load(SESSION_CONFERENCE_HOST);
    EXPECT_EQ(host.Values().screen.width, 777u);
    host.settings.Values().screen.width = 778;
    host.settings.Save(SESSION_CONFERENCE_HOST);
    EXPECT_EQ(Number(RootKey::LocalMachine, machineHost, "ViewportWidth"), 778u);
    EXPECT_EQ(Number(RootKey::LocalMachine, kClientKey, "InitialType"), 1u);
    EXPECT_NE(platform::RegistryStore(RootKey::CurrentUser).KeyExists(kClientKey), 0);

    // Neither hive has it: the console makes the user's key and keeps the preferences there.
    platform::RegistryStore(RootKey::LocalMachine).DeleteKey(kClientKey);
    Console& user = NewConsole("NEW");
    user.Load(SESSION_CONFERENCE_ATTENDEE);
    user.settings.Values().video.quality = 2;
    user.settings.Save(SESSION_CONFERENCE_ATTENDEE);
    EXPECT_EQ(
        Number(RootKey::CurrentUser, RoleKey("UsrSettings\\WebConferencing\\User"), "VideoQuality"),
        2u);
    EXPECT_NE(platform::RegistryStore(RootKey::LocalMachine).KeyExists(kClientKey), 0);
    // The next load reads them back.
    Console& again = NewConsole("NEW2");
    again.Load(SESSION_CONFERENCE_ATTENDEE);
    EXPECT_EQ(again.Values().video.quality, 2u);
}

TEST_F(RegistryPreferences, TheRecordersChoicesFollowTheSwitchesAndTheVariant) {
    server->SetSettingsText("", "[Common]\r\nVoiceChat=False\r\nVideo=False\r\n");
    Console& host = NewConsole("REC1");
    host.Load(SESSION_CONFERENCE_HOST);
    console::RecorderChoices choices = host.settings.ReadRecorderChoices(SESSION_CONFERENCE_HOST);
    EXPECT_FALSE(choices.recordVoice);
    EXPECT_FALSE(choices.recordVideo);
    EXPECT_TRUE(choices.recordKeyboardChat);
    EXPECT_TRUE(choices.recordScreenSharing);
    EXPECT_TRUE(choices.saveLocal);
    EXPECT_TRUE(choices.playbackBroadcast);
    EXPECT_FALSE(choices.append);
    EXPECT_FALSE(choices.playbackLoop);

    // The variant 4 records voice and saves on the server unless the preferences say otherwise.
    host.frame.oemVariant = 4;
    choices = host.settings.ReadRecorderChoices(SESSION_CONFERENCE_HOST);
    EXPECT_TRUE(choices.recordVoice);
    EXPECT_FALSE(choices.saveLocal);
    const std::string key = RoleKey("UsrSettings\\WebConferencing\\Host");
    SetNumber(RootKey::CurrentUser, key, "RecordVoice", 0);
    SetNumber(RootKey::CurrentUser, key, "PlaybackLoop", 1);
    choices = host.settings.ReadRecorderChoices(SESSION_CONFERENCE_HOST);
    EXPECT_FALSE(choices.recordVoice);
    EXPECT_TRUE(choices.playbackLoop);
}

}  // namespace
}  // namespace consoletest
