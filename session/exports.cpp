// The exported functions of libnetsession.so. Each one that takes a connection handle looks
// it up among the live connections first and holds the record while it works.
#include <array>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/errors.h"
#include "session/control_pipe/pipe_actions.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/send_request.h"
#include "session/delivery/start_stop_requests.h"
#include "session/documents/document_store.h"
#include "session/lifecycle/connection_lifecycle.h"
#include "session/lifecycle/connection_registry.h"
#include "session/lifecycle/join.h"
#include "session/lifecycle/transport_downloads.h"
#include "session/netsession.h"
#include "session/polls/polls.h"
#include "session/proxy/proxy_prompt.h"
#include "session/reboot/reboot_hooks.h"
#include "session/recording/recorder.h"
#include "session/util/registry_values.h"
#include "session/wire/message_ids.h"

using netsession::Connection;
using netsession::FindConnection;

namespace {

// A request that the connection cannot carry out yet: its feature engine is not part of it.
constexpr int kNotAvailable = platform::kErrorInvalidParameter;

constexpr int kCallFailed = -1;  // xWaitForMultipleObjects: the wait failed
constexpr int kMaxWaitHandles = 63;

void* Number(std::intptr_t value) {
    return reinterpret_cast<void*>(value);
}

bool CallerSlot(int slot) {
    return slot >= 0 && slot < netsession::kCallerHookCount;
}

// One of the proxy dialogs for a caller's own parameter block: the two required parameters
// (the first two of indices) are cleared, the dialog is asked, and each non-empty answer is
// copied into its 64-byte part of the buffer with its parameter pointing at it.
int AskIntoParameters(const char** parameters, char* buffer, std::initializer_list<int> indices,
                      bool credentials) {
    netsession::ProxyParameterArray asked;
    for (int index : indices) {
        if (parameters[index] != nullptr) asked[index] = parameters[index];
    }
    netsession::InstalledProxyPromptProvider provider;
    const int result = credentials ? netsession::GetUserPswd(asked, provider)
                                   : netsession::GetProxyPort(asked, provider);
    std::size_t part = 0;
    for (int index : indices) {
        const bool required = part < 2;
        char* field = buffer + part * netsession::kPromptFieldSize;
        ++part;
        // The cleared ones stay cleared; an optional one keeps its value unless answered anew.
        if (required) parameters[index] = nullptr;
        if (!asked[index] || asked[index]->empty()) continue;
        if (!required && parameters[index] != nullptr && *asked[index] == parameters[index]) {
            continue;
        }
        std::memcpy(field, asked[index]->c_str(), asked[index]->size() + 1);
        parameters[index] = field;
    }
    return result;
}

}  // namespace

void* Connect(const char* const* parameters, _MESSAGE_HOOK* hooks, int sessionType) {
    auto connection = netsession::CreateConnection(parameters, hooks, sessionType);
    return connection ? netsession::HandleOf(*connection) : nullptr;
}

int Connect(void* handle, const char* const* parameters) {
    auto connection = FindConnection(handle);
    if (!connection || connection->Offline()) return platform::kErrorInvalidHandle;
    return netsession::ConnectAgain(*connection, parameters);
}

void Disconnect(void* handle, int destroy) {
    auto connection =
        destroy != 0 ? netsession::UnregisterConnection(handle) : FindConnection(handle);
    if (connection) netsession::DisconnectConnection(*connection, destroy != 0);
}

void Cancel(void* handle) {
    if (auto connection = FindConnection(handle)) netsession::CancelConnection(*connection);
}

int JoinSession(void* handle, const char* sessionId, int sessionType, int wait) {
    auto connection = FindConnection(handle);
    if (!connection || connection->Offline()) return platform::kErrorInvalidHandle;
    return netsession::JoinSession(*connection, sessionId, sessionType, wait != 0);
}

void SetHooks(void* handle, _MESSAGE_HOOK* hooks, int noThreads) {
    if (auto connection = FindConnection(handle)) {
        netsession::SetHooks(*connection, hooks, noThreads != 0);
    }
}

