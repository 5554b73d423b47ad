// The probe plug-ins loaded as the loader loads a plug-in: dlopen, exports bound by name,
// Init and Start on a start thread, SendMsg pulled on a send thread with a 4096-byte buffer
// that grows to what a size query asks, ReceiveMsg on a dispatch thread, Stop on a stop thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.h"
#include "plugins/common/plugin_api.h"

namespace plugin {
namespace {

using namespace std::chrono_literals;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;

// "probe" becomes TANDELO_PROBE_DIR/libprobe.so, the directory being fixed when the test is built.
std::string ProbePath(const std::string& name) {
    return std::string(TANDELO_PROBE_DIR) + "/lib" + name + ".so";
}

// The kernel's thread id, taken by the same system call as in the probe, so that it can be
// compared with the tid fields of the log.
long ThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// Owns one dlopen handle. RTLD_NOW makes an unresolved symbol fail at the open instead of at a
// later call, and RTLD_LOCAL keeps the equal export names of the several probes apart.
// RTLD_NODELETE leaves the library mapped after dlclose, so its static state lives on and the next
// open of the same path meets it again.
class Library {
  public:
    explicit Library(const std::string& path)
        : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    ~Library() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    // Gives null for a name that the library does not export, which is how the tests see that an
    // export is absent. It needs a loaded library: on Linux a null handle means RTLD_DEFAULT, and
    // the search would go through the process's global symbols.
    template <typename Fn>
    Fn Find(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
    }

  private:
    void* handle_;
};

// The seven entry points, bound as the loader binds them.
struct Entry {
    explicit Entry(const Library& lib)
        : init(lib.Find<InitFn>(kInitExport)),
          start(lib.Find<StartFn>(kStartExport)),
          stop(lib.Find<StopFn>(kStopExport)),
          sendMsg(lib.Find<SendMsgFn>(kSendMsgExport)),
          receiveMsg(lib.Find<ReceiveMsgFn>(kReceiveMsgExport)),
          dispatchMsg(lib.Find<DispatchMsgFn>(kDispatchMsgExport)),
          getData(lib.Find<GetDataFn>(kGetDataExport)) {}
    // GetData is left out because a plug-in may lack it: probenogetdata counts as complete,
    // probenodispatch does not.
    bool Complete() const { return init && start && stop && sendMsg && receiveMsg && dispatchMsg; }

    InitFn init;
    StartFn start;
    StopFn stop;
    SendMsgFn sendMsg;
    ReceiveMsgFn receiveMsg;
    DispatchMsgFn dispatchMsg;
    GetDataFn getData;
};

// A running plug-in: its start thread and its send thread.
class Host {
  public:
    // Returns once Init has returned and the send thread is launched; Start may still be running
    // or not yet begun. The optional block goes to DispatchMsg on the start thread between Init
    // and Start, so its log line carries that thread's id. The entry table is kept by reference
    // and has to outlive the host.
    explicit Host(const Entry& entry, std::optional<std::vector<std::uint8_t>> startDispatch = {})
        : entry_(entry) {
        std::promise<void> initDone;
        auto initialised = initDone.get_future();
        startThread_ = std::async(std::launch::async, [this, &initDone, startDispatch] {
            startTid_ = ThreadId();
            entry_.init(1, 100, 100, 0);
            // Launched before initDone is set, so that sendThread_ is a valid future when the
            // constructor returns and the test's thread may wait on it.
            sendThread_ = std::async(std::launch::async, [this] { SendLoop(); });
            initDone.set_value();
            if (startDispatch)
                entry_.dispatchMsg(0, startDispatch->data(),
                                   static_cast<std::int32_t>(startDispatch->size()));
            entry_.start();
        });
        initialised.wait();
    }
    // Calls Stop even when the test has already done so, so the export must accept a second one.
    // The waits come before the members are destroyed: SendLoop uses the mutex, the condition
    // variable and the message list, which are declared after the futures and so go first.
    ~Host() {
        entry_.stop();
        startThread_.wait_for(10s);
        if (sendThread_.valid()) sendThread_.wait_for(10s);
    }

