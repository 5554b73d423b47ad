#include "plugins/common/debug_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/debug.h"

namespace plugin {
namespace {

std::string FormatCut(const char* format, va_list args) {
    std::array<char, kTraceLineMax + 1> buffer{};
    if (format == nullptr) return {};
    const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (n < 0) return {};
    return std::string(buffer.data());
}

void Cut(std::string& text) {
    if (text.size() > kTraceLineMax) text.resize(kTraceLineMax);
}

}  // namespace

DebugTrace::DebugTrace() = default;
DebugTrace::~DebugTrace() = default;

void DebugTrace::Init(const char* name, const char* path, std::uint32_t level) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name != nullptr) {
        prefix_ = std::string(name) + ": ";
        Cut(prefix_);
    }
    threshold_ = level;
    if (path == nullptr) return;

    file_.reset();
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        if (fd >= 0) ::close(fd);
        std::array<char, kTraceLineMax + 1> note{};
        std::snprintf(note.data(), note.size(), "DebugInit(), Unable to open file %s.\n", path);
        platform::DebugLine(note.data());
        return;
    }
    file_.reset(f);
}

void DebugTrace::Log(std::uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

void DebugTrace::LogError(std::uint32_t level, const char* format, ...) {
    const int lastError = errno;
    va_list args;
    va_start(args, format);
    LogErrorV(level, lastError, format, args);
    va_end(args);
}

void DebugTrace::LogV(std::uint32_t level, const char* format, va_list args) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLineLocked(level, format, args);
}

void DebugTrace::LogErrorV(std::uint32_t level, int lastError, const char* format, va_list args) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!WriteLineLocked(level, format, args)) return;
    const char* text = ::strerrordesc_np(lastError);
    if (text == nullptr) return;
    std::string suffix = " -(Last Error=" + std::to_string(lastError) + "), " + text + "\n";
    Cut(suffix);
    WriteLocked(suffix);
}

std::string DebugTrace::Prefix() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return prefix_;
}

bool DebugTrace::WriteLineLocked(std::uint32_t level, const char* format, va_list args) {
    if (level > threshold_ || !file_) return false;
    std::string line = prefix_ + FormatCut(format, args);
    Cut(line);
    WriteLocked(line);
    return true;
}

void DebugTrace::WriteLocked(const std::string& text) {
    std::fputs(text.c_str(), file_.get());
    std::fflush(file_.get());
}

DebugTrace& LibraryTrace() {
    static DebugTrace trace;
    return trace;
}

void DebugInit(const char* name, const char* path, std::uint32_t level) {
    LibraryTrace().Init(name, path, level);
}

void DebugLog(std::uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LibraryTrace().LogV(level, format, args);
    va_end(args);
}

void DebugLogError(std::uint32_t level, const char* format, ...) {
    const int lastError = errno;
    va_list args;
    va_start(args, format);
    LibraryTrace().LogErrorV(level, lastError, format, args);
    va_end(args);
}

}  // namespace plugin
