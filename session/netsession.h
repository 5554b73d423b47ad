// The interface of libnetsession.so: the exported functions and classes that the console,
// the remote agent and the launcher's partner call. Every function that acts on a connection
// takes the connection handle (what Connect returns, or CConnection::connection) first and
// answers a handle that is not a live connection as its comment says, without touching the
// memory behind it.
#pragma once

#include <cstdint>

#include "platform/event.h"
#include "platform/registry.h"
#include "session/delivery/hook_table.h"
#include "session/util/export.h"
#include "session/util/user_prompts.h"
#include "session/wire/link_message.h"

// SESSION_TYPE: the argument of Connect, CConnection, JoinSession and InitIniFile.
enum SESSION_TYPE : int {
    SESSION_CONFERENCE_ATTENDEE = 0,
    SESSION_CONFERENCE_HOST = 1,
    SESSION_SUPPORT_USER = 2,
    SESSION_SUPPORT_HOST = 3,
    SESSION_SUPPORT_USER_THIRD = 4,
    SESSION_CONNECTION_TEST = 5,
    SESSION_HIDDEN_RECORDER = 6,
    SESSION_OFFLINE_PLAYER = 7,
    SESSION_CREATE_ONLY = 8,  // create the record without connecting
};

// CONN_INFO: the selector of GetInfo.
enum CONN_INFO : int {
    CONN_INFO_TRANSPORT = 0,    // "TCP", "Tunnel", "Proxy", "HTTP" or "Off-Line"
    CONN_INFO_SPEED = 1,        // the speed-test result
    CONN_INFO_CIPHER = 2,       // 1 when the cipher is on
    CONN_INFO_QUEUE_STATE = 3,  // 1000 queued or not joined, 1001 in the session
    CONN_INFO_HOST = 4,         // the session host's user id, or null
    CONN_INFO_SESSION = 5,      // a new CMessage on the session information; the caller deletes it
    CONN_INFO_LOCKED = 6,       // 1 when the session is locked
};

// Arguments of the recorder, playback and poll exports; their records belong to those
// features.
enum RECORDER_COMMAND : int;
struct _RECORD_PLAYBACK;
struct _POLLING;

// Connection parameters: 12 texts (null for absent); see Connect.
inline constexpr int kConnectionParameters = 12;

// Creates a connection. Without parameters an off-line connection; with session type 8 the
// record without connecting. Null only when the record cannot be allocated; other failures
// are kept as the connection's last error.
NETSESSION_API void* Connect(const char* const* parameters, _MESSAGE_HOOK* hooks, int sessionType);
// Connects again with parameters 4 to 9 replaced. 6 for a bad handle or an off-line one.
NETSESSION_API int Connect(void* connection, const char* const* parameters);
// Goodbye and stop; with destroy also frees the connection. A bad handle is ignored.
NETSESSION_API void Disconnect(void* connection, int destroy);
// Sets the stop flag and closes the transport. A bad handle is ignored.
NETSESSION_API void Cancel(void* connection);
// 6 for a bad handle or an off-line connection.
NETSESSION_API int JoinSession(void* connection, const char* sessionId, int sessionType, int wait);
NETSESSION_API void SetHooks(void* connection, _MESSAGE_HOOK* hooks, int noThreads);
// what 0: value is a _MESSAGE_HOOK*; 1 the target; 2 the Init block; 3 the DispatchMsg block.
NETSESSION_API void UpdateHook(void* connection, int slot, void* value, int what);
// A request code (netsession::kSend...) for the slot; 0 or a Win32 error; 6 for a bad handle.
NETSESSION_API int Send(void* connection, int slot, int code, void* data, int count);
// Starts (start not 0) or stops the slot's plug-in locally. 0; 6 for a bad handle.
NETSESSION_API int StartDll(void* connection, int slot, int start);
// Non-zero while the slot's plug-in start thread exists; 0 for a bad handle.
NETSESSION_API int DllActive(void* connection, int slot);
// The plug-in's GetData (argument) while it runs and exports it; null for a bad handle.
NETSESSION_API void* GetDllData(void* connection, int slot, void* argument);
// A number or a pointer by CONN_INFO; null for a bad handle or another selector.
NETSESSION_API void* GetInfo(void* connection, int selector);
// Session information string index (0 to 49), null when there is none or for a bad handle.
// The text stays valid while the connection lives.
NETSESSION_API const char* GetProperty(void* connection, int index);
// The connection's last error; 6 for a bad handle.
NETSESSION_API int xGetLastError(void* connection);
// Without handles: waits for the connection's closed event and answers 0. Otherwise waits for
// the first of the closed event (0) and the count events (i + 1 for handles[i]); a caller
// event or a failed wait (-1) destroys the connection first. 0 for a bad handle.
NETSESSION_API int xWaitForMultipleObjects(void* connection, platform::Event* const* handles,
                                           int count);
