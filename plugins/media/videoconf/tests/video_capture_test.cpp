// The capture with the test camera: which camera is taken, the negotiated format, how frames
// are fitted to the encoder's picture, and the grab rhythm.
#include "plugins/media/videoconf/video_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "plugins/media/video/test_picture.h"

namespace videoconf {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Collects the pictures for the test thread. One mutex covers both vectors, and each picture is
// added together with its time, so the same index in both means the same frame.
class Sink : public CaptureSink {
  public:
    void OnCapturedPicture(std::span<const std::uint8_t> picture) override {
        std::lock_guard lock(mutex_);
        // The span is only a view, so its bytes are copied before the call returns.
        pictures_.emplace_back(picture.begin(), picture.end());
        times_.push_back(std::chrono::steady_clock::now());
        changed_.notify_all();
    }
    void OnCameraGone() override {}
    // The condition is checked before waiting, so pictures that came earlier count too. False
    // means that the time ran out.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pictures_.size() >= count; });
    }
    // Returns a copy, so the caller can look at it while more pictures arrive. An index not yet
    // reached throws; wait for it first.
    Bytes Picture(std::size_t i) {
        std::lock_guard lock(mutex_);
        return pictures_.at(i);
    }
    std::vector<std::chrono::steady_clock::time_point> Times() {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return pictures_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> pictures_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

class CaptureTest : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT as well, so one test's camera never reaches the next.
    void TearDown() override { ::unsetenv(kFakeCameraVariable); }
    // Replaces an earlier description, which lets one test go through several cameras. Call it
    // before creating the capture.
    static void Camera(const char* description) { ::setenv(kFakeCameraVariable, description, 1); }
};

// Brightness from 0 to 255 of a pixel stored as B, G, R. The weights add up to 256, so the shift
// brings white back to 255, while pure red gives 77 * 255 >> 8 = 76.
int Luma(const Bytes& picture, int width, int x, int y) {
    const std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * width + x) * 3];
    return (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
}

struct PlacementCase {
    const char* name;
    const char* camera;
    int width, height;              // the mode's picture
    int left, top;                  // where the camera's picture sits
    int cameraWidth, cameraHeight;  // its size
};

// The camera's picture is centred without scaling: 320 x 240 in 352 x 288 leaves (352 - 320) / 2 =
// 16 columns on each side and (288 - 240) / 2 = 24 rows above and below.
TEST_F(CaptureTest, FramesArePlacedUprightInTheMiddleOfTheEncodersPicture) {
    const std::vector<PlacementCase> cases{
        {"320 x 240 YUY2 in CIF", "current=YUY2:320x240;accepts=YUY2:320x240", 352, 288, 16, 24,
         320, 240},
        {"160 x 120 I420 in QCIF", "current=I420:160x120;accepts=I420:160x120", 176, 144, 8, 12,
         160, 120},
        {"352 x 240 BGR24 in CIF", "current=BGR24:352x240;accepts=BGR24:352x240", 352, 288, 0, 24,
         352, 240},
        {"320 x 240 UYVY in CIF", "current=UYVY:320x240;accepts=UYVY:320x240", 352, 288, 16, 24,
         320, 240},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        Camera(c.camera);
        // Declared before the capture, so it is destroyed after it and outlives any delivery.
        Sink sink;
        CVideoCapture capture(c.width, c.height, sink);
        ASSERT_TRUE(capture.Create());
        ASSERT_TRUE(capture.NegotiateFormat());
        EXPECT_EQ(capture.Format()->width, c.cameraWidth);
        EXPECT_EQ(capture.Format()->height, c.cameraHeight);
        ASSERT_TRUE(capture.StartGrabbing(5));
        // Two pictures are needed because the second is examined: its number 1 shows that the test
        // picture advances from frame to frame.
        ASSERT_TRUE(sink.WaitFor(2));
        capture.StopCapture();
        const Bytes picture = sink.Picture(1);
        ASSERT_EQ(picture.size(), static_cast<std::size_t>(c.width) * c.height * 3);
        EXPECT_TRUE(video::HasRedBand(picture, c.width, c.height, c.left, c.top, c.cameraWidth));
        EXPECT_EQ(video::ReadTestPictureNumber(picture, c.width, c.height, c.left, c.top,
                                               c.cameraHeight),
                  1);
        // Black borders where the camera's picture does not reach.
        if (c.left > 0) {
            // The middle of the left border, for 320 x 240 in 352 x 288 column 8 of row 144.
            EXPECT_LT(Luma(picture, c.width, c.left / 2, c.height / 2), 24);
        }
        if (c.top > 0) {
            EXPECT_LT(Luma(picture, c.width, c.width / 2, c.top / 2), 24);
            // The mirrored row at the bottom: with 24 rows of border, row 275 matches row 12 at
            // the top. A picture placed too low or too high would reach into one of them.
            EXPECT_LT(Luma(picture, c.width, c.width / 2, c.height - 1 - c.top / 2), 24);
        }
    }
}