void UpdateHook(void* handle, int slot, void* value, int what) {
    if (auto connection = FindConnection(handle)) {
        netsession::UpdateHook(*connection, slot, value, what);
    }
}

int Send(void* handle, int slot, int code, void* data, int count) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    return netsession::SendRequest(*connection, slot, code, data, count);
}

int StartDll(void* handle, int slot, int start) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    return netsession::StartDllRequest(*connection, slot, start != 0);
}

int DllActive(void* handle, int slot) {
    auto connection = FindConnection(handle);
    if (!connection || !CallerSlot(slot)) return 0;
    return connection->Plugins().StartThreadExists(slot) ? 1 : 0;
}

void* GetDllData(void* handle, int slot, void* argument) {
    auto connection = FindConnection(handle);
    if (!connection || !CallerSlot(slot)) return nullptr;
    if (!connection->Plugins().Running(slot)) return nullptr;
    return connection->Plugins().GetData(slot, argument);
}

void* GetInfo(void* handle, int selector) {
    static constexpr std::array<const char*, 5> kTransportNames = {"TCP", "Tunnel", "Proxy", "HTTP",
                                                                   "Off-Line"};
    auto connection = FindConnection(handle);
    if (!connection) return nullptr;
    switch (selector) {
        case CONN_INFO_TRANSPORT: {
            const auto kind = static_cast<std::size_t>(connection->Kind());
            return kind < kTransportNames.size() ? const_cast<char*>(kTransportNames[kind])
                                                 : nullptr;
        }
        case CONN_INFO_SPEED:
            return Number(connection->SpeedTestResult());
        case CONN_INFO_CIPHER:
            return Number(connection->CipherOn() ? 1 : 0);
        case CONN_INFO_QUEUE_STATE: {
            const auto info = connection->Session();
            const char* mark = info ? info->String(netsession::kInfoQueueMark) : nullptr;
            const bool queued = !info || (mark != nullptr && std::string_view(mark) == "QUEUE");
            return Number(queued ? netsession::kMsgSessionQueued : netsession::kMsgSessionJoined);
        }
        case CONN_INFO_HOST: {
            const netsession::ClinkPtr host = connection->Attendees().FirstHost();
            // The text lives in the record, which the attendee list keeps.
            return const_cast<char*>(GetString(host.get(), netsession::kInfoUserId));
        }
        case CONN_INFO_SESSION: {
            const auto info = connection->Session();
            _CLINK* message = info ? info->Message() : nullptr;
            if (message == nullptr) return nullptr;
            netsession::AddLinkReference(message);
            auto* wrapped = new (std::nothrow) CMessage(message);
            if (wrapped == nullptr) xFree(message);
            return wrapped;
        }
        case CONN_INFO_LOCKED:
            return Number(connection->Locked() ? 1 : 0);
        default:
            return nullptr;
    }
}

const char* GetProperty(void* handle, int index) {
    auto connection = FindConnection(handle);
    if (!connection || index < 0 || index >= netsession::kSessionInfoStrings) return nullptr;
    return connection->SessionString(index);
}

int xGetLastError(void* handle) {
    auto connection = FindConnection(handle);
    return connection ? connection->LastError() : platform::kErrorInvalidHandle;
}

int xWaitForMultipleObjects(void* handle, platform::Event* const* handles, int count) {
    auto connection = FindConnection(handle);
    if (!connection) return 0;
    if (handles == nullptr) {
        connection->Closed().Wait(platform::kInfinite);
        return 0;
    }
    int result = kCallFailed;
    if (count >= 0 && count <= kMaxWaitHandles) {
        std::vector<platform::Event*> events{&connection->Closed()};
        events.insert(events.end(), handles, handles + count);
        const int index = platform::WaitForAny(events, platform::kInfinite);
        if (index == 0) return 0;  // the connection closed first: it stays
        result = index >= 0 && index <= count ? index : kCallFailed;
    }
    connection.reset();
    Disconnect(handle, /*destroy=*/1);
    return result;
}

void DisableIpc(void* handle) {
    if (auto connection = FindConnection(handle)) netsession::DisableControlPipe(*connection);
}

