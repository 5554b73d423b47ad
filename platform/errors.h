// Win32 error codes kept as the interface values of netsession and the plug-ins,
// and the mapping of errno onto them.
#pragma once

#include <string>

namespace platform {

enum : int {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,     // not allowed for this role
    kErrorInvalidHandle = 6,    // bad handle
    kErrorNotEnoughMemory = 8,  // allocation failed
    kErrorBadFormat = 11,       // bad file
    kErrorInvalidData = 13,     // unrecognised message
    kErrorBadLength = 24,       // short send or read, bad magic
    kErrorBadNetResponse = 58,  // bad reply
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,  // bad parameter
    kErrorDiskFull = 112,
    kErrorProcNotFound = 127,  // plug-in export missing
    kErrorAlreadyExists = 183,
    kErrorFileTooLarge = 223,      // a download over its kind's size bound
    kErrorMoreData = 234,          // the caller's buffer is too small; the size says what is needed
    kWaitTimeout = 258,            // time-out
    kErrorOperationAborted = 995,  // aborted
    kErrorServiceNotActive = 1062,  // the service (or its manager) is not running
    kErrorConnectionClosed = 1226,  // connection closed (graceful disconnect)
    kErrorHostUnreachable = 1232,   // no host
    kErrorNotAuthenticated = 1244,  // proxy credentials needed
    kErrorOffline = 4304,           // off-line
    kErrorInvalidOperation = 4317,  // seeking while recording
};

// Socket errors keep the Winsock numbering (10000 + the BSD number as Winsock counts it).
enum : int {
    kWsaInterrupted = 10004,
    kWsaAccess = 10013,
    kWsaInvalid = 10022,
    kWsaWouldBlock = 10035,
    kWsaNotSocket = 10038,
    kWsaAddressInUse = 10048,
    kWsaNetDown = 10050,
    kWsaNetUnreachable = 10051,
    kWsaConnectionAborted = 10053,
    kWsaConnectionReset = 10054,
    kWsaNotConnected = 10057,
    kWsaShutdown = 10058,
    kWsaTimedOut = 10060,
    kWsaConnectionRefused = 10061,
    kWsaHostUnreachable = 10065,
    kWsaHostNotFound = 11001,
};

// The system's text for a Win32 code, as Windows words it; "Unknown error <code>." for a code
// the table does not hold.
std::string ErrorText(int code);

// Maps a file-system or general errno value onto the nearest Win32 code.
int FromErrno(int err);

// Maps an errno value from a socket call onto its Winsock code.
int SocketErrorFromErrno(int err);

}  // namespace platform
