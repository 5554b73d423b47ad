// File transfer end to end: a support host whose slot 7 is the scripted file manager
// (ftxhostdriver, ftxhost's control object and engines) and a support user whose slot 7 is
// ftxuser, started with the user's consent, both joined to the loopback server over real
// sockets. Files travel both ways and arrive identical; what the user's side sends is checked
// at the server; another user's forged requests do nothing; the host leaving mid-file ends
// the user's sessions and removes the temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/rfo_record.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_host.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testserver::MessageFilter;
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

// Modification times travel as FILETIME, in units of 100 ns.
std::int64_t FileTimeUnits(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
}

std::uint32_t Word(const testserver::ReceivedMessage& m, std::size_t at) {
    return ftx::GetU32(m.body, at);
}

class FileTransferEndToEnd : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        root = registry / "root";
        fs::create_directories(root);
        script = registry / "script.txt";
        log = registry / "driver.log";
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_FILEXFER_ROOT", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (registry / "data").c_str(), 1);
        ::setenv("TANDELO_FTXHOSTDRIVER_SCRIPT", script.c_str(), 1);
        ::setenv("TANDELO_FTXHOSTDRIVER_LOG", log.c_str(), 1);
        ::setenv("TANDELO_FTXHOSTDRIVER_MODE", "2", 1);
        ::setenv(netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR, 1);
    }
    void TearDown() override {
        third.Leave();
        user.Leave();
        host.Leave();
        SessionTest::TearDown();
        for (const char* v : {"TANDELO_FILEXFER_ROOT", "TANDELO_FTXHOSTDRIVER_SCRIPT",
                              "TANDELO_FTXHOSTDRIVER_LOG", netsession::kPluginFolderVariable})
            ::unsetenv(v);
    }

    // Host and user join a support session; the host's start of slot 7 reaches the user as a
    // request, which the user's control callback accepts.
    void JoinAndStart(const std::string& session) {
        host.hooks[kSlot] = {};
        host.hooks[kSlot].kind = netsession::kHookPlugin;
        host.hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        host.hooks[kSlot].target = const_cast<char*>("Ftxhostdriver.dll");
        user.hooks[kSlot] = {};
        user.hooks[kSlot].kind = netsession::kHookPlugin;
        user.hooks[kSlot].noticeBits = 0;  // asks the user first
        user.hooks[kSlot].target = const_cast<char*>("Ftxuser.dll");
        user.slots[0].Keep(netsession::kMsgStartSlot);
        ASSERT_EQ(host.Join(port, session, "hal", SESSION_SUPPORT_HOST), 0);
        ASSERT_EQ(user.Join(port, session, "uma", SESSION_SUPPORT_USER), 0);
        ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
        }));
        ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);
        _CLINK* request = user.slots[0].WaitForKept(netsession::kMsgStartSlot, kSlot, 10s);
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(::Send(user.handle, kSlot, 7, request, 0), 0);
    }

    bool WaitForLog(const std::string& last, std::chrono::seconds bound = 120s) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& line : Lines(log))
                if (line == last) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The user's slot-7 messages at the server, in order.
    std::vector<testserver::ReceivedMessage> UserSent() {
        return server->Messages(MessageFilter().From(user.Id()).OnChannel(kSlot).Id(netsession::kMsgSlotData));
    }

    fs::path root, script, log;
    jointest::Participant host, user, third;
};

