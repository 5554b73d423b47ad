// The client side of the control pipe: where its socket lives and writing one command to it.
// netsession's pipe server and the launcher library, which writes commands to a running
// client, share this code; it needs nothing but the platform layer.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace netsession {

inline constexpr const char* kControlPipeName = "applaunchIpc";
inline constexpr std::size_t kControlPipeMessageMax = 4096;

// The socket address of path; false when the path is empty or too long for one.
bool ControlPipeAddress(const std::filesystem::path& path, sockaddr_un& address);

// Where the control socket lives: runtimeDir/applaunchIpc when runtimeDir (the value of
// $XDG_RUNTIME_DIR) is an absolute path; otherwise fallbackBase/tandelo-<uid>/applaunchIpc in a
// private folder, created with mode 0700 when missing. A fallback folder that is a symbolic
// link, belongs to another user or is open to others is refused with kErrorAccessDenied (5).
// Returns 0 or a Win32 code.
int ControlPipePathFrom(const char* runtimeDir, const std::filesystem::path& fallbackBase,
                        std::filesystem::path& path);
// The same for this process: $XDG_RUNTIME_DIR, else a private folder under /tmp.
int ControlPipePath(std::filesystem::path& path);

// Writes one message to the control socket at path, without waiting for a busy server.
// Returns 0, kErrorFileNotFound (2) when no server listens there, kWaitTimeout (258) when
// its queue is full, kErrorInvalidParameter (87) for a message over 4096 bytes, or the
// Win32 code of the failure.
int WriteControlPipeMessage(const std::filesystem::path& path,
                            std::span<const std::uint8_t> message);

}  // namespace netsession