// With equal size and pixel format nothing has to be converted or moved, so the result must match
// the drawn picture in every byte.
TEST_F(CaptureTest, ThePictureOfTheEncodersOwnFormatGoesThroughUnchanged) {
    Camera("current=BGR24:176x144;accepts=BGR24:176x144");
    Sink sink;
    CVideoCapture capture(176, 144, sink);
    ASSERT_TRUE(capture.Create());
    ASSERT_TRUE(capture.NegotiateFormat());
    ASSERT_TRUE(capture.StartGrabbing(5));
    ASSERT_TRUE(sink.WaitFor(1));
    capture.StopCapture();
    Bytes expected(176 * 144 * 3);
    // Number 0, since the first picture delivered is the one compared.
    video::DrawTestPicture(expected, 176, 144, 0);
    EXPECT_EQ(sink.Picture(0), expected);
}

// Each capture lives in a block of its own and is gone before the next camera is described.
TEST_F(CaptureTest, CamerasAndFormatsThatCannotServe) {
    // A camera that offers only 320 x 240 YUY2 takes nothing in the QCIF mode.
    Camera("current=YUY2:320x240;accepts=YUY2:320x240");
    Sink sink;
    {
        CVideoCapture capture(176, 144, sink);
        ASSERT_TRUE(capture.Create());
        EXPECT_FALSE(capture.NegotiateFormat());
        // Without a negotiated format, grabbing refuses to start.
        EXPECT_FALSE(capture.StartGrabbing(5));
    }
    // The first of two cameras reports fewer bytes than its format needs: the second is taken.
    Camera("name=Short;current=BGR24:176x144;accepts=BGR24:176x144;imagesize=100|"
           "name=Second;current=BGR24:176x144;accepts=BGR24:176x144");
    {
        CVideoCapture capture(176, 144, sink);
        ASSERT_TRUE(capture.Create());
        // The first camera claims 100 bytes where 176 * 144 * 3 = 76032 are needed. Create passes
        // over it without failing.
        EXPECT_EQ(capture.Description(), "Second");
    }
    // No camera at all.
    Camera("none");
    {
        CVideoCapture capture(176, 144, sink);
        EXPECT_FALSE(capture.Create());
    }
    // A camera whose frames are shorter than their format: every frame is dropped.
    Camera("current=YUY2:160x120;accepts=YUY2:160x120;short=1");
    {
        CVideoCapture capture(176, 144, sink);
        ASSERT_TRUE(capture.Create());
        ASSERT_TRUE(capture.NegotiateFormat());
        ASSERT_TRUE(capture.StartGrabbing(5));
        const auto until = std::chrono::steady_clock::now() + 10s;
        // Dropped frames never reach the sink, so there is nothing to wait on and the counter is
        // polled, for 10 seconds at most.
        while (capture.DroppedFrames() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        capture.StopCapture();
        EXPECT_GE(capture.DroppedFrames(), 3u);
        // The sink is shared by all the blocks, so zero also shows that none of the earlier
        // cameras delivered anything.
        EXPECT_EQ(sink.Count(), 0u);
    }
}

// The rhythm is measured with a tick of 100 ms, long enough to tell two ticks from three.
TEST_F(CaptureTest, OneFrameIsGrabbedEveryThirdTick) {
    Camera("current=BGR24:176x144;accepts=BGR24:176x144");
    Sink sink;
    CVideoCapture capture(176, 144, sink);
    ASSERT_TRUE(capture.Create());
    ASSERT_TRUE(capture.NegotiateFormat());
    // Taken before the timer starts, so a slow start can only lengthen the measured delay and
    // never break the lower bound.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(capture.StartGrabbing(100));
    // Four pictures give three full intervals and make the indexes 0 and 3 below valid.
    ASSERT_TRUE(sink.WaitFor(4));
    capture.StopCapture();
    const auto times = sink.Times();
    // The first on the second tick, then every 300 ms (the timer's ticks never come early).
    EXPECT_GE(times[0] - start, 200ms);
    const auto span = times[3] - times[0];
    // Three intervals of 300 ms. The upper bound is wide, because a busy machine may delay ticks.
    EXPECT_GE(span, 900ms);
    EXPECT_LT(span, 3000ms);
}

}  // namespace
}  // namespace videoconf
