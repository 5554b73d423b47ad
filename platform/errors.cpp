#include "platform/errors.h"

#include <cerrno>

namespace platform {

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
