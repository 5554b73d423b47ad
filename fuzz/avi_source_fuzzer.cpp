// Arbitrary bytes opened as the video source's AVI file: the reader probes it, opens its video
// and sound where it can, and fetches frames and 200 ms pieces in order, backwards and past the
// end. Frames come back whole and pieces hold whole samples.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "plugins/media/videoconf/avi_reader.h"

namespace {

// The input as a file of its own, by its /proc name.
class MemoryFile {
  public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("avi", MFD_CLOEXEC)) {
        for (std::size_t done = 0; fd_ >= 0 && done < size;) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool Ok() const { return fd_ >= 0; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

void FetchFrames(videoconf::AviVideoReader& video) {
    const std::int64_t first = video.First();
    const std::int64_t last = video.End() - 1;
    const std::size_t bytes = static_cast<std::size_t>(video.Width()) * video.Height() * 3;
    std::vector<std::uint8_t> picture;
    for (const std::int64_t n : {first, first + 1, first + 2, last, first + (last - first) / 2, first + 1, last + 1}) {
        if (video.ReadFrame(n, picture) && picture.size() != bytes) std::abort();
    }
    (void)video.FrameAt(video.TimeOf(last));
}

void FetchPieces(videoconf::AviAudioReader& audio) {
    const std::int64_t piece = std::max(1, audio.Rate() / 5);
    const std::int64_t first = audio.First();
    for (const std::int64_t at : {first, first + piece, first + 2 * piece, audio.End() - piece / 2,
                                  first + (audio.End() - first) / 2, first + 1, audio.End()}) {
        std::vector<std::uint8_t> pcm;
        const std::int64_t n = audio.Read(at, piece, pcm);
        if (n < 0 || n > piece || pcm.size() != static_cast<std::size_t>(n) * audio.SampleBytes()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    MemoryFile file(data, size);
    if (!file.Ok()) return 0;
    const videoconf::AviProbe probe = videoconf::ProbeAviFile(file.Path());
    if (!probe.opened) return 0;
    if (probe.hasVideo)
        if (auto video = videoconf::AviVideoReader::Open(file.Path())) FetchFrames(*video);
    if (probe.hasAudio)
        if (auto audio = videoconf::AviAudioReader::Open(file.Path())) FetchPieces(*audio);
    return 0;
}
