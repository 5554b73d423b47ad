// Downloads against real sockets: a local HTTP responder as the server and a real squid as
// the proxy. A download replaces the file whole or leaves it as it was.
#include "session/download/download.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/errors.h"
#include "platform/tests/temp_dir.h"
#include "tests/support/http_responder.h"
#include "tests/support/squid_fixture.h"

namespace {

using netsession::Download;
using netsession::DownloadOptions;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using testsupport::HttpRequest;
using testsupport::HttpResponder;
using testsupport::HttpResponse;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

DownloadOptions Direct() {
    DownloadOptions options;
    options.proxy = "";
    return options;
}

// A server with a few fixed answers.
HttpResponse Serve(const HttpRequest& request) {
    if (request.target == "/file.bin") return HttpResponse::Text(200, std::string(100000, 'z'));
    if (request.target == "/moved") {
        HttpResponse response = HttpResponse::Text(302);
        response.headers.emplace_back("Location", "/file.bin");
        return response;
    }
    if (request.target == "/to-file") {
        HttpResponse response = HttpResponse::Text(302);
        response.headers.emplace_back("Location", "file:///etc/hostname");
        return response;
    }
    if (request.target == "/broken") {
        // Announces more than it sends, then closes.
        HttpResponse response;
        response.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nonly a part";
        response.close = true;
        return response;
    }
    if (request.target == "/secret") {
        HttpResponse response = HttpResponse::Text(401, "who are you");
        response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"server\"");
        return response;
    }
    if (request.target == "/server-error") return HttpResponse::Text(500, "oops");
    return HttpResponse::Text(404, "not here");
}

class DownloadTest : public ::testing::Test {
  protected:
    TempDir dir_;
    HttpResponder server_{Serve};
    std::filesystem::path target_ = dir_ / "banner.bmp";

    // Only the target itself is in the folder: no temporary was left behind.
    void ExpectOnlyTheTarget() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            EXPECT_EQ(entry.path(), target_) << "left behind: " << entry.path();
        }
    }
};

TEST_F(DownloadTest, ASuccessReplacesTheFileWhole) {
    WriteText(target_, "old contents");
    ASSERT_EQ(Download(server_.Url("/file.bin"), target_, Direct()), 0);
    EXPECT_EQ(ReadText(target_), std::string(100000, 'z'));
    ExpectOnlyTheTarget();

    // A redirect to another address of the server is followed.
    std::filesystem::remove(target_);
    ASSERT_EQ(Download(server_.Url("/moved"), target_, Direct()), 0);
    EXPECT_EQ(ReadText(target_).size(), 100000u);
}

