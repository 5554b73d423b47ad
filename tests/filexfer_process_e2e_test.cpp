// File transfer between two real processes: the host (the scripted file manager on slot 7)
// and the user (ftxuser after consent) each run in a tandelo_ftx_peer process of their own,
// serve their own folder and meet at the loopback server over real sockets. Files travel both
// ways; a process killed half way leaves the other side's old contents as they were; in a
// conference the user's prompts are answered on a display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/filexfer/engine/record_bytes.h"
#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"
#include "tests/support/peer_process.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testserver::MessageFilter;
using testsupport::PeerProcess;
constexpr int kSlot = netsession::kSlotFileTransfer;

std::string Content(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

void Write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "%xx" for blanks and bytes above 127, as the driver's script reads them.
std::string Escape(const std::string& wire) {
    std::string out;
    for (unsigned char c : wire) {
        if (c == ' ' || c == '%' || c >= 0x80) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// A wire path below a root ("l1\caf\xE9.txt") as the local path there.
fs::path Local(const fs::path& root, const std::string& wire) {
    std::string utf8;
    for (unsigned char c : wire) {
        if (c == '\\') {
            utf8.push_back('/');
        } else if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return root / utf8;
}

std::int64_t FileTimeUnits(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
}

std::uint32_t Word(const testserver::ReceivedMessage& m, std::size_t at) { return ftx::GetU32(m.body, at); }

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The connection id a peer reports once it has joined; 0 when it did not.
std::uint16_t ConnectionId(PeerProcess& peer) {
    const std::string line = peer.WaitLine("joined ", 60s);
    return line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line.substr(7)));
}

class FileTransferProcesses : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        hostRoot = registry / "host-pc";
        userRoot = registry / "user-pc";
        fs::create_directories(hostRoot);
        fs::create_directories(userRoot);
        script = registry / "script.txt";
        log = registry / "driver.log";
    }

    std::map<std::string, std::string> Environment(const fs::path& root) {
        return {{"TANDELO_TEST", "1"},
                {"TANDELO_FILEXFER_ROOT", root.string()},
                {"XDG_DATA_HOME", (root / ".trash-home").string()},
                {"TANDELO_FTXHOSTDRIVER_SCRIPT", script.string()},
                {"TANDELO_FTXHOSTDRIVER_LOG", log.string()},
                {"TANDELO_FTXHOSTDRIVER_MODE", conference ? "1" : "2"},
                {netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR},
                {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}};
    }

    // Both processes join; the host starts slot 7 and the user's side accepts it.
    void JoinAndStart(const std::string& session, std::vector<std::string> userOptions = {},
                      std::map<std::string, std::string> userEnv = {}) {
        const std::string port = std::to_string(this->port);
        host = std::make_unique<PeerProcess>(
            TANDELO_FTX_PEER, std::vector<std::string>{"host", port, session, "hal",
                                     std::to_string(conference ? SESSION_CONFERENCE_HOST : SESSION_SUPPORT_HOST)},
            Environment(hostRoot));
        hostId = ConnectionId(*host);
        ASSERT_NE(hostId, 0) << "the host did not join";
        auto env = Environment(userRoot);
        for (auto& [k, v] : userEnv) env[k] = v;
        std::vector<std::string> args{"user", port, session, "uma",
                                      std::to_string(conference ? SESSION_CONFERENCE_ATTENDEE : SESSION_SUPPORT_USER)};
        args.insert(args.end(), userOptions.begin(), userOptions.end());
        user = std::make_unique<PeerProcess>(TANDELO_FTX_PEER, args, env);
        userId = ConnectionId(*user);
        ASSERT_NE(userId, 0) << "the user did not join";
        host->Command("start");
        ASSERT_FALSE(user->WaitLine("started", 60s).empty()) << "the user's side never started";
    }

    bool WaitForLog(const std::string& last, std::chrono::seconds bound = 150s) {
        return WaitUntil([&] {
            for (const auto& line : Lines(log))
                if (line == last) return true;
            return false;
        }, bound);
    }
    void DumpLog() {
        for (const auto& line : Lines(log)) std::cerr << "driver: " << line << "\n";
    }
    std::string LogLine(const std::string& prefix) {
        for (const auto& line : Lines(log))
            if (line.rfind(prefix, 0) == 0) return line;
        return {};
    }

    bool conference = false;
    fs::path hostRoot, userRoot, script, log;
    std::unique_ptr<PeerProcess> host, user;
    std::uint16_t hostId = 0, userId = 0;
};

