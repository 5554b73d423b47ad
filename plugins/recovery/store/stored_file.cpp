/*
 * Compresses and restores stored files as raw deflate streams held in memory, growing the output
 * 64 KiB at a time. BackgroundDeflater runs the same compression on worker threads: Add queues a
 * job, a worker claims the next one in order, and Take waits until that job is done. One mutex
 * guards the queue and the jobs' results, and one condition variable announces new jobs, finished
 * jobs and the end.
 */
#include "plugins/recovery/store/stored_file.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/errors.h"

namespace recovery {
namespace {

constexpr int kLevel = 6;
constexpr int kRawWindowBits = -15;  // negative: raw deflate, no header or trailer
constexpr int kMemoryLevel = 8;
constexpr std::size_t kChunk = 64 * 1024;

// zlib counts in uInt; larger inputs are fed in pieces.
uInt PieceSize(std::size_t left) {
    // Half of UINT_MAX is 2147483647, so an input of 5000000000 bytes goes in as three pieces.
    return static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX / 2));
}

}  // namespace

int DeflateStoredFile(std::string_view data, std::string& stream) {
    stream.clear();
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return platform::kErrorNotEnoughMemory;
    std::size_t consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0 && consumed < data.size()) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
            z.avail_in = PieceSize(data.size() - consumed);
            consumed += z.avail_in;
        }
        // Z_FINISH is due once the last piece has been handed over. Empty data meets this in the
        // first round and still yields a valid, complete stream.
        const int flush = consumed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        const std::size_t had = stream.size();
        stream.resize(had + kChunk);
        z.next_out = reinterpret_cast<Bytef*>(stream.data() + had);
        z.avail_out = static_cast<uInt>(kChunk);
        rc = deflate(&z, flush);
        // Cuts off the part of the chunk that deflate left unused, so the next round appends right
        // behind the real output.
        stream.resize(had + kChunk - z.avail_out);
        if (rc == Z_STREAM_ERROR) break;
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        stream.clear();
        return platform::kErrorNotEnoughMemory;
    }
    return platform::kErrorSuccess;
}

int InflateStoredFile(std::string_view stream, std::uint64_t maxSize, std::string& out) {
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, kRawWindowBits) != Z_OK) return platform::kErrorNotEnoughMemory;
    std::size_t consumed = 0;
    int rc = Z_OK;
    bool ok = false;
    for (;;) {
        if (z.avail_in == 0 && consumed < stream.size()) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + consumed));
            z.avail_in = PieceSize(stream.size() - consumed);
            consumed += z.avail_in;
        }
        const std::size_t had = out.size();
        out.resize(had + kChunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(kChunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(had + kChunk - z.avail_out);
        // Tested after every chunk, so a small stream that expands enormously is stopped at most
        // one chunk past the limit.
        if (out.size() > maxSize) break;
        if (rc == Z_STREAM_END) {
            // The stream must be the whole stored file: nothing may follow it.
            ok = z.avail_in == 0 && consumed == stream.size();
            break;
        }
        if (rc != Z_OK) break;  // damaged data, or no progress: the stream ended early
    }
    inflateEnd(&z);
    if (!ok) {
        out.clear();
        return platform::kErrorInvalidData;
    }
    return platform::kErrorSuccess;
}

BackgroundDeflater::BackgroundDeflater() {
    // One thread fewer than the machine has cores (the caller keeps one busy), at least one.
    const unsigned cores = std::thread::hardware_concurrency();
    // With 8 cores this gives 4 threads, with 3 it gives 2, and with 2, 1 or an unknown count (0)
    // it gives 1.
    const unsigned count = cores > 2 ? std::min(cores - 1, 4u) : 1u;
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
}

BackgroundDeflater::~BackgroundDeflater() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker cannot miss it between testing its condition and
        // going to sleep. A job already being compressed is finished before the join returns.
        ending_ = true;
    }
    changed_.notify_all();
    for (auto& thread : threads_) thread.join();
}

std::size_t BackgroundDeflater::Add(std::string_view data) {
    std::size_t number;
    {
        std::lock_guard lock(mutex_);
        number = jobs_.size();
        jobs_.push_back(Job{data, {}, 0, false});
    }
    changed_.notify_all();
    return number;
}

int BackgroundDeflater::Take(std::size_t job, std::string& stream) {
    std::unique_lock lock(mutex_);
    if (job >= jobs_.size()) return platform::kErrorInvalidParameter;
    changed_.wait(lock, [&] { return jobs_[job].done; });
    // The result is moved out, not copied, so each number is meant to be taken once.
    stream = std::move(jobs_[job].stream);
    return jobs_[job].rc;
}

void BackgroundDeflater::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || next_ < jobs_.size(); });
        if (ending_) return;  // what is still queued is no longer wanted
        // Advancing next_ under the lock gives each job to exactly one worker.
        Job& job = jobs_[next_++];
        // Compression runs unlocked, so Add, Take and the other workers can go on; the result is
        // stored only after locking again.
        lock.unlock();
        std::string stream;
        const int rc = DeflateStoredFile(job.data, stream);
        lock.lock();
        job.stream = std::move(stream);
        job.rc = rc;
        job.done = true;
        // Wakes everyone, because idle workers and callers of Take wait on the same variable and a
        // single wake-up could reach the wrong one.
        changed_.notify_all();
    }
}

}  // namespace recovery