TEST_F(DownloadTest, AFailedDownloadLeavesTheOldFileAsItWas) {
    // An address where nothing listens any more.
    auto closed =
        std::make_unique<HttpResponder>([](const HttpRequest&) { return HttpResponse::Text(200); });
    const std::string refused = closed->Url("/file.bin");
    closed.reset();

    struct Case {
        std::string address;
        int error;
    };
    const Case cases[] = {
        {server_.Url("/missing"), platform::kErrorFileNotFound},
        {refused, platform::kWsaConnectionRefused},
        {server_.Url("/server-error"), platform::kErrorBadNetResponse},
        {server_.Url("/broken"), platform::kErrorBadLength},
        {server_.Url("/to-file"), platform::kErrorInvalidParameter},
        {"file:///etc/hostname", platform::kErrorInvalidParameter},
        {"ftp://127.0.0.1/x", platform::kErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        WriteText(target_, "old contents");
        EXPECT_EQ(Download(c.address, target_, Direct()), c.error) << c.address;
        EXPECT_EQ(ReadText(target_), "old contents") << c.address;
        ExpectOnlyTheTarget();
    }
    // Without an old file, a failure leaves none.
    std::filesystem::remove(target_);
    EXPECT_EQ(Download(server_.Url("/missing"), target_, Direct()), platform::kErrorFileNotFound);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
    // A folder that does not exist.
    EXPECT_EQ(Download(server_.Url("/file.bin"), dir_ / "no" / "x", Direct()),
              platform::kErrorFileNotFound);
}

TEST_F(DownloadTest, AStalledOrStoppedDownloadEndsInTime) {
    std::atomic<bool> release{false};
    HttpResponder stalling([&](const HttpRequest&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return HttpResponse::Text(200, "late");
    });
    WriteText(target_, "old contents");

    DownloadOptions options = Direct();
    options.stallTimeoutMs = 1000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(stalling.Url("/x"), target_, options), platform::kWaitTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    platform::Event stop(platform::ResetMode::Manual, false);
    options = Direct();
    options.stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.Set();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(stalling.Url("/x"), target_, options), platform::kErrorOperationAborted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    stopper.join();
    release.store(true);
    EXPECT_EQ(ReadText(target_), "old contents");
    ExpectOnlyTheTarget();
}

// A server that sends its head and then one body byte every 100 ms, for up to 15 s: never slow
// enough to count as stalled, never done.
class TricklingServer {
  public:
    TricklingServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listen_, 4);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            char request[4096];
            [[maybe_unused]] ssize_t n = ::recv(fd, request, sizeof(request), 0);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
            bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            for (int i = 0; open && i < 150 && !done_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                open = ::send(fd, "t", 1, MSG_NOSIGNAL) == 1;
            }
            ::close(fd);
        });
    }
    ~TricklingServer() {
        done_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }

  private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(DownloadTest, ADownloadIsBoundInSizeAndInTime) {
    HttpResponder large([](const HttpRequest& request) {
        HttpResponse response = HttpResponse::Text(200, std::string(5000, 'L'));
        // Without a length the answer ends only when the server closes.
        if (request.target == "/unannounced") {
            response.contentLength = false;
            response.close = true;
        }
        return response;
    });
    for (const char* path : {"/announced", "/unannounced"}) {
        WriteText(target_, "old contents");
        DownloadOptions options = Direct();
        options.maxBytes = 4096;
        EXPECT_EQ(Download(large.Url(path), target_, options), platform::kErrorFileTooLarge)
            << path;
        EXPECT_EQ(ReadText(target_), "old contents") << path;
        ExpectOnlyTheTarget();
        options.maxBytes = 5000;  // exactly the size is allowed
        EXPECT_EQ(Download(large.Url(path), target_, options), 0) << path;
    }

    TricklingServer trickling;
    WriteText(target_, "old contents");
    DownloadOptions options = Direct();
    options.totalTimeoutMs = 1000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(trickling.Url(), target_, options), platform::kWaitTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ReadText(target_), "old contents");
}

TEST_F(DownloadTest, ANewFileHonoursTheUmask) {
    const mode_t previous = ::umask(077);
    const int result = Download(server_.Url("/file.bin"), target_, Direct());
    ::umask(previous);
    ASSERT_EQ(result, 0);
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

class DownloadThroughSquid : public DownloadTest {
  protected:
    void SetUp() override { ASSERT_TRUE(squid_.Start()) << squid_.Error(); }
    testsupport::SquidFixture squid_{{.basic = true, .users = {{"alice", "pw"}}}};
};

TEST_F(DownloadThroughSquid, ProxyCredentialsAnswerTheProxyOnly) {
    DownloadOptions options;
    options.proxy = "127.0.0.1:" + squid_.PortText();
    EXPECT_EQ(Download(server_.Url("/file.bin"), target_, options),
              platform::kErrorNotAuthenticated);
    EXPECT_FALSE(std::filesystem::exists(target_));

    options.proxyCredentials = {"alice", "pw", ""};
    ASSERT_EQ(Download(server_.Url("/file.bin"), target_, options), 0);
    EXPECT_EQ(ReadText(target_).size(), 100000u);

    // The server's own demand never gets the proxy's credentials.
    EXPECT_EQ(Download(server_.Url("/secret"), dir_ / "secret", options),
              platform::kErrorNotAuthenticated);
    bool sawSecret = false;
    for (const HttpRequest& request : server_.Requests()) {
        if (request.target != "/secret") continue;
        sawSecret = true;
        EXPECT_FALSE(request.Header("Authorization")) << request.raw;
        EXPECT_FALSE(request.Header("Proxy-Authorization")) << request.raw;
    }
    EXPECT_TRUE(sawSecret);
}

TEST_F(DownloadThroughSquid, WithoutAProxyGivenTheSystemSettingIsUsed) {
    ScopedEnv order("PX_CONFIG_ORDER", "config_envvar");
    ScopedEnv noProxy("no_proxy", std::nullopt);
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + squid_.PortText());
    DownloadOptions options;  // the system's setting
    options.proxyCredentials = {"alice", "pw", ""};
    ASSERT_EQ(Download(server_.Url("/file.bin"), target_, options), 0);
    // Squid logged the request with the user it authenticated.
    bool logged = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!logged && std::chrono::steady_clock::now() < end) {
        for (const std::string& line : squid_.AccessLog()) {
            if (line.find("/file.bin alice") != std::string::npos) logged = true;
        }
        if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(logged);
}

}  // namespace