TEST_F(FileTransferProcesses, ATreeToTheUsersPcAndBack) {
    // 200 files on 3 levels: sizes 0, 512 and 513, a few of megabytes, a read-only file,
    // names with blanks and Windows-1252 accents.
    struct Item {
        std::string wire;
        std::size_t size;
    };
    std::vector<Item> items = {{"empty.bin", 0}, {"five 12.bin", 512}, {"b513.bin", 513},
                               {"l1\\caf\xE9 cr\xE8me.txt", 4000}, {"l1\\l2\\big.bin", 8 << 20},
                               {"l1\\l2\\read only.txt", 77}};
    for (int i = 0; items.size() < 200; ++i)
        items.push_back({std::string(i % 3 == 0 ? "" : i % 3 == 1 ? "l1\\" : "l1\\l2\\") + "f" + std::to_string(i) + ".dat",
                         static_cast<std::size_t>(i * 7919 % 40000)});
    for (std::size_t i = 0; i < items.size(); ++i) Write(Local(hostRoot, items[i].wire), Content(items[i].size, unsigned(i)));
    ::chmod(Local(hostRoot, "l1\\l2\\read only.txt").c_str(), 0444);
    fs::last_write_time(Local(hostRoot, "b513.bin"), fs::file_time_type::clock::now() - 300h);
    fs::create_directories(userRoot / "in");
    fs::create_directories(hostRoot / "back" / "l1" / "l2");

    std::ofstream s(script);
    for (const char* folder : {"C:\\in\\l1", "C:\\in\\l1\\l2"}) s << "mkdir " << folder << "\n";
    for (const auto& item : items) s << "send " << Escape("C:\\" + item.wire) << " " << Escape("C:\\in\\" + item.wire) << "\n";
    s << "end\n";
    // Back from the user's PC, each file's information from the listing of its folder there.
    s << "list C:\\in\n";
    for (const auto& item : items) s << "get " << Escape("C:\\in\\" + item.wire) << " " << Escape("C:\\back\\" + item.wire) << "\n";
    s.close();

    JoinAndStart("P-801");
    if (!WaitForLog("done", 240s)) {
        DumpLog();
        FAIL() << "the driver did not finish";
    }
    int sent = 0, got = 0;
    for (const auto& line : Lines(log)) {
        if (line.rfind("send ", 0) == 0) sent += line.find("transferred=1") != std::string::npos;
        if (line.rfind("get ", 0) == 0) got += line.find("transferred=1") != std::string::npos;
    }
    EXPECT_EQ(sent, static_cast<int>(items.size()));
    EXPECT_EQ(got, static_cast<int>(items.size()));
    EXPECT_NE(LogLine("list C:\\in entries="), "");
    for (const auto& item : items) {
        const std::string original = Read(Local(hostRoot, item.wire));
        EXPECT_TRUE(Read(Local(userRoot / "in", item.wire)) == original) << item.wire;
        EXPECT_TRUE(Read(Local(hostRoot / "back", item.wire)) == original) << item.wire;
        EXPECT_EQ(FileTimeUnits(Local(userRoot / "in", item.wire)), FileTimeUnits(Local(hostRoot, item.wire))) << item.wire;
    }
    struct stat st {};
    ASSERT_EQ(::stat(Local(userRoot / "in", "l1\\l2\\read only.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // The user's hello came first at the server.
    const auto msgs = server->Messages(MessageFilter().From(userId).OnChannel(kSlot).Id(netsession::kMsgSlotData));
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(Word(msgs[0], 0), 1u);
    EXPECT_EQ(Word(msgs[0], 4), 60u);
}

TEST_F(FileTransferProcesses, KillingTheUserHalfWayKeepsTheOldContents) {
    Write(hostRoot / "huge.bin", Content(64 << 20, 3));
    Write(userRoot / "in" / "huge.bin", "old contents");
    std::ofstream(script) << "send C:\\huge.bin C:\\in\\huge.bin\n";
    JoinAndStart("P-802");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(userRoot / "in" / "huge.SFT"); }, 60s)) << "the file never started";
    user->Kill();
    // The host sees its user go, and the file is not counted as transferred.
    ASSERT_TRUE(WaitForLog("done", 60s)) << "the host's job did not end";
    EXPECT_NE(LogLine("send C:\\huge.bin user-gone transferred=0"), "");
    EXPECT_EQ(Read(userRoot / "in" / "huge.bin"), "old contents");
}