    bool StartEndsWithin(std::chrono::milliseconds bound) {
        return startThread_.wait_for(bound) == std::future_status::ready;
    }
    bool SendLoopEndsWithin(std::chrono::milliseconds bound) {
        return sendThread_.wait_for(bound) == std::future_status::ready;
    }
    // The next message pulled, or nothing within the bound.
    std::optional<std::vector<std::uint8_t>> NextMessage(std::chrono::milliseconds bound) {
        // The predicate is checked before the first wait, so a message that arrived earlier is
        // returned at once, oldest first.
        std::unique_lock<std::mutex> lock(mutex_);
        if (!arrived_.wait_for(lock, bound, [&] { return !messages_.empty(); })) return {};
        auto message = std::move(messages_.front());
        messages_.erase(messages_.begin());
        return message;
    }
    long StartTid() const { return startTid_; }
    long SendTid() const { return sendTid_; }

  private:
    // Pulls messages until SendMsg answers zero or less. An answer larger than the buffer only
    // tells the size: the buffer grows to it and the same message is asked for again. With 10000
    // bytes waiting, the first call offers 4096 and gets 10000, and the second offers 10000 and
    // gets the message. The buffer never shrinks, so later calls go on offering 10000.
    void SendLoop() {
        sendTid_ = ThreadId();
        std::vector<char> buffer(4096);
        for (;;) {
            std::int32_t flag = 0;  // written before every call
            const std::int32_t n =
                entry_.sendMsg(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag);
            if (n <= 0) return;
            if (n > static_cast<std::int32_t>(buffer.size())) {
                if (n > kMaxMessageSize) return;
                buffer.assign(static_cast<std::size_t>(n), 0);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.emplace_back(buffer.begin(), buffer.begin() + n);
            arrived_.notify_all();
        }
    }

    const Entry& entry_;
    std::future<void> startThread_;
    std::future<void> sendThread_;
    std::atomic<long> startTid_{0};
    std::atomic<long> sendTid_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::vector<std::uint8_t>> messages_;
};

std::vector<std::string> LogLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so a match also proves the thread id and that no further field follows.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line == text) return true;
    return false;
}

// Writes two lower-case digits a byte, as the probe's own Hex does. The log test passes 32 as the
// count because the probe logs at most the first 32 bytes.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Each byte is i * 13 + 5 modulo 256: 5, 18, 31, and at i = 20 the sum 265 wraps to 9. As 13 is
// odd, the values repeat only after 256 bytes, so a smaller shift shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
}

// Each row says which optional exports a build has. macroprobe has no Java twins in its row
// because its twins carry the class name MacroProbeAppletDll, which is looked up after the loop.
TEST(ProbePlugin, ExportsAreFoundByNameAndMissingOnesAreMissing) {
    struct Case {
        const char* name;
        bool dispatch;
        bool getData;
        bool javaTwins;
    };
    for (const Case& c :
         {Case{"probe", true, true, true}, Case{"probenodispatch", false, true, false},
          Case{"probenogetdata", true, false, false}, Case{"probeslowinit", true, true, false},
          Case{"probeslowstart", true, true, false}, Case{"probeselfstop", true, true, false},
          Case{"macroprobe", true, true, false}}) {
        SCOPED_TRACE(c.name);
        Library lib(ProbePath(c.name));
        ASSERT_TRUE(lib.Loaded()) << ::dlerror();
        Entry entry(lib);
        EXPECT_TRUE(entry.init && entry.start && entry.stop && entry.sendMsg && entry.receiveMsg);
        EXPECT_EQ(entry.dispatchMsg != nullptr, c.dispatch);
        EXPECT_EQ(entry.Complete(), c.dispatch) << "without DispatchMsg the loader refuses (127)";
        EXPECT_EQ(entry.getData != nullptr, c.getData);
        auto rni = lib.Find<RniVersionFn>(kRniVersionExport);
        ASSERT_NE(rni, nullptr);
        EXPECT_EQ(rni(), 0x20000);
        EXPECT_EQ(
            lib.Find<void*>("Java_quorvix_nativecontrols_ProbeAppletDll_SendMsgProc") != nullptr,
            c.javaTwins);
        // Nothing of the frame's own is visible outside the library.
        EXPECT_EQ(lib.Find<void*>("_Z18TandeloPluginFramev"), nullptr);
    }
    Library macro(ProbePath("macroprobe"));
    EXPECT_NE(macro.Find<void*>("Java_quorvix_nativecontrols_MacroProbeAppletDll_ReceiveNodeMsg"),
              nullptr);
}

