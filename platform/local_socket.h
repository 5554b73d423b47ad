// Records over local SOCK_SEQPACKET sockets, with bounded waits: connecting to a socket path,
// sending one record, receiving one record, and the peer's credentials.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

// Connects to the socket at path within timeoutMs. Returns 0; kErrorFileNotFound (2) when
// nothing listens there; kWaitTimeout (258); kErrorInvalidParameter (87) for a path that does
// not fit an address; or the error of connecting.
int ConnectLocalSocket(const std::filesystem::path& path, std::uint32_t timeoutMs, UniqueFd& fd);

// Sends the record whole within timeoutMs. Returns 0, 258, or the error of sending.
int SendRecord(int fd, std::span<const std::uint8_t> record, std::uint32_t timeoutMs);

// Receives one record of at most maxSize bytes within timeoutMs. Returns 0;
// kErrorConnectionClosed (1226) when the peer closed its end; kWaitTimeout (258);
// kErrorInvalidParameter (87) for a longer record (which is consumed); or the error of
// receiving.
int ReceiveRecord(int fd, std::vector<std::uint8_t>& record, std::size_t maxSize,
                  std::uint32_t timeoutMs);

// The peer's user id; kErrorAccessDenied (5) when its credentials cannot be read.
int PeerUid(int fd, uid_t& uid);

}  // namespace platform
