#include "session/reboot/reboot_support.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "session/reboot/reboot_store_client.h"

namespace netsession {
namespace {

constexpr const char* kSupportTextNames[kRebootSupportTexts] = {
    kRebootServerValue, kRebootPortValue, kRebootSessionValue, kRebootLeadValue,
    kRebootPcNameValue};

// The text after mark in address, up to the next '&' or the end.
std::optional<std::string> ParameterAfter(std::string_view address, std::string_view mark) {
    const std::size_t at = address.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + mark.size();
    const std::size_t end = address.find('&', start);
    return std::string(address.substr(start, end == std::string_view::npos ? end : end - start));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

struct Authority {
    std::string host;  // lower case
    int port = 0;      // 0 when none is named
};

// host[:port], host a name of letters, digits, '.' and '-', or a bracketed IPv6 address.
std::optional<Authority> ParseAuthority(std::string_view text) {
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close < 2) return std::nullopt;
        host = text.substr(0, close + 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            hasPort = true;
            port = rest.substr(1);
        }
        for (const char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return std::nullopt;
            }
        }
    } else {
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            hasPort = true;
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
        }
        if (host.empty()) return std::nullopt;
        for (const char c : host) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
                return std::nullopt;
            }
        }
    }
    Authority result;
    if (hasPort) {
        if (port.empty() || port.size() > 5) return std::nullopt;
        int value = 0;
        for (const char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return std::nullopt;
        result.port = value;
    }
    for (const char c : host) {
        result.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

struct WebAddress {
    int defaultPort = 0;  // of the scheme; 0 without a scheme
    Authority authority;
};

// An http or https address (or, with schemeOptional, a bare host[:port] with an optional
// path) split into its scheme's port and its authority.
std::optional<WebAddress> ParseWebAddress(std::string_view text, bool schemeOptional) {
    WebAddress result;
    std::string_view rest;
    if (StartsWithNoCase(text, "http://")) {
        result.defaultPort = 80;
        rest = text.substr(7);
    } else if (StartsWithNoCase(text, "https://")) {
        result.defaultPort = 443;
        rest = text.substr(8);
    } else if (schemeOptional && text.find("://") == std::string_view::npos) {
        rest = text;
    } else {
        return std::nullopt;
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information before '@' could make the address name another host than it seems to.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::optional<Authority> parsed = ParseAuthority(authority);
    if (!parsed) return std::nullopt;
    result.authority = std::move(*parsed);
    return result;
}

}  // namespace

int CheckHelpAddress(std::string_view address, std::string_view webServer) {
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return platform::kErrorInvalidParameter;
    }
    const std::optional<WebAddress> target = ParseWebAddress(address, false);
    if (!target) return platform::kErrorInvalidParameter;
    const std::optional<WebAddress> server = ParseWebAddress(webServer, true);
    if (!server) return platform::kErrorAccessDenied;
    if (target->authority.host != server->authority.host) return platform::kErrorAccessDenied;
    const int port = target->authority.port != 0 ? target->authority.port : target->defaultPort;
    const int wanted = server->authority.port != 0 ? server->authority.port : target->defaultPort;
    return port == wanted ? platform::kErrorSuccess : platform::kErrorAccessDenied;
}

std::string DesktopExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return {};
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The Exec value is a string too: its backslashes are escaped once more, and '%' would
    // start a field code.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

std::filesystem::path AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config" / "autostart";
    }
    return {};
}

int WriteRunOnceEntry(const std::filesystem::path& folder, std::string_view address,
                      std::string_view webServer) {
    const int checked = CheckHelpAddress(address, webServer);
    if (checked != 0) return checked;
    if (folder.empty()) return platform::kErrorPathNotFound;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return platform::FromErrno(error.value());
    const std::string entry = std::string("[Desktop Entry]\n") +
                              "Type=Application\n"
                              "Name=" +
                              kRunOnceName + "\n" + "Exec=xdg-open " +
                              DesktopExecArgument(address) + "\n" + "NoDisplay=true\n";
    return platform::WriteFileAtomic(folder / (std::string(kRunOnceName) + ".desktop"), entry,
                                     0600);
}

