#include "platform/errors.h"

#include <array>
#include <cerrno>
#include <utility>

namespace platform {

std::string ErrorText(int code) {
    static const std::array<std::pair<int, const char*>, 19> kTexts = {{
        {0, "The operation completed successfully."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough storage is available to process this command."},
        {11, "An attempt was made to load a program with an incorrect format."},
        {13, "The data is invalid."},
        {28, "The printer is out of paper."},
        {32, "The process cannot access the file because it is being used by another process."},
        {50, "The request is not supported."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {112, "There is not enough space on the disk."},
        {123, "The filename, directory name, or volume label syntax is incorrect."},
        {183, "Cannot create a file when that file already exists."},
        {258, "The wait operation timed out."},
        {995, "The I/O operation has been aborted because of either a thread exit or an "
              "application request."},
        {4317, "The operation identifier is not valid."},
    }};
    for (const auto& [known, text] : kTexts)
        if (known == code) return text;
    return "Unknown error " + std::to_string(code) + ".";
}

int FromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EEXIST:
            return kErrorAlreadyExists;
        case EINVAL:
        case ENAMETOOLONG:
            return kErrorInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ETIMEDOUT:
            return kWaitTimeout;
        case ECANCELED:
        case EINTR:
            return kErrorOperationAborted;
        case EPIPE:
        case ECONNRESET:
            return kErrorConnectionClosed;
        case EHOSTUNREACH:
        case ENETUNREACH:
            return kErrorHostUnreachable;
        default:
            return kErrorInvalidParameter;
    }
}

int SocketErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case EINTR:
            return kWsaInterrupted;
        case EACCES:
            return kWsaAccess;
        case EINVAL:
            return kWsaInvalid;
        case EAGAIN:
            return kWsaWouldBlock;
        case ENOTSOCK:
        case EBADF:
            return kWsaNotSocket;
        case EADDRINUSE:
            return kWsaAddressInUse;
        case ENETDOWN:
            return kWsaNetDown;
        case ENETUNREACH:
            return kWsaNetUnreachable;
        case ECONNABORTED:
            return kWsaConnectionAborted;
        case ECONNRESET:
        case EPIPE:
            return kWsaConnectionReset;
        case ENOTCONN:
            return kWsaNotConnected;
        case ESHUTDOWN:
            return kWsaShutdown;
        case ETIMEDOUT:
            return kWsaTimedOut;
        case ECONNREFUSED:
            return kWsaConnectionRefused;
        case EHOSTUNREACH:
            return kWsaHostUnreachable;
        default:
            return kWsaNetDown;
    }
}

}  // namespace platform
