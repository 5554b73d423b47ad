#include "tests/support/squid_fixture.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

constexpr int kStartTries = 3;

std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool Accepting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::string SquidBinary() {
    for (const char* candidate : {"/usr/sbin/squid", "/usr/local/sbin/squid"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return "squid";  // found through PATH by posix_spawnp
}

std::string HelperFolder() {
    for (const char* candidate : {"/usr/lib/squid", "/usr/lib64/squid", "/usr/libexec/squid"}) {
        if (::access((std::string(candidate) + "/basic_ncsa_auth").c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "/usr/lib/squid";
}

// An MD5-crypt hash of the password, which basic_ncsa_auth checks with crypt(3).
std::string HashPassword(const std::string& password) {
    static constexpr char kSaltAlphabet[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    std::string salt = "$1$";
    for (int i = 0; i < 8; ++i) salt += kSaltAlphabet[random() % 64];
    crypt_data data{};
    const char* hash = ::crypt_r(password.c_str(), salt.c_str(), &data);
    return hash != nullptr ? hash : "";
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

SquidFixture::SquidFixture(SquidOptions options) : options_(std::move(options)) {}

SquidFixture::~SquidFixture() {
    Stop();
    if (!directory_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
}

bool SquidFixture::WriteFiles() {
    const std::filesystem::path config = directory_ / "squid.conf";
    const std::string dir = directory_.string();
    const std::string helpers = HelperFolder();

    std::ofstream passwords(directory_ / "passwd");
    for (const auto& [user, password] : options_.users) {
        passwords << user << ':' << HashPassword(password) << '\n';
    }
    passwords.close();

    std::ostringstream conf;
    conf << "http_port 127.0.0.1:" << port_ << "\n"
         << "pid_filename " << dir << "/squid.pid\n"
         << "cache_log " << dir << "/cache.log\n"
         << "logformat tandelo %>Hs %rm %ru %un\n"
         << "access_log stdio:" << dir << "/access.log tandelo\n"
         << "buffered_logs off\n"
         << "coredump_dir " << dir << "\n"
         << "cache deny all\n"
         << "cache_mem 8 MB\n"
         << "icp_port 0\nhtcp_port 0\nsnmp_port 0\n"
         << "pinger_enable off\n"
         << "netdb_filename none\n"
         << "visible_hostname tandelo-test-proxy\n"
         << "shutdown_lifetime 0 seconds\n"
         << "client_persistent_connections on\n"
         << "server_persistent_connections on\n";
    if (::geteuid() == 0) conf << "cache_effective_user proxy\ncache_effective_group proxy\n";
    if (!options_.hosts.empty()) {
        std::ofstream hosts(directory_ / "hosts");
        for (const auto& [name, address] : options_.hosts) hosts << address << ' ' << name << '\n';
        conf << "hosts_file " << dir << "/hosts\n";
    }

    const auto basic = [&] {
        conf << "auth_param basic program " << helpers << "/basic_ncsa_auth " << dir << "/passwd\n"
             << "auth_param basic children 2 startup=1 idle=1\n"
             << "auth_param basic realm tandelo-test\n";
    };
    const auto ntlm = [&] {
        conf << "auth_param ntlm program " << dir << "/ntlm_helper_relay " << helpers
             << "/ntlm_fake_auth\n"
             << "auth_param ntlm children 2 startup=1 idle=1\n"
             << "auth_param ntlm keep_alive on\n";
    };
    if (options_.ntlm && options_.ntlmFirst) ntlm();
    if (options_.basic) basic();
    if (options_.ntlm && !options_.ntlmFirst) ntlm();

    if (options_.basic || options_.ntlm) {
        conf << "acl authenticated proxy_auth REQUIRED\n"
             << "http_access allow authenticated\n"
             << "http_access deny all\n";
    } else {
        conf << "http_access allow all\n";
    }
    std::ofstream(config) << conf.str();

    if (options_.ntlm) {
        // A copy beside the configuration, where squid's user can run it.
        std::error_code ec;
        std::filesystem::copy_file(TANDELO_NTLM_HELPER_RELAY, directory_ / "ntlm_helper_relay",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            error_ = "cannot copy the NTLM helper relay: " + ec.message();
            return false;
        }
    }

    if (::geteuid() == 0) {
        const passwd* proxy = ::getpwnam("proxy");
        if (proxy == nullptr) {
            error_ = "running as root, but there is no user 'proxy' for squid to run as";
            return false;
        }
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            if (::chown(entry.path().c_str(), proxy->pw_uid, proxy->pw_gid) != 0) {
                error_ = "cannot hand " + entry.path().string() + " to the user proxy";
                return false;
            }
        }
        if (::chown(directory_.c_str(), proxy->pw_uid, proxy->pw_gid) != 0) {
            error_ = "cannot hand the folder to the user proxy";
            return false;
        }
    }
    return true;
}

bool SquidFixture::Start() {
    if (pid_ > 0) return true;
    if (directory_.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tandelo-squid-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "mkdtemp failed";
            return false;
        }
        directory_ = pattern;
    }
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        port_ = FreeLoopbackPort();
        if (port_ == 0) {
            error_ = "no free loopback port";
            return false;
        }
        if (!WriteFiles()) return false;

        const std::string binary = SquidBinary();
        const std::string config = (directory_ / "squid.conf").string();
        const std::string output = (directory_ / "squid.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> args = {binary, "-N", "-f", config};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned =
            ::posix_spawnp(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            error_ = "cannot start squid (" + binary + "): is the package squid installed?";
            return false;
        }
        if (WaitUntilAccepting()) return true;
        Stop();  // it may have lost the port to another program: try another
    }
    return false;
}

bool SquidFixture::WaitUntilAccepting() {
    const auto end = std::chrono::steady_clock::now() + options_.startTimeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "squid ended at start: " + ReadAll(directory_ / "squid.out") + CacheLog();
            return false;
        }
        if (Accepting(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "squid did not accept connections in time: " + CacheLog();
    return false;
}

void SquidFixture::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

std::vector<std::string> SquidFixture::AccessLog() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(directory_ / "access.log"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string SquidFixture::CacheLog() const {
    return ReadAll(directory_ / "cache.log");
}

}  // namespace testsupport
