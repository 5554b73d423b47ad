#include "platform/debug.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {

void DebugLine(std::string_view text) {
    if (std::getenv(kDebugVariable) == nullptr) return;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::string line(text);
    line += '\n';

    static std::mutex outputMutex;  // keeps lines whole when a write comes back short
    std::lock_guard<std::mutex> lock(outputMutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace platform