TEST_F(FileTransferProcesses, KillingTheHostHalfWayEndsTheUsersSessions) {
    Write(hostRoot / "huge.bin", Content(64 << 20, 4));
    Write(userRoot / "in" / "huge.bin", "old contents");
    std::ofstream(script) << "send C:\\huge.bin C:\\in\\huge.bin\n";
    JoinAndStart("P-803");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(userRoot / "in" / "huge.SFT"); }, 60s)) << "the file never started";
    host->Kill();
    // The server sees the host's connection end; the user's side ends its sessions and
    // removes the temporary file.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(userRoot / "in" / "huge.SFT"); }, 60s));
    EXPECT_EQ(Read(userRoot / "in" / "huge.bin"), "old contents");
    user->CloseInput();
    EXPECT_TRUE(user->WaitExit(30s)) << "the user's process ends after the host's";
}

// Conference: the host in session-users mode, so every prompt is asked; the attendee's
// prompts answered on a display, each saved as a picture.
TEST_F(FileTransferProcesses, ConferencePromptsAnsweredOnTheAttendeesDisplay) {
    testsupport::VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    conference = true;
    const fs::path shots = fs::path(TANDELO_SCREENSHOT_DIR) / "ftx-conference";
    fs::remove_all(shots);
    fs::create_directories(shots);
    fs::create_directories(userRoot / "drop");
    Write(userRoot / "drop" / "in" / "keep.txt", "keep old");
    Write(userRoot / "drop" / "in" / "swap.txt", "swap old");
    Write(hostRoot / "new.txt", "new file");
    Write(hostRoot / "keep.txt", "keep new");
    Write(hostRoot / "swap.txt", "swap new");
    // In session-users mode the file manager sends paths relative to the folder each user
    // chooses.
    std::ofstream(script) << "mkdir \\made\n"
                          << "send C:\\new.txt \\in\\new.txt\n"
                          << "send C:\\keep.txt \\in\\keep.txt\n"
                          << "send C:\\swap.txt \\in\\swap.txt\n";
    const fs::path answers = registry / "answers.txt";
    // The make-folder request asks, and so does the first file after SFT_BEGIN.
    std::ofstream(answers) << "Confirm Incoming File Transfer\tOK\t" << (userRoot / "drop").string() << "\n"
                           << "Confirm Incoming File Transfer\tOK\t" << (userRoot / "drop").string() << "\n"
                           << "Confirm Replace\tNo\n"
                           << "Confirm Replace\tYes\n";
    JoinAndStart("P-804", {"--answers", answers.string(), "--shots", shots.string()},
                 {{"DISPLAY", display.Name()}});
    if (!WaitForLog("done", 120s)) {
        DumpLog();
        user->WaitLine("(all)", 1s);
        for (const auto& line : user->LinesSeen()) std::cerr << "user: " << line << "\n";
        for (const auto& m : server->Messages(MessageFilter().OnChannel(kSlot)))
            std::cerr << "slot 7 from " << m.connection << ": " << m.body.size() << " bytes "
                      << (m.body.size() >= 12 ? std::to_string(Word(m, 0)) + "," + std::to_string(Word(m, 4)) + "," + std::to_string(Word(m, 8)) : "") << "\n";
        FAIL() << "the driver did not finish";
    }
    EXPECT_NE(LogLine("mkdir-reply status=1"), "") << "the folder was made";
    EXPECT_NE(LogLine("send C:\\new.txt a=1 b=0 transferred=1"), "");
    EXPECT_NE(LogLine("send C:\\keep.txt a=1 b=28 transferred=0"), "") << "No refuses only this file";
    EXPECT_NE(LogLine("send C:\\swap.txt a=1 b=0 transferred=1"), "");
    EXPECT_EQ(Read(userRoot / "drop" / "in" / "new.txt"), "new file");
    EXPECT_EQ(Read(userRoot / "drop" / "in" / "keep.txt"), "keep old");
    EXPECT_EQ(Read(userRoot / "drop" / "in" / "swap.txt"), "swap new");
    // Nothing beside the chosen folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(userRoot))
        if (e.path().filename().string().front() != '.') names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"drop"});
    EXPECT_TRUE(fs::is_directory(userRoot / "drop" / "made"));
    EXPECT_FALSE(user->WaitLine("dialog Confirm Replace\tYes", 5s).empty());
    for (const char* shot : {"1.png", "2.png", "3.png", "4.png"}) EXPECT_TRUE(fs::exists(shots / shot)) << shot;
    // The attendee leaves while its display is still there.
    user->CloseInput();
    EXPECT_TRUE(user->WaitExit(30s));
    host->CloseInput();
    EXPECT_TRUE(host->WaitExit(30s));
}

