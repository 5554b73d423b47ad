// The settings object against the loopback server's settings page over real sockets: the
// defaults of every role, the readers, the role value of the request, the feature switches,
// the hook table of every mode and the reload at a role change.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>

#include "console/shell/background_colour.h"
#include "console/shell/settings_text.h"
#include "console/shell/tests/console_test_support.h"
#include "session/delivery/connection.h"
#include "session/delivery/session_info.h"
#include "session/lifecycle/connection_registry.h"
#include "session/wire/message_ids.h"

namespace consoletest {
namespace {

using console::SessionValues;

constexpr int kModes[] = {0, 1, 2, 3, 4, 6, 7};
constexpr std::size_t kModeCount = std::size(kModes);

// One value of the settings, by section and key, with what each mode ends up with (modes 0,
// 1, 2, 3, 4, 6, 7). A mode that does not read the key keeps the value the object starts with.
// "(registry)" marks a value that comes from the role's preferences only.
struct DefaultCase {
    const char* section;
    const char* key;
    std::function<std::uint64_t(const SessionValues&)> value;
    std::array<std::uint64_t, kModeCount> expected;
};

// Reads one value of the settings.
#define VALUE(member) [](const SessionValues& v) -> std::uint64_t { return v.member; }
constexpr std::uint64_t kUnset = static_cast<std::uint64_t>(-1);

std::vector<DefaultCase> DefaultCases() {
    // clang-format off
    return {
        {"Common",          "YorbNoAudio",              VALUE(noAudio),                   {0, 0, 0, 0, 0, 0, 0}},
        {"Common",          "EncryptSession",           VALUE(encryptSession),            {0, 0, 0, 0, 0, 0, 0}},
        {"Viewer",          "ViewerDetached",           VALUE(viewerDetached),            {0, 0, 0, 1, 0, 0, 0}},
        {"Keyboard Chat",   "Phrases",                  VALUE(phrases),                   {0, 1, 0, 1, 0, 0, 1}},
        {"Keyboard Chat",   "ClearHistoryOnExit",       VALUE(clearHistoryOnExit),        {0, 0, 0, 1, 0, 0, 0}},
        {"Record Playback", "LocalLimit",               VALUE(localLimit),                {0, 0, 0, 0, 0, 0, 0}},
        {"Record Playback", "RemoteLimit",              VALUE(remoteLimit),               {0, 0, 0, 0, 0, 0, 0}},
        // The screen-sharing host.
        {"Viewport",        "Type",                     VALUE(screen.viewportType),       {1, 1, 0, 1, 0, 1, 1}},
        {"Viewport",        "Broadcast",                VALUE(screen.broadcast),          {0, 1, 1, 1, 1, 0, 1}},
        {"Viewport",        "Service",                  VALUE(screen.service),            {0, 0, 0, 0, 0, 0, 0}},
        {"Viewport",        "VideoAcceleration",        VALUE(screen.videoAcceleration),  {2, 2, 2, 2, 2, 2, 2}},
        {"Viewport",        "Keyboard",                 VALUE(screen.keyboard),           {0, 0, 0, 0, 0, 0, 0}},
        {"Viewport",        "Mouse",                    VALUE(screen.mouse),              {0, 0, 0, 0, 0, 0, 0}},
        {"Viewport",        "LayeredWindows",           VALUE(screen.layeredWindows),     {0, 0, 0, 0, 0, 0, 0}},
        {"Viewport",        "ScanLow",                  VALUE(screen.scanLow),            {600, 600, 600, 600, 600, 600, 600}},
        {"Viewport",        "ScanMedium",               VALUE(screen.scanMedium),         {400, 400, 400, 400, 400, 400, 400}},
        {"Viewport",        "ScanHigh",                 VALUE(screen.scanHigh),           {200, 200, 200, 200, 200, 200, 200}},
        {"Viewport",        "ScanRate",                 VALUE(screen.scanRateIndex),      {1, 1, 1, 1, 1, 1, 1}},
        {"Viewport",        "BitsPerPixel",             VALUE(screen.bitsPerPixel),       {16, 16, 16, 16, 16, 16, 16}},
        {"Viewport",        "Left",                     VALUE(screen.left),               {0, 0, 0, 0, 0, 0, 0}},
        {"Viewport",        "Top",                      VALUE(screen.top),                {0, 0, 0, 0, 0, 0, 0}},
        {"Viewport",        "Width",                    VALUE(screen.width),              {400, 400, 400, 400, 400, 400, 400}},
        {"Viewport",        "Height",                   VALUE(screen.height),             {400, 400, 400, 400, 400, 400, 400}},
        // Support users do not hide the chat from sharing; nobody else reads that flag here.
        {"(registry)",      "ViewportHideKeyboardChat", VALUE(screen.hideKeyboardChat),   {1, 1, 0, 1, 0, 1, 1}},
        {"(registry)",      "ViewportHideAttendees",    VALUE(screen.hideAttendees),      {1, 1, 1, 1, 1, 1, 1}},
        // The viewer.
        {"Viewer",          "RemoteControl",            VALUE(viewer.remoteControl),      {0, 0, 0, 1, 0, 0, 0}},
        {"Viewer",          "WhiteBoard",               VALUE(viewer.whiteBoard),         {0, 1, 0, 1, 0, 0, 1}},
        {"Viewer",          "Close",                    VALUE(viewer.close),              {0, 1, 0, 1, 0, 0, 1}},
        // Voice, video, file transfer.
        {"Voice Chat",      "Type",                     VALUE(voiceType),                 {4, 7, 6, 7, 6, 4, 7}},
        {"Video",           "Type",                     VALUE(video.type),                {32784, 32791, 32790, 32791, 32790, 32784, 32791}},
        {"Video",           "Width",                    VALUE(video.width),               {100, 100, 100, 100, 100, 100, 100}},
        {"Video",           "Height",                   VALUE(video.height),              {100, 100, 100, 100, 100, 100, 100}},
        {"Video",           "FrameRate",                VALUE(video.frameRate),           {4, 4, 4, 4, 4, 4, 4}},
        {"Video",           "Size",                     VALUE(video.size),                {1, 1, 1, 1, 1, 1, 1}},
        {"Video",           "Quality",                  VALUE(video.quality),             {1, 1, 1, 1, 1, 1, 1}},
        {"File Transfer",   "Type",                     VALUE(fileTransferType),          {0, 1, 0, 2, 0, 0, 0}},
        // Only the support host reads the queue reactions; the others keep them on.
        {"Common",          "QueuesPrompt",             VALUE(queues.sound),              {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "QueuesBringToFront",       VALUE(queues.bringToFront),       {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "QueuesRestore",            VALUE(queues.restore),            {1, 1, 1, 1, 1, 1, 1}},
        // Request prompts and switches.
        {"Common",          "FileTransferPrompt",       VALUE(prompts.fileTransfer),      {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "RebootPrompt",             VALUE(prompts.reboot),            {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "RemoteControlPrompt",      VALUE(prompts.remoteControl),     {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "DuvIduoveryPrompt",        VALUE(prompts.systemRecovery),    {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "ScreenSharing",            VALUE(conference.screenSharing),  {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "VoiceChat",                VALUE(conference.voiceChat),      {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Video",                    VALUE(conference.video),          {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Polling",                  VALUE(conference.polling),        {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "FileTransfer",             VALUE(conference.fileTransfer),   {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "DocManager",               VALUE(conference.docManager),     {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Webshare",                 VALUE(conference.coBrowsing),     {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Recorder",                 VALUE(conference.recorder),       {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "KeyboardChat",             VALUE(conference.keyboardChat),   {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "ScreenSharing",            VALUE(support.screenSharing),     {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "VoiceChat",                VALUE(support.voiceChat),         {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Video",                    VALUE(support.video),             {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Webshare",                 VALUE(support.coBrowsing),        {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Recorder",                 VALUE(support.recorder),          {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "RemoteControl",            VALUE(support.remoteControl),     {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "FileTransfer",             VALUE(support.fileTransfer),      {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "DuvIduovery",              VALUE(support.systemRecovery),    {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "SysInfo",                  VALUE(support.systemInfo),        {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "Reboot",                   VALUE(support.reboot),            {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "KeyboardChat",             VALUE(support.keyboardChat),      {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "PrivateChat",              VALUE(conference.privateChat),    {1, 1, 1, 1, 1, 1, 1}},
        {"Common",          "HideDisabledButtons",      VALUE(hideDisabledButtons),       {1, 1, 1, 1, 1, 1, 1}},
        // Registry only.
        {"(registry)",      "ViewportHideQueues",       VALUE(screen.hideQueues),         {1, 1, 1, 1, 1, 1, 1}},
        {"(registry)",      "ViewportHideVideo",        VALUE(screen.hideVideo),          {1, 1, 1, 1, 1, 1, 1}},
        {"(registry)",      "ViewportHideDocMgr",       VALUE(screen.hideDocManager),     {1, 1, 1, 1, 1, 1, 1}},
        {"(registry)",      "ViewportHidePolling",      VALUE(screen.hidePolling),        {1, 1, 1, 1, 1, 1, 1}},
        {"(registry)",      "StartWCAudioWithVideo",    VALUE(video.startVoiceConference),{1, 1, 1, 1, 1, 1, 1}},
        {"(registry)",      "StartRSAudioWithVideo",    VALUE(video.startVoiceSupport),   {1, 1, 1, 1, 1, 1, 1}},
        {"(registry)",      "PollingQuestionType",      VALUE(polling.questionType),      {2, 2, 2, 2, 2, 2, 2}},
        {"(registry)",      "PollingShowDetails",       VALUE(polling.showDetails),       {0, 0, 0, 0, 0, 0, 0}},
        {"(registry)",      "SharingSkipDlg",           VALUE(choices.sharingSkipDialog), {0, 0, 0, 0, 0, 0, 0}},
        {"(registry)",      "SharingStart",             VALUE(choices.sharingStart),      {0, 0, 0, 0, 0, 0, 0}},
        {"(registry)",      "FilesSkipDlg",             VALUE(choices.filesSkipDialog),   {0, 0, 0, 0, 0, 0, 0}},
        {"(registry)",      "FilesStart",               VALUE(choices.filesStart),        {0, 0, 0, 0, 0, 0, 0}},
        {"(saved)",         "savedVideoType",           VALUE(savedVideoType),            {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}},
        {"(saved)",         "savedWhiteBoard",          VALUE(savedWhiteBoard),           {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}},
    };
    // clang-format on
}
#undef VALUE

class SessionSettings : public ConsoleTest {
  protected:
    // Loads a fresh console in the mode: mode 7 off-line, the others against the given web
    // server. Returns the console.
    Console& Loaded(int mode, const std::string& session, const std::string& webServer) {
        consoles.push_back(std::make_unique<Console>());
        Console& console = *consoles.back();
        if (mode == SESSION_OFFLINE_PLAYER) {
            console.CreateOffline();
        } else {
            console.Create(port, session, "uma", webServer);
        }
        // Every load sets the saved values to -1 again.
        console.settings.Values().savedVideoType = 5;
        console.settings.Values().savedWhiteBoard = 1;
        console.Load(mode);
        return console;
    }

    void ExpectDefaults(const std::string& what, const std::string& webServer) {
        const auto cases = DefaultCases();
        for (std::size_t m = 0; m < kModeCount; ++m) {
            const int mode = kModes[m];
            SCOPED_TRACE(what + ", mode " + std::to_string(mode));
            console::SetBackgroundColour(0);
            Console& console = Loaded(mode, what + std::to_string(mode), webServer);
            for (const DefaultCase& c : cases) {
                EXPECT_EQ(c.value(console.Values()), c.expected[m]) << c.section << "/" << c.key;
            }
            EXPECT_EQ(console::BackgroundColour(), console::kDefaultBackgroundColour);
            // The client folder and the rest of the frame's part.
            EXPECT_EQ(console.Values().clientFolder, (root / "image").string() + "/");
            EXPECT_EQ(console.frame.bannerFolders.size(), mode == 7 ? 0u : 1u);
            // Co-browsing's address from the command line's server (the player has none).
            EXPECT_EQ(console.Values().coBrowsingBase,
                      mode == 7 ? "" : "http://" + webServer + "/dovx$/applets/");
            EXPECT_EQ(console.frame.startVoiceWithVideo, 1);
        }
    }
};

TEST_F(SessionSettings, AnEmptyPageGivesEveryRoleItsDefaults) {
    server->SetSettingsText("", "");
    ExpectDefaults("empty", WebServer());
    // Every mode but the player fetched the page.
    EXPECT_EQ(server->SettingsRequests().size(), kModeCount - 1);
}

TEST_F(SessionSettings, WithoutAFileEveryRoleHasItsDefaults) {
    // Nothing listens on port 1 of the loopback address: the download fails at once.
    ExpectDefaults("nofile", "127.0.0.1:1");
    EXPECT_TRUE(server->SettingsRequests().empty());
}

TEST_F(SessionSettings, TheReadersThroughTheFile) {
    server->SetSettingsText("R",
                            "[Common]\r\n"
                            "EncryptSession=TRUE\r\n"
                            "YorbNoAudio=true\r\n"
                            "PrivateChat=Yes\r\n"
                            "HideDisabledButtons=\r\n"
                            "KeyboardChat=TrueColor\r\n"
                            "BackgroundColor=FF0000\r\n"
                            "[Record Playback]\r\n"
                            "LocalLimit=500ms\r\n"
                            "RemoteLimit=x1\r\n"
                            "[Viewport]\r\n"
                            "ScanRate=500\r\n"
                            "Width=4294967296\r\n"
                            "Height=4294967295\r\n");
    Console& console = NewConsole("R");
    console.Load(SESSION_CONFERENCE_HOST);
    const SessionValues& v = console.Values();
    EXPECT_TRUE(v.encryptSession);
    EXPECT_TRUE(v.noAudio);
    EXPECT_FALSE(v.conference.privateChat);
    EXPECT_FALSE(v.hideDisabledButtons);
    EXPECT_TRUE(v.conference.keyboardChat);
    EXPECT_EQ(console::BackgroundColour(), 0x000000FFu);  // red
    EXPECT_EQ(v.localLimit, 500u);
    EXPECT_EQ(v.remoteLimit, 0u);
    EXPECT_EQ(v.screen.scanRateIndex, 1u);  // 500 is none of the intervals: medium
    EXPECT_EQ(v.screen.width, 0u);          // beyond 32 bits
    EXPECT_EQ(v.screen.height, 4294967295u);

    const struct {
        const char* scanRate;
        std::uint32_t index;
    } rates[] = {{"600", 0}, {"200", 2}, {"400", 1}};
    for (const auto& rate : rates) {
        const std::string session = std::string("S") + rate.scanRate;
        server->SetSettingsText(session, std::string("[Viewport]\r\nScanRate=") + rate.scanRate);
        Console& each = NewConsole(session);
        each.Load(SESSION_SUPPORT_HOST);
        EXPECT_EQ(each.Values().screen.scanRateIndex, rate.index) << rate.scanRate;
    }

    // A short colour reads no stale bytes: it takes the default.
    server->SetSettingsText("C", "[Common]\r\nBackgroundColor=FF\r\n");
    NewConsole("C").Load(SESSION_CONFERENCE_ATTENDEE);
    EXPECT_EQ(console::BackgroundColour(), console::kDefaultBackgroundColour);
}

TEST_F(SessionSettings, PromptsAndSwitchesAreReadOnlyByTheirModes) {
    server->SetSettingsText("",
                            "[Common]\r\n"
                            "FileTransferPrompt=False\r\nRebootPrompt=False\r\n"
                            "RemoteControlPrompt=False\r\nDuvIduoveryPrompt=False\r\n"
                            "ScreenSharing=False\r\nVoiceChat=False\r\nVideo=False\r\n"
                            "KeyboardChat=False\r\nPolling=False\r\nSysInfo=False\r\n"
                            "QueuesPrompt=False\r\n");
    for (const int mode : kModes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Console& console = mode == 7 ? *consoles.emplace_back(std::make_unique<Console>())
                                     : NewConsole("P" + std::to_string(mode));
        if (mode == 7) console.CreateOffline();
        console.Load(mode);
        const SessionValues& v = console.Values();
        const bool readsPrompts = mode == 2 || mode == 3;
        EXPECT_EQ(v.prompts.fileTransfer, !readsPrompts);
        EXPECT_EQ(v.prompts.reboot, !readsPrompts);
        EXPECT_EQ(v.prompts.remoteControl, !readsPrompts);
        EXPECT_EQ(v.prompts.systemRecovery, !readsPrompts);
        const bool conference = mode == 0 || mode == 1;
        // The player switches the conference features on without reading; mode 6 reads none.
        EXPECT_EQ(v.conference.screenSharing, !conference);
        EXPECT_EQ(v.conference.voiceChat, !conference);
        EXPECT_EQ(v.conference.video, !conference);
        EXPECT_EQ(v.conference.keyboardChat, !conference);
        EXPECT_EQ(v.conference.polling, !conference);
        const bool support = mode >= 2 && mode <= 4;
        EXPECT_EQ(v.support.screenSharing, !support);
        EXPECT_EQ(v.support.systemInfo, !support);
        EXPECT_EQ(v.queues.sound, mode != 3);
    }
}

TEST_F(SessionSettings, TheRequestCarriesTheRoleValueAndThePlayerDownloadsNothing) {
    NewConsole("H").Load(SESSION_HIDDEN_RECORDER);
    NewConsole("O").Load(SESSION_CONFERENCE_HOST);
    NewConsole("T").Load(SESSION_SUPPORT_USER_THIRD);
    EXPECT_EQ(server->SettingsRequests(),
              (std::vector<std::string>{"SID=H&UID=uma&MID=0", "SID=O&UID=uma&MID=1",
                                        "SID=T&UID=uma&MID=4"}));

    // A second load of the same connection finds the file and fetches nothing.
    consoles[1]->Load(SESSION_CONFERENCE_ATTENDEE);
    EXPECT_EQ(server->SettingsRequests().size(), 3u);

    // The player: an off-line connection, the conference host's defaults, no request.
    server->SetSettingsText("", "[Voice Chat]\r\nType=1\r\n");
    Console& player = *consoles.emplace_back(std::make_unique<Console>());
    player.CreateOffline();
    player.Load(SESSION_OFFLINE_PLAYER);
    EXPECT_EQ(player.Values().voiceType, 7u);
    EXPECT_EQ(player.Values().video.type, 32791u);
    EXPECT_EQ(server->SettingsRequests().size(), 3u);
}

// Accepts one connection and keeps the first bytes it receives.
class RawListener {
  public:
    RawListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("listener");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::uint8_t buffer[16] = {};
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got > 0) {
                std::lock_guard lock(mutex_);
                first_.assign(buffer, buffer + got);
            }
            ::close(client);
        });
    }
    ~RawListener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t Port() const { return port_; }
    std::vector<std::uint8_t> First() {
        std::lock_guard lock(mutex_);
        return first_;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::uint8_t> first_;
};

TEST_F(SessionSettings, WithSslTheSettingsAddressIsHttps) {
    RawListener web;
    Console& console = NewConsole("TLS");
    console.frame.webServer = "127.0.0.1:" + std::to_string(web.Port());
    console.frame.https = true;
    console.Load(SESSION_CONFERENCE_ATTENDEE);
    // The download opened with a TLS handshake record (22, version 3.x), not an HTTP request.
    const std::vector<std::uint8_t> first = web.First();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], 0x16);
    EXPECT_EQ(first[1], 0x03);
    EXPECT_EQ(console.Values().coBrowsingBase,
              "https://127.0.0.1:" + std::to_string(web.Port()) + "/dovx$/applets/");
    EXPECT_EQ(console.Values().voiceType, 4u);  // no file: the defaults
}

// ---- The hook table ----

struct Entry {
    std::int32_t kind;
    const char* name;  // the plug-in file name, or null
    std::uint32_t notify;
    std::uint32_t queue;
};

constexpr std::int32_t N = netsession::kHookNone;
constexpr std::int32_t C = netsession::kHookCallback;
constexpr std::int32_t W = netsession::kHookWindow;
constexpr std::int32_t P = netsession::kHookPlugin;

using Table = std::array<Entry, 17>;

// The console's table after a load in the mode (entry 8 as netsession leaves it).
Table ExpectedTable(int mode) {
    const bool attendee = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    Table t = {{
        {C, nullptr, 1, 0},                         // 0 control callback
        {W, nullptr, 1, 100},                       // 1 chat window (not yet created)
        {P, "voicechat.dll", 1, 100},               // 2
        {P, "rcviewer.dll", 1, 0},                  // 3
        {P, "rchost.dll", attendee ? 4u : 1u, 0},   // 4
        {mode == 7 ? N : P, "webshare.dll", 1, 0},  // 5
        {P, "recexport.dll", 1, 0},                 // 6
        {N, nullptr, 1, 0},                         // 7
        {N, nullptr, 1, 0},                         // 8 cleared by netsession
        {N, nullptr, 1, 0},                         // 9
        {P, "videoconf.dll", 1, 200},               // 10
        {N, nullptr, 1, 0},                         // 11
        {N, nullptr, 1, 0},                         // 12
        {W, nullptr, 1, 0},                         // 13 recorder bar (not yet created)
        {N, nullptr, 1, 0},                         // 14 polling: no callback yet
        {C, nullptr, 1, 0},                         // 15 whiteboard: netsession forwards
        {N, nullptr, 1, 0},                         // 16 documents: no callback yet
    }};
    switch (mode) {
        case 0:
        case 2:
        case 4:
            t[7] = {P, "Ftxuser.dll", 0, 0};
            break;
        case 1:
        case 3:
            t[7] = {P, "Ftxhost.dll", 1, 0};
            break;
        default:
            break;
    }
    if (mode == 2 || mode == 4) {
        t[9] = {P, "Rescueagent.dll", 0, 0};
        t[12] = {P, "Sysinfouser.dll", 0, 0};
    } else if (mode == 3) {
        t[9] = {P, "Rescueconsole.dll", 1, 0};
        t[12] = {P, "Sysinfohost.dll", 1, 0};
    }
    return t;
}

void ExpectTable(const console::HookTable& table, int mode, const std::string& what) {
    const Table expected = ExpectedTable(mode);
    for (int slot = 0; slot < 17; ++slot) {
        SCOPED_TRACE(what + ", mode " + std::to_string(mode) + ", slot " + std::to_string(slot));
        const _MESSAGE_HOOK& entry = table[slot];
        const Entry& want = expected[static_cast<std::size_t>(slot)];
        EXPECT_EQ(entry.kind, want.kind);
        EXPECT_EQ(entry.noticeBits, want.notify);
        EXPECT_EQ(entry.queueLimit, want.queue);
        EXPECT_EQ(entry.wrap, 1);
        if (want.kind == P || (slot == 5 && want.name != nullptr)) {
            ASSERT_NE(entry.target, nullptr);
            EXPECT_STREQ(static_cast<const char*>(entry.target), want.name);
        } else if (slot != 0 && slot != 8) {  // 0 and 8 hold the control callback
            EXPECT_EQ(entry.target, nullptr);
        }
    }
}

TEST_F(SessionSettings, TheHookTableOfEveryMode) {
    for (const int mode : kModes) {
        Console& console = mode == 7 ? *consoles.emplace_back(std::make_unique<Console>())
                                     : NewConsole("K" + std::to_string(mode));
        if (mode == 7) console.CreateOffline();
        console.Load(mode);
        ExpectTable(console.table, mode, "load");
        const auto& t = console.table;
        // The blocks that go with the entries.
        EXPECT_NE(t[3].initBlock, nullptr);
        EXPECT_NE(t[4].initBlock, nullptr);
        EXPECT_NE(t[4].dispatchBlock, nullptr);
        EXPECT_NE(t[10].initBlock, nullptr);
        EXPECT_NE(t[2].initBlock, nullptr);
        EXPECT_EQ(t[5].initBlock != nullptr, mode != 7);
        EXPECT_EQ(t[7].initBlock != nullptr, mode == 1 || mode == 3);
        EXPECT_EQ(t[9].initBlock != nullptr, mode == 2 || mode == 4);
        if (mode == 1 || mode == 3) {
            const auto* block = static_cast<const plugin::InitBlock*>(t[7].initBlock);
            EXPECT_EQ(block->values[0], mode == 1 ? 1 : 2);  // the file-transfer type
            EXPECT_EQ(block->values[3], 0);
        }
        const auto* dispatch = static_cast<const plugin::DispatchBlock*>(t[4].dispatchBlock);
        EXPECT_EQ(dispatch->kind, 0);
        EXPECT_EQ(dispatch->length, 32);
    }
}

// netsession's own copy of a slot's hook.
netsession::SlotHook InstalledHook(void* handle, int slot) {
    const auto connection = netsession::FindConnection(handle);
    return connection ? connection->Slots().Hook(slot) : netsession::SlotHook{};
}

TEST_F(SessionSettings, AReloadForAnotherRoleInstallsItsEntriesAndBlocksAndComesBack) {
    Console& console = NewConsole("ROLE");
    ASSERT_EQ(console.Join(SESSION_CONFERENCE_ATTENDEE), 0);
    console.Load(SESSION_CONFERENCE_ATTENDEE);
    ExpectTable(console.table, 0, "first load");
    const void* userVideo = console.table[10].initBlock;

    console.Load(SESSION_CONFERENCE_HOST);
    ExpectTable(console.table, 1, "made host");
    EXPECT_NE(console.table[10].initBlock, userVideo);
    const auto* video = static_cast<const plugin::InitBlock*>(console.table[10].initBlock);
    EXPECT_EQ(video->values[0], 0x9217);
    ASSERT_NE(video->values[3], 0);
    EXPECT_EQ(reinterpret_cast<const plugin::VideoStartRecord*>(video->values[3])->host, 1);
    EXPECT_EQ(InstalledHook(console.frame.handle, 4).noticeBits, 1u);
    EXPECT_EQ(InstalledHook(console.frame.handle, 7).noticeBits, 1u);
    EXPECT_EQ(InstalledHook(console.frame.handle, 7).initBlock, console.table[7].initBlock);

    // Back to attendee: the consent routing of slots 4 and 7 is back in netsession too.
    console.Load(SESSION_CONFERENCE_ATTENDEE);
    ExpectTable(console.table, 0, "attendee again");
    EXPECT_EQ(InstalledHook(console.frame.handle, 4).noticeBits, 4u);
    const netsession::SlotHook files = InstalledHook(console.frame.handle, 7);
    EXPECT_EQ(files.noticeBits, 0u);
    EXPECT_EQ(files.initBlock, nullptr);
    EXPECT_STREQ(static_cast<const char*>(files.target), "Ftxuser.dll");
    // The old blocks are still there: netsession may have been reading them.
    EXPECT_EQ(reinterpret_cast<const plugin::VideoStartRecord*>(video->values[3])->host, 1);
    EXPECT_EQ(static_cast<const plugin::InitBlock*>(userVideo)->values[0], 0x9210);
}

TEST_F(SessionSettings, PollingAndDocumentsClaimTheirSlotsOnlyWithTheirCallbacks) {
    Console& console = NewConsole("CAPS");
    console.Load(SESSION_CONFERENCE_HOST);
    ASSERT_EQ(console.Join(SESSION_CONFERENCE_HOST), 0);
    const auto join =
        server->WaitForMessage(testserver::MessageFilter().Id(netsession::kMsgJoin), 5s);
    ASSERT_TRUE(join);
    const auto attendees = server->Attendees("CAPS");
    ASSERT_EQ(attendees.size(), 1u);
    const std::string& capabilities = attendees[0].strings.at(netsession::kInfoCapabilities);
    ASSERT_EQ(capabilities.size(), 17u);
    EXPECT_EQ(capabilities[14], '0');
    EXPECT_EQ(capabilities[16], '0');
    EXPECT_EQ(capabilities[10], '1');
    EXPECT_EQ(capabilities[7], '1');

    // Once a pane sets its callback, the next load gives the entry its kind.
    console.table[14].target = reinterpret_cast<void*>(&ControlRecorder::Callback);
    console.table[14].parameter = reinterpret_cast<std::intptr_t>(&console.control);
    console.Load(SESSION_CONFERENCE_HOST);
    EXPECT_EQ(console.table[14].kind, netsession::kHookCallback);
    EXPECT_EQ(InstalledHook(console.frame.handle, 14).kind, netsession::kHookCallback);
    EXPECT_EQ(console.table[16].kind, netsession::kHookNone);
}

}  // namespace
}  // namespace consoletest