TEST_F(FileTransferEndToEnd, ATreeBothWaysWithTheUsersAnswersInOrder) {
    // The host's tree: 3 levels, sizes 0, 512, 513 and up to 8 MiB, a read-only file, names
    // with blanks and Windows-1252 accents.
    struct Item {
        std::string wire;
        std::size_t size;
    };
    std::vector<Item> items = {{"empty.bin", 0}, {"five 12.bin", 512}, {"b513.bin", 513},
                               {"l1\\caf\xE9 cr\xE8me.txt", 4000}, {"l1\\l2\\big.bin", 8 << 20},
                               {"l1\\l2\\read only.txt", 77}};
    for (int i = 0; i < 24; ++i)
        items.push_back({std::string(i % 3 == 0 ? "" : i % 3 == 1 ? "l1\\" : "l1\\l2\\") + "f" + std::to_string(i) + ".dat",
                         static_cast<std::size_t>(i * 9973 % 300000)});
    auto local = [&](const std::string& side, const std::string& wire) {
        std::string path = wire;
        for (char& c : path) if (c == '\\') c = '/';
        std::string utf8;
        for (unsigned char c : path) {
            if (c < 0x80) utf8.push_back(static_cast<char>(c));
            else { utf8.push_back(static_cast<char>(0xC0 | (c >> 6))); utf8.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
        }
        return root / side / utf8;
    };
    for (std::size_t i = 0; i < items.size(); ++i) Write(local("host", items[i].wire), Content(items[i].size, unsigned(i)));
    ::chmod(local("host", "l1\\l2\\read only.txt").c_str(), 0444);
    fs::last_write_time(local("host", "b513.bin"), fs::file_time_type::clock::now() - 300h);

    std::ofstream s(script);
    for (const char* folder : {"C:\\user\\in", "C:\\user\\in\\l1", "C:\\user\\in\\l1\\l2"}) s << "mkdir " << folder << "\n";
    s << "pause 300\n";
    for (const auto& item : items)
        s << "send " << Escape("C:\\host\\" + item.wire) << " " << Escape("C:\\user\\in\\" + item.wire) << "\n";
    s << "end\n";
    for (const auto& item : items)
        s << "get " << Escape("C:\\user\\in\\" + item.wire) << " " << Escape("C:\\back\\" + item.wire) << "\n";
    // A file listed with 513 bytes that is gone when the user's PC would read it.
    s << "get C:\\user\\in\\missing.bin C:\\back\\missing.bin C:\\host\\b513.bin\n";
    s.close();
    fs::create_directories(root / "back" / "l1" / "l2");
    fs::create_directories(root / "user");

    JoinAndStart("S-701");
    if (!WaitForLog("done")) {
        for (const auto& line : Lines(log)) std::cerr << "driver: " << line << "\n";
        FAIL() << "the driver did not finish";
    }
    const auto lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "hello");
    int sent = 0, got = 0;
    for (const auto& line : lines) {
        if (line.rfind("send ", 0) == 0) sent += line.find("transferred=1") != std::string::npos;
        if (line.rfind("get ", 0) == 0 && line.find("missing") == std::string::npos)
            got += line.find("transferred=1") != std::string::npos;
        if (line.rfind("get C:\\user\\in\\missing.bin", 0) == 0) {
            EXPECT_NE(line.find("transferred=0"), std::string::npos) << line;
            EXPECT_EQ(line.find("timeout"), std::string::npos) << "a failed read is reported: " << line;
        }
    }
    EXPECT_EQ(sent, static_cast<int>(items.size()));
    EXPECT_EQ(got, static_cast<int>(items.size()));
    for (const auto& item : items) {
        EXPECT_EQ(Read(local("user/in", item.wire)), Read(local("host", item.wire))) << item.wire;
        EXPECT_EQ(FileTimeUnits(local("user/in", item.wire)), FileTimeUnits(local("host", item.wire))) << item.wire;
        EXPECT_EQ(Read(local("back", item.wire)), Read(local("host", item.wire))) << item.wire;
    }
    struct stat st {};
    ASSERT_EQ(::stat(local("user/in", "l1\\l2\\read only.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // At the server: the hello first; CREATE_DIR_RESP with 11; {11, 60, 1} answers the host's
    // sending job; {9, 0, 0} then {0, 64, 1} answer the user's; {5, 66, 1} ends that one.
    const auto msgs = UserSent();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(Word(msgs[0], 0), 1u);
    EXPECT_EQ(Word(msgs[0], 4), 60u);
    EXPECT_EQ(Word(msgs[0], 8), 1u);
    auto find = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::size_t from = 0) {
        for (std::size_t i = from; i < msgs.size(); ++i)
            if (msgs[i].body.size() == 12 && Word(msgs[i], 0) == a && Word(msgs[i], 4) == b && Word(msgs[i], 8) == c) return i;
        return msgs.size();
    };
    EXPECT_LT(find(11, 60, 1), msgs.size());
    const std::size_t node = find(9, 0, 0);
    ASSERT_LT(node, msgs.size());
    EXPECT_EQ(find(0, 64, 1, node), node + 1);
    EXPECT_LT(find(5, 66, 1, node), msgs.size());
    int mkdirReplies = 0;
    for (const auto& m : msgs) {
        if (Word(m, 4) == ftx::RFO_DATA && Word(m, 29) == ftx::CREATE_DIR_RESP) {
            ++mkdirReplies;
            EXPECT_EQ(Word(m, 0), 11u);
        }
    }
    EXPECT_EQ(mkdirReplies, 3);
}

TEST_F(FileTransferEndToEnd, AnotherUsersForgedRequestsDoNothing) {
    Write(root / "user" / "keep.txt", "keep");
    std::ofstream(script) << "pause 100\n";
    JoinAndStart("S-702");
    ASSERT_TRUE(WaitForLog("done"));
    ASSERT_EQ(third.Join(port, "S-702", "eve", SESSION_SUPPORT_USER_THIRD), 0);
    ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeJoined && !s.strings.empty() && s.strings.at(0) == third.UserId();
    }));
    // A forged begin and a delete of keep.txt.
    ftx::EngineLinkValues v;
    v.maxFrame = 16368;
    std::vector<std::uint8_t> begin = ftx::FormatRfoBegin(v, 77);
    ftx::RfoRecord del;
    del.SetU32(ftx::kRfoTypeOffset, ftx::DEL_FILE);
    del.SetText(ftx::rfo::kDelPath, ftx::kPathField, "C:\\user\\keep.txt");
    std::vector<std::uint8_t> request = ftx::BuildRfoFrame({del.bytes.data(), ftx::rfo::kDelLength}, 0);
    ftx::PutU32(request, 4, ftx::RFO_DATA);
    ftx::PutU32(request, 8, 77);
    const std::uint64_t before = server->LastSequence();
    for (auto* m : {&begin, &request})
        ASSERT_EQ(::Send(third.handle, kSlot, netsession::kSendDataWithSender, m->data(), static_cast<int>(m->size())), 0);
    ASSERT_TRUE(server->WaitForMessage(MessageFilter().From(third.Id()).OnChannel(kSlot).After(before), 10s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Read(root / "user" / "keep.txt"), "keep");
    for (const auto& m : server->Messages(MessageFilter().From(user.Id()).OnChannel(kSlot).After(before)))
        EXPECT_NE(Word(m, 4), ftx::RFO_DATA) << "the user's side answered a forged request";
}

TEST_F(FileTransferEndToEnd, TheHostLeavingMidFileEndsTheUsersSessions) {
    Write(root / "host" / "huge.bin", Content(48 << 20, 5));
    Write(root / "user" / "in" / "huge.bin", "old");
    std::ofstream(script) << "send C:\\host\\huge.bin C:\\user\\in\\huge.bin\n";
    JoinAndStart("S-703");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(root / "user" / "in" / "huge.SFT")) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the file never started";
        std::this_thread::sleep_for(5ms);
    }
    host.Leave();
    const auto gone = std::chrono::steady_clock::now() + 30s;
    while (fs::exists(root / "user" / "in" / "huge.SFT") && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(root / "user" / "in" / "huge.SFT"));
    EXPECT_EQ(Read(root / "user" / "in" / "huge.bin"), "old");
}

}  // namespace