NETSESSION_API void DisableIpc(void* connection);
NETSESSION_API int Recorder(void* connection, RECORDER_COMMAND command, std::intptr_t argument,
                            int quiet);
NETSESSION_API int Record(void* connection, _RECORD_PLAYBACK* request, int prepare);
NETSESSION_API int Play(void* connection, _RECORD_PLAYBACK* request, int exportFlag);
NETSESSION_API int Polling(void* connection, _POLLING* request, int operation);
NETSESSION_API void CancelIo_(void* connection);
NETSESSION_API _CLINK* GetChild(_CLINK* message, int index);
NETSESSION_API int InitIniFile(void* connection, const char* webServer, int sessionType, int https);
NETSESSION_API int GetIniValue(void* connection, const char* section, const char* key, char* buffer,
                               int size, const char* defaultValue, const char* hostDefault,
                               const char* supportUserDefault, const char* supportHostDefault);
NETSESSION_API int Download(void* connection, const char* address, const char* file);
// Installs the program's prompts (dialogs 101 and 102, the manual-reboot notice) for the
// whole process, before Connect; a copy is kept. Null removes them.
NETSESSION_API void SetUserPrompts(const NETSESSION_PROMPTS* prompts);
// Dialog 101 through the installed prompts: clears parameters 6 and 7; on "OK" each non-empty
// answer goes into its 64-byte part of the 192-byte buffer (user, password, domain) and
// parameter 6, 7 or 9 points at it. 0 when user and password are set, else 87 (also when
// no prompt is installed).
NETSESSION_API int GetUserPswd(const char** parameters, char* buffer);
// Dialog 102 likewise: parameters 4 and 5 (server, port) in a 128-byte buffer.
NETSESSION_API int GetProxyPort(const char** parameters, char* buffer);
NETSESSION_API int GetRebootSupport(char* buffer, int size, char** values);
// Reads one registry value into the buffer; size holds the buffer's size on entry and the
// value's on return; with numberAsText a number becomes its decimal text.
NETSESSION_API int getRegValue(platform::RootKey root, const char* keyPath, const char* valueName,
                               char* buffer, std::uint32_t* size, int numberAsText);
// Always null.
NETSESSION_API const char* GetControlString(int number);
NETSESSION_API const char* GetRequestString(int number);
// They do nothing.
NETSESSION_API void Debug(const char* text);
NETSESSION_API void DebugPrintf(const char* format, ...);
NETSESSION_API void _OutputDebugString(const char* text);

// Borrows a connection handle.
class NETSESSION_API CControl {
  public:
    // "Ctrl" as a little-endian word.
    static constexpr std::uint32_t kTag = 0x6C727443;

    explicit CControl(void* handle = nullptr);
    virtual ~CControl();  // clears the tag
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    virtual void dump();         // calls assertValid
    virtual void assertValid();  // does nothing

    std::uint32_t tag;
    void* connection;
};

// Owns a connection handle: the constructor connects, the destructor disconnects and frees.
class NETSESSION_API CConnection : public CControl {
  public:
    // "CCon" as a little-endian word.
    static constexpr std::uint32_t kTag = 0x6E6F4343;

    // An off-line connection (session type 8).
    CConnection();
    CConnection(const char* const* parameters, _MESSAGE_HOOK* hooks, int sessionType);
    ~CConnection() override;
};