int Recorder(void* handle, RECORDER_COMMAND command, std::intptr_t argument, int quiet) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    netsession::RecorderEngine* engine = netsession::FindRecorderEngine(*connection);
    if (engine == nullptr) return kNotAvailable;
    return engine->Command(command, argument, quiet != 0);
}

int Record(void* handle, _RECORD_PLAYBACK* request, int prepare) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    netsession::RecorderEngine* engine = netsession::FindRecorderEngine(*connection);
    if (engine == nullptr) return kNotAvailable;
    if (request == nullptr) return platform::kErrorInvalidParameter;
    return engine->Record(*request, prepare != 0);
}

int Play(void* handle, _RECORD_PLAYBACK* request, int exportFlag) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    netsession::RecorderEngine* engine = netsession::FindRecorderEngine(*connection);
    if (engine == nullptr) return kNotAvailable;
    if (request == nullptr) return platform::kErrorInvalidParameter;
    return engine->Play(*request, exportFlag != 0);
}

int Polling(void* handle, _POLLING* poll, int operation) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    return netsession::RunPolling(*connection, poll, operation);
}

void CancelIo_(void* handle) {
    auto connection = FindConnection(handle);
    if (!connection) return;
    if (auto* store = dynamic_cast<netsession::DocumentStore*>(&connection->Documents())) {
        store->Cancel();
    }
}

_CLINK* GetChild(_CLINK* message, int index) {
    return netsession::MakeListingEntry(message, index);
}

int InitIniFile(void* handle, const char* webServer, int sessionType, int https) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    return netsession::InitSessionSettings(*connection, webServer, sessionType, https != 0);
}

int GetIniValue(void* handle, const char* section, const char* key, char* buffer, int size,
                const char* plainDefault, const char* hostDefault, const char* supportUserDefault,
                const char* supportHostDefault) {
    auto connection = FindConnection(handle);
    if (!connection) return platform::kErrorInvalidHandle;
    netsession::GetSessionSetting(
        *connection, section, key, buffer, size,
        {plainDefault, hostDefault, supportUserDefault, supportHostDefault});
    return platform::kErrorSuccess;
}

int Download(void* handle, const char* address, const char* file) {
    if (address == nullptr || file == nullptr) return platform::kErrorInvalidParameter;
    netsession::DownloadOptions options;
    if (auto connection = FindConnection(handle)) {
        options = netsession::ConnectionDownloadOptions(*connection);
    }
    return netsession::Download(address, file, options);
}

void SetUserPrompts(const NETSESSION_PROMPTS* prompts) {
    netsession::SetUserPrompts(prompts);
}

int GetUserPswd(const char** parameters, char* buffer) {
    if (parameters == nullptr || buffer == nullptr) return platform::kErrorInvalidParameter;
    return AskIntoParameters(parameters, buffer,
                             {netsession::kProxyUserParameter, netsession::kProxyPasswordParameter,
                              netsession::kProxyDomainParameter},
                             /*credentials=*/true);
}

int GetProxyPort(const char** parameters, char* buffer) {
    if (parameters == nullptr || buffer == nullptr) return platform::kErrorInvalidParameter;
    return AskIntoParameters(parameters, buffer,
                             {netsession::kProxyHostParameter, netsession::kProxyPortParameter},
                             /*credentials=*/false);
}

int GetRebootSupport(char* buffer, int size, char** values) {
    if (values != nullptr && (buffer == nullptr || size < 0)) {
        return platform::kErrorInvalidParameter;
    }
    return netsession::GetRebootSupport(buffer, static_cast<std::size_t>(size < 0 ? 0 : size),
                                        values);
}

int getRegValue(platform::RootKey root, const char* keyPath, const char* valueName, char* buffer,
                std::uint32_t* size, int numberAsText) {
    if (keyPath == nullptr || valueName == nullptr) return platform::kErrorInvalidParameter;
    return netsession::getRegValue(root, keyPath, valueName, buffer, size, numberAsText != 0);
}

const char* GetControlString(int) {
    return nullptr;
}

const char* GetRequestString(int) {
    return nullptr;
}

void Debug(const char*) {}

void DebugPrintf(const char*, ...) {}

void _OutputDebugString(const char*) {}
