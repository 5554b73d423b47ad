// The coding of a stored file: the whole backed-up file as one raw deflate stream (no zlib
// header, no trailer, no length), made at compression level 6 with a 15-bit window, memory
// level 8 and the default strategy. Nothing else of the file (name, size, times) is stored.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace recovery {

// The stream of data. 0, or 8 (ERROR_NOT_ENOUGH_MEMORY) when the compressor cannot start.
int DeflateStoredFile(std::string_view data, std::string& stream);

// Reads a stream back with a raw inflater to the stream's end. 0, or 13 (ERROR_INVALID_DATA)
// when the stream is damaged, ends early, is followed by further bytes, or would inflate to
// more than maxSize bytes; out is then empty.
int InflateStoredFile(std::string_view stream, std::uint64_t maxSize, std::string& out);

// Deflates a series of files on threads of its own while the caller goes on with other work;
// Take waits for one result. The data handed to Add must stay in place until its Take.
class BackgroundDeflater {
  public:
    BackgroundDeflater();
    ~BackgroundDeflater();
    BackgroundDeflater(const BackgroundDeflater&) = delete;
    BackgroundDeflater& operator=(const BackgroundDeflater&) = delete;

    // Queues data; the answer is its number for Take.
    std::size_t Add(std::string_view data);
    // DeflateStoredFile's result for that number, once it is ready.
    int Take(std::size_t job, std::string& stream);

  private:
    struct Job {
        std::string_view data;
        std::string stream;
        int rc = 0;
        bool done = false;
    };
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;  // a deque: its elements stay in place as it grows
    std::size_t next_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace recovery
