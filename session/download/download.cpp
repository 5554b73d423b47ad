#include "session/download/download.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "session/proxy/proxy_discovery.h"

namespace netsession {
namespace {

struct CurlHandle {
    CURL* curl = curl_easy_init();
    ~CurlHandle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

// What the transfer's callbacks share.
struct Transfer {
    CURL* curl = nullptr;
    platform::AtomicFileWriter* writer = nullptr;
    const platform::Event* stop = nullptr;
    std::uint64_t maxBytes = 0;
    std::uint64_t received = 0;
    int writeError = 0;
};

bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // Only the body of a success goes into the file; an error page is dropped.
    if (!IsSuccess(status)) return length;
    transfer->received += length;
    if (transfer->received > transfer->maxBytes) {
        transfer->writeError = platform::kErrorFileTooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    const int written =
        transfer->writer->Write(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
    if (written != 0) {
        transfer->writeError = written;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->stop != nullptr && transfer->stop->IsSet() ? 1 : 0;
}

int StatusError(long status) {
    switch (status) {
        case 401:
        case 407:
            return platform::kErrorNotAuthenticated;
        case 403:
            return platform::kErrorAccessDenied;
        case 404:
        case 410:
            return platform::kErrorFileNotFound;
        default:
            return platform::kErrorBadNetResponse;
    }
}

int CurlError(CURLcode code, const Transfer& transfer) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return platform::kErrorInvalidParameter;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return platform::kWsaHostNotFound;
        case CURLE_COULDNT_CONNECT:
            return platform::kWsaConnectionRefused;
        case CURLE_OPERATION_TIMEDOUT:
            return platform::kWaitTimeout;
        case CURLE_ABORTED_BY_CALLBACK:
            return platform::kErrorOperationAborted;
        case CURLE_WRITE_ERROR:
            return transfer.writeError != 0 ? transfer.writeError : platform::kErrorDiskFull;
        case CURLE_GOT_NOTHING:
            return platform::kErrorConnectionClosed;
        case CURLE_PARTIAL_FILE:
            return platform::kErrorBadLength;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return platform::kWsaConnectionReset;
        default:
            return platform::kErrorBadNetResponse;
    }
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

int Download(std::string_view address, const std::filesystem::path& file,
             const DownloadOptions& options) {
    const std::string url(address);
    if (!(url.starts_with("http://") || url.starts_with("https://"))) {
        return platform::kErrorInvalidParameter;
    }

    std::string proxy;
    if (options.proxy) {
        proxy = *options.proxy;
    } else if (FindProxyFor(url, proxy) != 0) {
        proxy.clear();  // no setting, or none found: straight to the server
    }

    InitCurlOnce();
    CurlHandle handle;
    if (handle.curl == nullptr) return platform::kErrorNotEnoughMemory;

    platform::AtomicFileWriter writer;
    if (const int opened = writer.Open(file, options.mode); opened != 0) return opened;

    Transfer transfer;
    transfer.curl = handle.curl;
    transfer.writer = &writer;
    transfer.stop = options.stop;
    transfer.maxBytes = options.maxBytes;
    CURL* curl = handle.curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kDownloadMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    // Ended when fewer than 1 byte a second arrives for the stall time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::uint32_t>(1, options.stallTimeoutMs / 1000)));
    // A server that trickles just fast enough is ended by the bound on the whole download.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // An empty proxy text turns off every proxy, the environment's included.
    const std::string proxyUrl = proxy.empty() ? std::string() : "http://" + proxy;
    curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.c_str());

    std::string proxyUser;
    if (!proxy.empty() && options.proxyCredentials.Complete()) {
        const ProxyCredentials& credentials = options.proxyCredentials;
        proxyUser = credentials.domain.empty() ? credentials.user
                                               : credentials.domain + "\\" + credentials.user;
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, credentials.password.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        platform::DebugLine(std::string("download failed: ") + curl_easy_strerror(code));
        return CurlError(code, transfer);
    }
    if (!IsSuccess(status)) return StatusError(status);
    return writer.Commit();
}

int ReadImageFolder(std::filesystem::path& folder) {
    int result = platform::kErrorFileNotFound;
    for (const platform::RootKey root :
         {platform::RootKey::CurrentUser, platform::RootKey::LocalMachine}) {
        platform::RegValue value;
        result = platform::RegistryStore(root).GetValue(kClientKey, kImageFolderValue, value);
        if (result == 0 && value.type == platform::RegType::String && !value.Text().empty()) {
            folder = value.Text();
            return platform::kErrorSuccess;
        }
        if (result == 0) result = platform::kErrorFileNotFound;
    }
    // Nothing on this system writes the value: without it the user's cache serves.
    if (result == platform::kErrorFileNotFound) return DefaultImageFolder(folder);
    return result;
}

int DefaultImageFolder(std::filesystem::path& folder) {
    std::filesystem::path cache;
    if (const char* base = std::getenv("XDG_CACHE_HOME"); base != nullptr && base[0] == '/') {
        cache = base;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        cache = std::filesystem::path(home) / ".cache";
    } else {
        return platform::kErrorFileNotFound;
    }
    const std::filesystem::path own = cache / kDefaultImageFolderName;
    for (const std::filesystem::path& each : {cache, own}) {
        if (::mkdir(each.c_str(), 0700) != 0 && errno != EEXIST) {
            return platform::FromErrno(errno);
        }
    }
    struct stat info {};
    if (::stat(own.c_str(), &info) != 0) return platform::FromErrno(errno);
    if (!S_ISDIR(info.st_mode)) return platform::kErrorPathNotFound;
    folder = own;
    return platform::kErrorSuccess;
}

int ImageFolderFile(std::string_view name, std::filesystem::path& path) {
    if (!IsPlainFileName(name)) return platform::kErrorInvalidParameter;
    std::filesystem::path folder;
    if (const int read = ReadImageFolder(folder); read != 0) return read;
    path = folder / std::string(name);
    return platform::kErrorSuccess;
}

}  // namespace netsession