// Conference prompts across the two processes: the typed folder's checks, Yes to All, Cancel
// and the close box of the replace question, and Cancel of the destination question.
TEST_F(FileTransferProcesses, ConferencePromptsRefuseAndCheckTypedFoldersOnTheAttendeesDisplay) {
    testsupport::VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    conference = true;
    const fs::path shots = fs::path(TANDELO_SCREENSHOT_DIR) / "ftx-conference-answers";
    fs::remove_all(shots);
    fs::create_directories(shots);
    const fs::path drop = userRoot / "drop";
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) Write(drop / "in" / (std::string(name) + ".txt"), std::string("old ") + name);
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) Write(hostRoot / (std::string(name) + ".txt"), std::string("new ") + name);
    std::ofstream(script) << "mkdir \\made\n"
                             // Yes to All: b and c replaced without asking.
                          << "send C:\\a.txt \\in\\a.txt\nsend C:\\b.txt \\in\\b.txt\nsend C:\\c.txt \\in\\c.txt\nend\n"
                             // Cancel: d and the later e refused until the next SFT_BEGIN.
                          << "send C:\\d.txt \\in\\d.txt\nsend C:\\e.txt \\in\\e.txt\nend\n"
                             // The close box: as Cancel.
                          << "send C:\\f.txt \\in\\f.txt\nsend C:\\g.txt \\in\\g.txt\nend\n"
                             // Cancel of the destination: h and the make-folder request behind
                             // it refused; the next SFT_BEGIN asks again.
                          << "send C:\\h.txt \\in\\h.txt\nmkdir \\after\nend\n"
                          << "send C:\\i.txt \\in\\i.txt\n";
    const std::string root = userRoot.string();
    const fs::path answers = registry / "answers.txt";
    {
        std::ofstream a(answers);
        const std::string ask = "Confirm Incoming File Transfer\tOK\t";
        // Typed folders that are refused, each with its message; the dialog stays open.
        a << ask << "relative/drop\n" << ask << root << "//drop\n" << ask << "/no-such-top-folder-7f3c/drop\n"
          << ask << root << "/dr:op\n" << ask << root << "/dr?op\n";
        // A trailing "/" is taken without it.
        a << ask << root << "/drop/\n";
        a << ask << drop.string() << "\n" << ask << drop.string() << "\n" << ask << drop.string() << "\n"
          << "Confirm Incoming File Transfer\tCancel\n" << ask << drop.string() << "\n";
        for (int i = 0; i < 4; ++i) a << "Confirm Create\tOK\n";
        a << "Select a directory:\tOK\n";
        a << "Confirm Replace\tYes to All\n" << "Confirm Replace\tCancel\n" << "Confirm Replace\tclose\n";
    }
    JoinAndStart("P-805", {"--answers", answers.string(), "--shots", shots.string()}, {{"DISPLAY", display.Name()}});
    if (!WaitForLog("done", 180s)) {
        DumpLog();
        user->WaitLine("(all)", 1s);
        for (const auto& line : user->LinesSeen()) std::cerr << "user: " << line << "\n";
        FAIL() << "the driver did not finish";
    }
    user->WaitLine("(all)", 1s);
    std::vector<std::string> boxes, asked;
    for (const auto& line : user->LinesSeen()) {
        if (line.rfind("box ", 0) == 0) boxes.push_back(line.substr(4));
        if (line.rfind("dialog ", 0) == 0) asked.push_back(line.substr(7));
    }
    // The validation table: each refused folder with its message, in order.
    ASSERT_EQ(boxes.size(), 5u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0].rfind("Confirm Create\tDrive name is invalid", 0), 0u) << boxes[0];  // relative
    EXPECT_EQ(boxes[1].rfind("Confirm Create\tDrive name is invalid", 0), 0u) << boxes[1];  // "//"
    EXPECT_EQ(boxes[2].rfind("Select a directory:\tInvalid drive", 0), 0u) << boxes[2];     // no top folder
    EXPECT_EQ(boxes[3].rfind("Confirm Create\tA folder name cannot contain", 0), 0u) << boxes[3];  // ':'
    EXPECT_EQ(boxes[4].rfind("Confirm Create\tA folder name cannot contain", 0), 0u) << boxes[4];  // '?'
    EXPECT_TRUE(fs::is_directory(drop / "made")) << "the folder typed with a trailing / was taken";
    EXPECT_FALSE(fs::exists(userRoot / "dr:op"));
    EXPECT_FALSE(fs::exists(userRoot / "dr?op"));
    // Three replace questions (a, d, f) and no more: b and c went by Yes to All, e and g by the
    // refusal of the session.
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](const std::string& l) { return l.rfind("Confirm Replace\t", 0) == 0; }), 3)
        << ::testing::PrintToString(asked);
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_NE(LogLine(std::string("send C:\\") + name + ".txt a=1 b=0 transferred=1"), "") << name;
        EXPECT_EQ(Read(drop / "in" / (std::string(name) + ".txt")), std::string("new ") + name);
    }
    for (const char* name : {"d", "e", "f", "g"}) {
        const std::string line = LogLine(std::string("send C:\\") + name + ".txt");
        EXPECT_NE(line.find("transferred=0"), std::string::npos) << line;
        EXPECT_EQ(Read(drop / "in" / (std::string(name) + ".txt")), std::string("old ") + name);
    }
    // The destination refused: h is not written, and the make-folder request behind it is
    // refused without a question; the next session asks again and i arrives.
    EXPECT_NE(LogLine("send C:\\h.txt").find("transferred=0"), std::string::npos) << LogLine("send C:\\h.txt");
    EXPECT_FALSE(fs::exists(drop / "in" / "h.txt"));
    std::vector<std::string> madeReplies;
    for (const auto& line : Lines(log))
        if (line.rfind("mkdir-reply ", 0) == 0) madeReplies.push_back(line);
    ASSERT_EQ(madeReplies.size(), 2u) << ::testing::PrintToString(madeReplies);
    EXPECT_EQ(madeReplies[0].rfind("mkdir-reply status=1 ", 0), 0u) << madeReplies[0];
    EXPECT_EQ(madeReplies[1].rfind("mkdir-reply status=35 ", 0), 0u) << madeReplies[1];
    EXPECT_FALSE(fs::exists(drop / "after"));
    EXPECT_NE(LogLine("send C:\\i.txt a=1 b=0 transferred=1"), "");
    EXPECT_EQ(Read(drop / "in" / "i.txt"), "new i");
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](const std::string& l) { return l.rfind("Confirm Incoming File Transfer\t", 0) == 0; }), 11)
        << ::testing::PrintToString(asked);
    // Nothing beside the chosen folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(userRoot))
        if (e.path().filename().string().front() != '.') names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"drop"});
    user->CloseInput();
    EXPECT_TRUE(user->WaitExit(30s));
    host->CloseInput();
    EXPECT_TRUE(host->WaitExit(30s));
}

