// The export through the session link: a recording written by hand with the recording
// writer, exported by an attendee with Play's export flag, the real librecexport.so loaded
// for slot 6 ("recexport.dll"), and its dialog driven under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/tests/temp_dir.h"
#include "plugins/media/recexport/tests/avi_read_back.h"
#include "plugins/media/recexport/tests/widget_lookup.h"
#include "plugins/screen/common/rc_messages.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/recording/recorder.h"
#include "session/recording/recording_file.h"
#include "session/wire/message_ids.h"
#include "session/wire/tests/link_test_support.h"

namespace {

using linktest::Bytes;
using recexporttest::FindShown;
using recexporttest::WaitWithEvents;


Bytes ScreenRect(int w, int h, std::uint8_t shade) {
    Bytes rows(static_cast<std::size_t>(w) * h * 3, shade);
    Bytes message;
    rc::AppendRect(message, {0, 0, w, h, static_cast<std::int32_t>(rows.size())}, rows);
    return message;
}

class ExportSession : public jointest::SessionTest {
  protected:
    void SetUp() override {
        ::setenv(netsession::kPluginFolderVariable, TANDELO_RECEXPORT_PLUGIN_DIR, 1);
        SessionTest::SetUp();
    }
    void TearDown() override {
        host.Leave();
        SessionTest::TearDown();
        ::unsetenv(netsession::kPluginFolderVariable);
    }

    jointest::Participant host;
    platform::testing::TempDir dir;
};

TEST_F(ExportSession, PlayWithTheExportFlagWritesTheAviThroughThePlugIn) {
    // The recording: a 64 x 48 screen that turns from grey to white, a chat line, and two
    // voice packets of one speaker.
    const auto recording = dir / "talk.qrec";
    {
        netsession::RecordingWriter writer;
        ASSERT_EQ(writer.Create(recording, "talk"), 0);
        rc::ScreenFormat f;
        f.captureWidth = f.screenWidth = 64;
        f.captureHeight = f.screenHeight = 48;
        f.bitsPerPixel = 24;
        const Bytes format = rc::WriteFormat(f);
        const Bytes grey = ScreenRect(64, 48, 0x80);
        const Bytes white = ScreenRect(64, 48, 0xFF);
        const Bytes chat = linktest::List({"u7", "ann", "", "hello there"});
        Bytes speech(5 + 1536, 0x44);
        speech[0] = 4;
        const Bytes voice =
            linktest::Join({linktest::SenderBlock("alice", linktest::Header(2, 0, speech.size())), speech});
        ASSERT_EQ(writer.Append(0, linktest::Header(3, 0, format.size()), format), 0);
        ASSERT_EQ(writer.Append(100, linktest::Header(3, 0, grey.size()), grey), 0);
        ASSERT_EQ(writer.Append(400, linktest::Header(1, netsession::kMsgChatLine, chat.size()), chat), 0);
        ASSERT_EQ(writer.Append(1000, linktest::Header(2, 0, voice.size(), 0x0400), voice), 0);
        ASSERT_EQ(writer.Append(1800, linktest::Header(3, 0, white.size()), white), 0);
        ASSERT_EQ(writer.Close(2000), 0);
    }

    host.hooks[netsession::kSlotServer] = {};
    host.hooks[netsession::kSlotServer].kind = netsession::kHookPlugin;
    host.hooks[netsession::kSlotServer].target = const_cast<char*>("recexport.dll");
    ASSERT_EQ(host.Join(port, "S-34", "hal", SESSION_CONFERENCE_ATTENDEE), 0);

    _RECORD_PLAYBACK request;
    request.localFile = 1;
    request.path = recording.c_str();
    ASSERT_EQ(::Play(host.handle, &request, /*exportFlag=*/1), 0);

    QFileDialog* save = nullptr;
    ASSERT_TRUE(WaitWithEvents([&] { return (save = FindShown<QFileDialog>("saveAs")) != nullptr; }));
    auto* name = save->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    const auto movie = dir / "talk.avi";
    name->setText(QString::fromStdString(movie.string()));
    QTest::keyClick(name, Qt::Key_Return);
    QPushButton* exportButton = nullptr;
    ASSERT_TRUE(WaitWithEvents([&] {
        exportButton = FindShown<QPushButton>("id1018");
        return exportButton != nullptr && FindShown<QFileDialog>("saveAs") == nullptr;
    }));
    QTest::qWait(50);
    exportButton->click();
    QPushButton* done = nullptr;
    ASSERT_TRUE(WaitWithEvents([&] { return (done = FindShown<QPushButton>("id1023")) != nullptr; }));
    ASSERT_TRUE(std::filesystem::exists(movie));
    done->click();
    // Done stops the plug-in; its dialog is gone before Start returns.
    ASSERT_TRUE(WaitWithEvents([&] { return ::DllActive(host.handle, netsession::kSlotServer) == 0; }));
    EXPECT_EQ(FindShown<QDialog>("id101"), nullptr);

    const auto avi = recexporttest::ReadAvi(movie.string());
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.videoCodec, "msvideo1");
    EXPECT_EQ(avi.width, 64);
    EXPECT_EQ(avi.height, 48 + 80);
    EXPECT_EQ(avi.decodeErrors, 0);
    // 1800 ms at 200 ms a frame, the last picture and the chat band's flush.
    EXPECT_GE(avi.frames.size(), 10u);
    EXPECT_EQ(avi.audioCodec, "adpcm_ms");
    // 8000 samples of silence before the packet at 1000 ms, then the payload itself.
    ASSERT_EQ(avi.audioBytes.size(), 16u * 256 + 1536);
    EXPECT_EQ(avi.audioBytes.back(), 0x44);
}

}  // namespace
