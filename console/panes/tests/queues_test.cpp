// The support queues pane on a real display, around a support host's connection joined to the
// loopback server: the queue list and entries the server injects, blinking, the wait refresh on
// an injected clock, the clicks and the transfer request the server receives, the reactions,
// the reset; and the ALSA player on a real (file-backed) ALSA device.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTimer>
#include <QTreeWidgetItem>

#include <filesystem>
#include <fstream>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/queues_dlg.h"
#include "console/panes/tests/pane_test_support.h"
#include "console/panes/tree_list_ctrl.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/tests/screenshot.h"
#include "platform/sound_player.h"
#include "testserver/server.h"
#include "tests/support/alsa_test_config.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using console::CQueuesDlg;
using console::FormatWait;
using panetest::KeptMessages;
using panetest::TestHost;
using testserver::MessageFilter;

class FakePlayer final : public platform::SoundPlayer {
  public:
    void PlayAsync(const fs::path& file) override { played.push_back(file); }
    std::vector<fs::path> played;
};

TEST(QueueWait, FormatAndWireValues) {
    EXPECT_EQ(FormatWait(0), "00:00");
    EXPECT_EQ(FormatWait(59'999), "00:59");
    EXPECT_EQ(FormatWait(61'000), "01:01");
    EXPECT_EQ(FormatWait(3'600'000), "01:00:00");
    EXPECT_EQ(FormatWait(28'799'999), "07:59:59");
    EXPECT_EQ(FormatWait(28'800'000), "--:--:--");
    EXPECT_EQ(FormatWait(~0ull), "--:--:--");
    EXPECT_EQ(console::ParseWait("125000"), 125'000u);
    EXPECT_EQ(console::ParseWait("90000ms"), 90'000u);
    EXPECT_EQ(console::ParseWait("30000000000"), 30'000'000'000u);  // beyond 32 bits
    for (const char* bad : std::initializer_list<const char*>{"", "abc", "-5", "99999999999999999999999", nullptr})
        EXPECT_EQ(console::ParseWait(bad), 0u) << (bad ? bad : "null");
}

// One queue group of a 4024 (12 strings: name at 7, id at 9).
std::vector<std::string> QueueGroup(const std::string& name, const std::string& id) {
    std::vector<std::string> g(12, "x");
    g[7] = name;
    g[9] = id;
    return g;
}

// One entry group of a 4020 or 4025 (15 strings).
std::vector<std::string> EntryGroup(const std::string& queue, const std::string& entry,
                                    const std::string& name, bool enable = true,
                                    const std::string& waited = "61000", bool service = false) {
    std::vector<std::string> g(15, "");
    g[0] = "first";
    g[4] = enable ? "Enable" : "Disable";
    g[5] = name;
    g[6] = service ? "-+>SERVICE<+-" : "ann@example.com";
    g[7] = service ? "-+>SERVICE<+-" : "555-0101";
    g[8] = service ? "BLANK" : "<img src=x> help";
    g[10] = queue;
    g[13] = entry;
    g[14] = waited;
    return g;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> groups) {
    std::vector<std::string> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

class QueuesTest : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        kept.Install(me.hooks[0]);
    }
    void TearDown() override {
        host.queues = nullptr;
        host.attendees = nullptr;
        pane.reset();
        attendees.reset();
        me.Leave();
        SessionTest::TearDown();
    }

    void Start(const std::string& servedList) {
        host.mode = 3;
        host.role = 3;
        host.queueList = servedList;
        ASSERT_EQ(me.Join(port, "S-1", "Tech", SESSION_SUPPORT_HOST), 0);
        host.connection = me.handle;
        attendees = std::make_unique<console::CAttendeeListDlg>(host);
        host.attendees = attendees.get();
        pane = std::make_unique<CQueuesDlg>(host, player, [this] { return clock; });
        host.queues = pane.get();
        pane->Widget()->move(10, 10);
        pane->Widget()->resize(260, 240);
        pane->Widget()->show();
    }

    // The server sends the message; the pane gets it as the frame hands it on.
    void Inject(std::uint16_t id, const std::vector<std::string>& strings) {
        // 4024 and 4025 come on the server's channel 8, 4020 on the control channel.
        ASSERT_TRUE(server->SendStrings(me.Id(), id == 4020 ? 0 : 8, id, strings));
        auto message = kept.TakeId(id);
        ASSERT_TRUE(message) << id;
        if (id == 4024) {
            pane->QueueList(*message);
        } else {
            pane->QueueEntries(*message);
        }
    }

    std::vector<std::string> TopLevel() const {
        std::vector<std::string> names;
        for (int i = 0; i < pane->Tree()->topLevelItemCount(); ++i)
            names.push_back(pane->Tree()->topLevelItem(i)->text(0).toStdString());
        return names;
    }
    std::vector<std::string> TransferItems() const {
        std::vector<std::string> items;
        for (int i = 0; i < attendees->TransferCombo()->count(); ++i)
            items.push_back(attendees->TransferCombo()->itemText(i).toStdString());
        return items;
    }

    TestHost host;
    jointest::Participant me;
    KeptMessages kept{{4024, 4020, 4025}};
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::unique_ptr<console::CAttendeeListDlg> attendees;
    std::unique_ptr<CQueuesDlg> pane;
    std::uint64_t clock = 100'000;
};

TEST_F(QueuesTest, ServedQueuesFromTheServerBoldRedAndInTransferTo) {
    Start("Q10,Q20");
    // Q1 is only part of "Q10": still served. Q3 is not in the list.
    Inject(4024, Join({QueueGroup("Billing", "Q1"), QueueGroup("Sales", "Q20"),
                       QueueGroup("Other", "Q3")}));
    EXPECT_EQ(TopLevel(), (std::vector<std::string>{"Billing", "Sales"}));
    QTreeWidgetItem* billing = pane->Tree()->topLevelItem(0);
    EXPECT_TRUE(pane->Tree()->GetItemBold(billing));
    EXPECT_EQ(pane->Tree()->GetItemColor(billing), QColor(255, 0, 0));
    EXPECT_TRUE(billing->isExpanded());
    EXPECT_EQ(TransferItems(), (std::vector<std::string>{"Transfer to", "Billing", "Sales", "Other"}));
    // A second list appends: every queue twice, and "Transfer to" refilled.
    Inject(4024, Join({QueueGroup("Billing", "Q1"), QueueGroup("Sales", "Q20"),
                       QueueGroup("Other", "Q3")}));
    EXPECT_EQ(TopLevel(), (std::vector<std::string>{"Billing", "Sales", "Billing", "Sales"}));
    EXPECT_EQ(TransferItems().size(), 7u);

    // The reset stops every timer and leaves no queue in "Transfer to".
    Inject(4025, EntryGroup("Q20", "E1", "ann"));
    pane->Tree()->collapseItem(pane->Tree()->topLevelItem(1));
    Inject(4025, EntryGroup("Q20", "E2", "bob"));
    ASSERT_TRUE(pane->QueueRecords()[1]->blinking);
    pane->RemoveAllQueues();
    EXPECT_EQ(pane->Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(pane->Queues().empty());
    EXPECT_EQ(TransferItems(), (std::vector<std::string>{"Transfer to"}));
}

TEST_F(QueuesTest, EntriesBlinkRefreshAndGo) {
    Start("Q1");
    host.UseSettings().Values().queues = {true, true, true};
    Inject(4024, QueueGroup("Support", "Q1"));
    QTreeWidgetItem* queue = pane->Tree()->topLevelItem(0);
    // Into an expanded queue: shown at once with its wait, the console restored and raised,
    // the sound played; no blinking.
    Inject(4025, Join({EntryGroup("Q1", "E1", "<b>ann</b>"),
                       EntryGroup("Q1", "E2", "Service", true, "5000", true),
                       EntryGroup("Q9", "E3", "elsewhere")}));
    ASSERT_EQ(queue->childCount(), 2);
    EXPECT_EQ(queue->child(0)->text(0), "<b>ann</b>");
    EXPECT_EQ(queue->child(0)->text(1), "01:01");
    EXPECT_EQ(pane->EntryOf(queue->child(0))->service, false);
    EXPECT_EQ(pane->EntryOf(queue->child(1))->service, true);
    EXPECT_FALSE(pane->QueueRecords()[0]->blinking);
    EXPECT_EQ(host.broughtToFront, 2);
    EXPECT_EQ(host.restored, 1);
    ASSERT_EQ(player->played.size(), 1u);
    EXPECT_EQ(player->played[0].filename(), "queue.wav");
    EXPECT_EQ(player->played[0].parent_path(), fs::current_path());

    // Refresh every 5 s adds the elapsed ticks.
    EXPECT_EQ(pane->RefreshTimer()->interval(), 5000);
    EXPECT_TRUE(pane->RefreshTimer()->isActive());
    clock += 5'000;
    pane->Refresh();
    EXPECT_EQ(queue->child(0)->text(1), "01:06");
    EXPECT_EQ(queue->child(1)->text(1), "00:10");

    // Into a collapsed queue: it blinks red and green until expanded, then stays red.
    host.UseSettings().Values().queues = {false, false, false};
    pane->Tree()->collapseItem(queue);
    Inject(4020, EntryGroup("Q1", "E4", "cy"));
    auto& record = *pane->QueueRecords()[0];
    ASSERT_TRUE(record.blinking);
    EXPECT_EQ(record.blink->interval(), 500);
    EXPECT_TRUE(record.blink->isActive());
    EXPECT_EQ(player->played.size(), 1u);  // the reactions are off now
    EXPECT_EQ(host.restored, 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane->Tree()->GetItemColor(queue) == QColor(0, 255, 0); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane->Tree()->GetItemColor(queue) == QColor(255, 0, 0); }, 2000));
    consoletest::Screenshot("queues_pane");
    pane->Tree()->expandItem(queue);
    pane->Blink(record);
    EXPECT_FALSE(record.blinking);
    EXPECT_FALSE(record.blink->isActive());
    EXPECT_EQ(pane->Tree()->GetItemColor(queue), QColor(255, 0, 0));

    // A group without "Enable" removes by entry id; the last removal stops the blinking.
    pane->Tree()->collapseItem(queue);
    Inject(4020, EntryGroup("Q1", "E5", "dee"));
    ASSERT_TRUE(record.blinking);
    Inject(4020, Join({EntryGroup("Q1", "E1", "", false), EntryGroup("Q1", "E2", "x", false),
                       EntryGroup("Q1", "E4", "x", false), EntryGroup("Q1", "nope", "x", false)}));
    EXPECT_EQ(queue->childCount(), 4);
    EXPECT_TRUE(record.blinking);  // E1's group has no name: the groups ended there
    Inject(4020, Join({EntryGroup("Q1", "E1", "x", false), EntryGroup("Q1", "E2", "x", false),
                       EntryGroup("Q1", "E4", "x", false)}));
    EXPECT_EQ(queue->childCount(), 1);
    Inject(4020, EntryGroup("Q1", "E5", "x", false));
    EXPECT_EQ(queue->childCount(), 0);
    EXPECT_FALSE(record.blinking);
    EXPECT_FALSE(record.blink->isActive());
    EXPECT_EQ(pane->Tree()->GetItemColor(queue), QColor(255, 0, 0));
}

TEST_F(QueuesTest, ClickShowsDetailsDoubleClickAsksTheServerForTheCustomer) {
    Start("Q1");
    Inject(4024, QueueGroup("Support", "Q1"));
    Inject(4025, Join({EntryGroup("Q1", "E1", "<b>ann</b>"),
                       EntryGroup("Q1", "E2", "Printer", true, "0", true)}));
    QTreeWidgetItem* queue = pane->Tree()->topLevelItem(0);
    auto centre = [&](QTreeWidgetItem* item) {
        return pane->Tree()->visualItemRect(item).center();
    };
    // A single click: the details after half the double-click time, as typed.
    QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, {}, centre(queue->child(0)));
    QTest::qWait(QApplication::doubleClickInterval() / 2 + 200);
    ASSERT_TRUE(pane->DetailsTip()->Visible());
    EXPECT_EQ(pane->DetailsTip()->Text(),
              "\nName : <b>ann</b>\n\nPhone: 555-0101\n\nE-mail : ann@example.com\n\n"
              "Question: <img src=x> help");
    consoletest::Screenshot("queues_details");
    // A service entry has no phone, e-mail or question; a click on the queue hides it.
    QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, {}, centre(queue->child(1)));
    QTest::qWait(QApplication::doubleClickInterval() / 2 + 200);
    EXPECT_EQ(pane->DetailsTip()->Text(), "\nName : Printer");
    QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, {}, centre(queue));
    EXPECT_FALSE(pane->DetailsTip()->Visible());

    // A click and a double click: one request, no details.
    const std::uint64_t mark = server->LastSequence();
    QTest::mouseDClick(pane->Tree()->viewport(), Qt::LeftButton, {}, centre(queue->child(0)));
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    EXPECT_FALSE(pane->DetailsTip()->Visible());
    const auto request = server->WaitForMessage(
        MessageFilter().From(me.Id()).Id(4014).After(mark), 5s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->strings, (std::vector<std::string>{"TransferSession", "E1", "Q1", "S-1"}));
    QTest::qWait(200);
    EXPECT_EQ(server->Messages(MessageFilter().From(me.Id()).Id(4014).After(mark)).size(), 1u);

    // Without a connection a double click sends nothing.
    host.connection = nullptr;
    QTest::mouseDClick(pane->Tree()->viewport(), Qt::LeftButton, {}, centre(queue->child(0)));
    QTest::qWait(300);
    EXPECT_EQ(server->Messages(MessageFilter().From(me.Id()).Id(4014).After(mark)).size(), 1u);
}

// The real player plays a PCM file through ALSA's default device (a file device here) and
// plays nothing for a file that is not PCM WAVE.
TEST(AlsaSoundPlayer, PlaysPcmWaveOnTheDefaultDevice) {
    tandelo_test::AlsaTestConfig config(
        "pcm.!default { type file; slave.pcm \"null\"; file \"@DIR@/out.raw\"; format \"raw\" }\n");
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < 4000; ++i) {
        samples.push_back(static_cast<std::uint8_t>(i));
        samples.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    auto le32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    };
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    le32(file, static_cast<std::uint32_t>(36 + samples.size()));
    for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<std::uint8_t>(c));
    le32(file, 16);
    const std::uint8_t format[] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    file.insert(file.end(), std::begin(format), std::end(format));
    for (char c : std::string("data")) file.push_back(static_cast<std::uint8_t>(c));
    le32(file, static_cast<std::uint32_t>(samples.size()));
    file.insert(file.end(), samples.begin(), samples.end());
    const std::string wav = config.Path("queue.wav");
    tandelo_test::WriteFileBytes(wav, file.data(), file.size());
    tandelo_test::WriteFileBytes(config.Path("junk.wav"), "RIFFjunk", 8);
    {
        auto player = platform::MakeAlsaSoundPlayer();
        player->PlayAsync(config.Path("junk.wav"));
        player->PlayAsync(config.Path("missing.wav"));
        std::this_thread::sleep_for(200ms);
        player->PlayAsync(wav);
        for (int i = 0; i < 100; ++i) {
            if (tandelo_test::ReadFileBytes(config.Path("out.raw")).size() >= samples.size()) break;
            std::this_thread::sleep_for(50ms);
        }
    }
    const std::string played = tandelo_test::ReadFileBytes(config.Path("out.raw"));
    ASSERT_EQ(played.size(), samples.size());
    EXPECT_EQ(std::memcmp(played.data(), samples.data(), samples.size()), 0);
}

}  // namespace
