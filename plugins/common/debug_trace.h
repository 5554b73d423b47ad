// The plug-ins' trace helper: prefixed one-line notes of failed system calls, written to a
// log file only when one was opened and the note's level is within the threshold. Every
// plug-in library has its own copy of the module-wide state (the frame is linked into each
// library with hidden visibility). Calls from several threads are serialised.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace plugin {

// Levels in use: 1 for failures that matter, 2 for tidy-up failures.
inline constexpr std::uint32_t kTraceImportant = 1;
inline constexpr std::uint32_t kTraceTidyUp = 2;

// A line (prefix included) and the last-error suffix are each cut at this many characters.
inline constexpr std::size_t kTraceLineMax = 255;

// One trace state; the free functions below use the library's own.
class DebugTrace {
  public:
    DebugTrace();
    ~DebugTrace();
    DebugTrace(const DebugTrace&) = delete;
    DebugTrace& operator=(const DebugTrace&) = delete;

    // With a name the prefix becomes "<name>: "; without one it stays ("PmDebug: " at first).
    // The threshold becomes level. With a path the file is created (an existing one
    // truncated); when that fails, "DebugInit(), Unable to open file <path>." goes to the
    // debug output and tracing goes on without a file.
    void Init(const char* name, const char* path, std::uint32_t level);
    // Writes prefix + message, flushed, when a file is open and level <= threshold.
    void Log(std::uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same; then, when the system has a text for the calling thread's last error (errno
    // as it was on entry), " -(Last Error=<n>), <text>\n".
    void LogError(std::uint32_t level, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // The bodies of Log and LogError; lastError is errno as the caller found it.
    void LogV(std::uint32_t level, const char* format, va_list args);
    void LogErrorV(std::uint32_t level, int lastError, const char* format, va_list args);

    std::string Prefix() const;

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Formats and writes one line; false when nothing was written.
    bool WriteLineLocked(std::uint32_t level, const char* format, va_list args);
    void WriteLocked(const std::string& text);

    mutable std::mutex mutex_;
    std::string prefix_ = "PmDebug: ";
    std::uint32_t threshold_ = 0;
    std::unique_ptr<std::FILE, FileCloser> file_;
};

// The library's trace state.
DebugTrace& LibraryTrace();

void DebugInit(const char* name, const char* path, std::uint32_t level);
void DebugLog(std::uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DebugLogError(std::uint32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace plugin