TEST(ProbePlugin, RunsUnderTheLoadersThreadsAndLogsEveryCall) {
    TempDir dir;
    const auto log = dir / "probe.log";
    ScopedEnv logEnv("TANDELO_PROBE_LOG", log.string());
    Library lib(ProbePath("probe"));
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    Entry entry(lib);
    ASSERT_TRUE(entry.Complete());

    const std::vector<std::uint8_t> block = {0x58, 0x02, 0, 0};
    // Written on the dispatch thread and read only after dispatcher.get(), which orders the two.
    long dispatchTid = 0;
    {
        Host host(entry, block);
        // A message over 4096 bytes comes back whole through the size query.
        const auto big = Pattern(10000);
        auto dispatcher = std::async(std::launch::async, [&] {
            dispatchTid = ThreadId();
            entry.receiveMsg("peer-1", big.data(), static_cast<std::int32_t>(big.size()));
            entry.receiveMsg(nullptr, "ab", 2);
        });
        auto first = host.NextMessage(5s);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, big);
        auto second = host.NextMessage(5s);
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(*second, (std::vector<std::uint8_t>{'a', 'b'}));
        dispatcher.get();
        EXPECT_NE(entry.getData(reinterpret_cast<void*>(0x1234)), nullptr);

        std::async(std::launch::async, [&] { entry.stop(); }).get();  // the stop thread
        ASSERT_TRUE(host.StartEndsWithin(5s));
        ASSERT_TRUE(host.SendLoopEndsWithin(5s));

        // The log is read after both threads have ended, since StartReturned and the SendMsg line
        // with result=0 are the last lines those threads write.
        const auto lines = LogLines(log);
        const std::string start = " tid=" + std::to_string(host.StartTid());
        const std::string send = " tid=" + std::to_string(host.SendTid());
        const std::string dispatch = " tid=" + std::to_string(dispatchTid);
        EXPECT_TRUE(HasLine(lines, "Init" + start + " a=1 b=100 c=100 d=0x0"));
        EXPECT_TRUE(HasLine(lines, "DispatchMsg" + start + " kind=0 length=4 data=58020000"));
        EXPECT_TRUE(HasLine(lines, "Start" + start));
        EXPECT_TRUE(HasLine(lines, "StartReturned" + start));
        EXPECT_TRUE(HasLine(lines, "SendMsg" + send + " capacity=4096 flag=0 result=10000"));
        EXPECT_TRUE(HasLine(lines, "SendMsg" + send + " capacity=10000 flag=0 result=10000"));
        EXPECT_TRUE(HasLine(lines, "SendMsg" + send + " capacity=10000 flag=0 result=0"));
        EXPECT_TRUE(HasLine(
            lines, "ReceiveMsg" + dispatch + " sender=peer-1 length=10000 data=" + Hex(big, 32)));
        EXPECT_TRUE(HasLine(lines, "ReceiveMsg" + dispatch + " sender=(null) length=2 data=6162"));
        bool getData = false;
        for (const auto& line : lines)
            getData |= line.rfind("GetData tid=", 0) == 0 &&
                       line.find(" window=0x1234 result=0x") != std::string::npos;
        EXPECT_TRUE(getData);
    }
}

// Two runs on one loaded library check that Init and Start work again after a Stop. The 5000-byte
// message exceeds the 4096 bytes that each new host offers first, so it also takes the size query.
TEST(ProbePlugin, MacroBuiltPluginRunsTheSameWay) {
    Library lib(ProbePath("macroprobe"));
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    Entry entry(lib);
    ASSERT_TRUE(entry.Complete());
    for (int run = 0; run < 2; ++run) {
        Host host(entry);
        const auto message = Pattern(5000);
        entry.receiveMsg("x", message.data(), static_cast<std::int32_t>(message.size()));
        auto back = host.NextMessage(5s);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, message);
        entry.stop();
        ASSERT_TRUE(host.StartEndsWithin(5s));
        ASSERT_TRUE(host.SendLoopEndsWithin(5s));
    }
}