// The file manager's operations on the user's PC, over the wire between the two processes:
// a listing, a rename, a delete into the user's trash, a tree removed and a file launched
// with the user's desktop program (a stand-in xdg-open that records its argument).
TEST_F(FileTransferProcesses, RemoteOperationsOnTheUsersPc) {
    Write(userRoot / "docs" / "a.txt", "A");
    Write(userRoot / "docs" / "gone.txt", "G");
    Write(userRoot / "docs" / "read me.txt", "R");
    Write(userRoot / "docs" / "tree" / "x" / "y.txt", "Y");
    Write(userRoot / "docs" / "tree" / "z.txt", "Z");
    const fs::path bin = registry / "bin";
    const fs::path opened = registry / "opened.txt";
    Write(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    std::ofstream(script) << "list C:\\docs\n"
                          << "rename C:\\docs\\a.txt C:\\docs\\b.txt\n"
                          << "delete C:\\docs\\gone.txt\n"
                          << "rmtree C:\\docs\\tree\n"
                          << "launch C:\\docs\\read%20me.txt\n"
                          << "rename C:\\docs\\missing.txt C:\\docs\\other.txt\n";
    JoinAndStart("P-806", {}, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    if (!WaitForLog("done", 120s)) {
        DumpLog();
        FAIL() << "the driver did not finish";
    }
    EXPECT_NE(LogLine("list C:\\docs entries="), "") << "the folder was listed over the wire";
    EXPECT_EQ(LogLine("rename C:\\docs\\a.txt "), "rename C:\\docs\\a.txt status=1 error=0");
    EXPECT_EQ(Read(userRoot / "docs" / "b.txt"), "A");
    EXPECT_FALSE(fs::exists(userRoot / "docs" / "a.txt"));
    EXPECT_EQ(LogLine("delete C:\\docs\\gone.txt "), "delete C:\\docs\\gone.txt status=1 error=0");
    EXPECT_FALSE(fs::exists(userRoot / "docs" / "gone.txt"));
    EXPECT_EQ(Read(userRoot / ".trash-home" / "Trash" / "files" / "gone.txt"), "G") << "deleted into the trash";
    EXPECT_EQ(LogLine("rmtree C:\\docs\\tree "), "rmtree C:\\docs\\tree status=1 error=0");
    EXPECT_FALSE(fs::exists(userRoot / "docs" / "tree"));
    EXPECT_EQ(LogLine("launch C:\\docs\\read me.txt "), "launch C:\\docs\\read me.txt status=1 error=0");
    EXPECT_TRUE(WaitUntil([&] { return Read(opened) == (userRoot / "docs" / "read me.txt").string(); }, 30s))
        << Read(opened);
    // A failure comes back as a failure.
    const std::string failed = LogLine("rename C:\\docs\\missing.txt ");
    EXPECT_EQ(failed.find("status=1 "), std::string::npos) << failed;
    EXPECT_NE(failed.find("status="), std::string::npos) << failed;
}

}  // namespace