int WriteRebootSupport(platform::RegistryStore& machine, platform::ServiceManager& services,
                       const RebootTarget& target, const char* helpAddress,
                       std::optional<std::uint32_t> requesterUid) {
    std::uint32_t start = 0;
    const int installed = services.QueryStartType(kAgentServiceName, start);
    if (installed != 0) return installed;
    if (helpAddress == nullptr) return platform::kErrorSuccess;
    const std::optional<std::string> session = ParameterAfter(helpAddress, "SID=");
    const std::optional<std::string> lead = ParameterAfter(helpAddress, "LID=");
    if (!session || !lead) return platform::kErrorSuccess;

    const std::string* texts[kRebootSupportTexts] = {&target.server, &target.port, &*session,
                                                     &*lead, &target.pcName};
    std::vector<std::pair<std::string, platform::RegValue>> values;
    for (int i = 0; i < kRebootSupportTexts; ++i) {
        // The agent reads each value back into 32 bytes: a longer one would be cut into
        // another server or session, so it is refused here.
        if (texts[i]->size() > kRebootValueMax) return platform::kErrorInvalidParameter;
        values.emplace_back(kSupportTextNames[i], platform::RegValue::FromString(*texts[i]));
    }
    values.emplace_back(kRebootStartValue, platform::RegValue::FromNumber(start));
    if (requesterUid) {
        values.emplace_back(kRebootUidValue, platform::RegValue::FromNumber(*requesterUid));
    } else {
        // A uid left by an earlier request must not name the user of this one.
        const int removed = machine.DeleteValue(kRebootSupportKey, kRebootUidValue);
        if (removed != 0 && removed != platform::kErrorFileNotFound) return removed;
    }
    const int saved = machine.SetValues(kRebootSupportKey, values);
    if (saved != 0) return saved;
    return services.SetStartType(kAgentServiceName, platform::kServiceAutoStart);
}

int GetRebootSupport(platform::RegistryStore& machine, platform::ServiceManager& services,
                     char* buffer, std::size_t size, char** texts) {
    const int exists = machine.KeyExists(kRebootSupportKey);
    if (exists != 0) return exists;
    if (texts == nullptr) return platform::kErrorSuccess;

    for (int i = 0; i < kRebootSupportTexts; ++i) texts[i] = nullptr;
    std::size_t used = 0;
    for (int i = 0; i < kRebootSupportTexts; ++i) {
        platform::RegValue value;
        if (machine.GetValue(kRebootSupportKey, kSupportTextNames[i], value) != 0 ||
            value.type != platform::RegType::String) {
            break;
        }
        const std::string text = value.Text();
        if (buffer == nullptr || size - used < text.size() + 1) break;
        std::memcpy(buffer + used, text.c_str(), text.size() + 1);
        texts[i] = buffer + used;
        used += text.size() + 1;
    }

    platform::RegValue startValue;
    int error = machine.GetValue(kRebootSupportKey, kRebootStartValue, startValue);
    const std::optional<std::uint32_t> start =
        error == 0 ? startValue.Number() : std::optional<std::uint32_t>();
    if (error == 0 && !start) error = platform::kErrorInvalidData;
    const int deleted = machine.DeleteKey(kRebootSupportKey);
    if (deleted != 0) {
        platform::DebugLine("reboot support: the Support key could not be deleted (" +
                            std::to_string(deleted) + ")");
    }
    if (start) return services.SetStartType(kAgentServiceName, *start);
    return error;
}

bool AgentInstalled(platform::ServiceManager& services) {
    std::uint32_t start = 0;
    return services.QueryStartType(kAgentServiceName, start) == 0;
}

int RebootMachine(RebootSession& session, const RebootEnvironment& environment,
                  const char* helpAddress) {
    const int stored = StoreRebootValues(environment, session.Target(), helpAddress);
    if (stored != 0 && helpAddress != nullptr && helpAddress[0] != '\0') {
        const std::filesystem::path folder =
            environment.autostartFolder.empty() ? AutostartFolder() : environment.autostartFolder;
        const int written = WriteRunOnceEntry(folder, helpAddress, session.WebServer());
        if (written != 0) {
            platform::DebugLine("reboot support: the help page was not registered (" +
                                std::to_string(written) + ")");
        }
    }
    const int restarted = environment.reboot.RestartNow();
    if (restarted == 0) return platform::kErrorSuccess;
    session.ShowManualRebootNotice(kManualRebootText, kManualRebootTitle);
    return restarted;
}

int AcceptRebootRequest(RebootSession& session, const RebootEnvironment& environment,
                        const _CLINK* request) {
    session.StopPluginsAndRecorder();
    session.SetClosing();
    session.SendGoodbye();
    return RebootMachine(session, environment, GetString(request, 0));
}

}  // namespace netsession