// The stop has to be remembered: a Start that comes after it returns instead of running, and
// SendMsg answers 0 instead of waiting. No Host is used, because its start thread would call Start
// right after Init.
TEST(ProbePlugin, StopBeforeStartEndsAtOnce) {
    Library lib(ProbePath("probe"));
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    Entry entry(lib);
    entry.init(0, 100, 100, 0);
    entry.stop();
    auto started = std::async(std::launch::async, [&] { entry.start(); });
    EXPECT_EQ(started.wait_for(1s), std::future_status::ready);
    std::int32_t flag = 0;
    char buffer[16];
    EXPECT_EQ(entry.sendMsg(buffer, 16, &flag), 0);
}

// Init sleeps for 800 ms and Stop comes about 200 ms into it, so the request must survive the
// remaining 600 ms and still end the Start that follows.
TEST(ProbePlugin, StopDuringSlowInitWinsOverTheStartThatFollows) {
    ScopedEnv slow("TANDELO_PROBE_INIT_MS", "800");
    Library lib(ProbePath("probeslowinit"));
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    Entry entry(lib);
    auto startThread = std::async(std::launch::async, [&] {
        entry.init(0, 100, 100, 0);
        entry.start();
    });
    std::this_thread::sleep_for(200ms);  // inside Init
    entry.stop();
    ASSERT_EQ(startThread.wait_for(3s), std::future_status::ready);
}

// The control object's start-up lasts up to 60 seconds by default, while the exports wait only 300
// ms for the ready state. SendMsg, ReceiveMsg and GetData must therefore come back although the
// plug-in is not ready.
TEST(ProbePlugin, PluginThatNeverBecomesReadyEndsWithinItsBounds) {
    ScopedEnv wait("TANDELO_PROBE_READY_WAIT_MS", "300");
    Library lib(ProbePath("probeslowstart"));
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    Entry entry(lib);
    Host host(entry);
    // The send loop gives up once the ready wait has run out.
    ASSERT_TRUE(host.SendLoopEndsWithin(3s));
    const auto begin = std::chrono::steady_clock::now();
    entry.receiveMsg("u", "x", 1);
    EXPECT_EQ(entry.getData(nullptr), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_FALSE(host.StartEndsWithin(100ms)) << "still in its start-up";

    // The stop request sets the event that the probe's Startup waits on, so Start returns long
    // before the 60 seconds are over.
    entry.stop();  // during start-up
    ASSERT_TRUE(host.StartEndsWithin(3s));
}

// After 150 ms the probe's timer thread posts a message to the probe's window, whose handler calls
// Stop on the window's own thread. The test calls no Stop before Start has returned.
TEST(ProbePlugin, StartThatReturnsByItself) {
    TempDir dir;
    const auto log = dir / "probe.log";
    ScopedEnv logEnv("TANDELO_PROBE_LOG", log.string());
    ScopedEnv selfStop("TANDELO_PROBE_SELF_STOP_MS", "150");
    Library lib(ProbePath("probeselfstop"));
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    Entry entry(lib);
    Host host(entry);
    ASSERT_TRUE(host.StartEndsWithin(3s));
    ASSERT_TRUE(host.SendLoopEndsWithin(3s)) << "SendMsg answers 0 once the plug-in stopped";
    const auto lines = LogLines(log);
    const std::string start = " tid=" + std::to_string(host.StartTid());
    EXPECT_TRUE(HasLine(lines, "SelfStop" + start)) << "the stop came from its own window";
    EXPECT_TRUE(HasLine(lines, "StartReturned" + start));
}

// Each round opens and closes the library, but RTLD_NODELETE keeps it mapped, so the second and
// third rounds meet the state that the last Stop left behind. The host is declared after the
// library and so is destroyed before the library is closed.
TEST(ProbePlugin, StaysLoadedAndRunsAgainAtTheNextStart) {
    for (int round = 0; round < 3; ++round) {
        Library lib(ProbePath("probenogetdata"));
        ASSERT_TRUE(lib.Loaded()) << ::dlerror();
        Entry entry(lib);
        Host host(entry);
        entry.receiveMsg("u", "hi", 2);
        auto back = host.NextMessage(5s);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, (std::vector<std::uint8_t>{'h', 'i'}));
        entry.stop();
        ASSERT_TRUE(host.StartEndsWithin(5s));
        ASSERT_TRUE(host.SendLoopEndsWithin(5s));
    }
}

}  // namespace
}  // namespace plugin
