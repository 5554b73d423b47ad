// The co-browse controller's rules over a fake browser: what the host sends for what its
// browser reports, and what the attendee applies, refuses or asks for.
#include <gtest/gtest.h>

#include "plugins/webshare/remote_browse.h"
#include "plugins/webshare/tests/fake_browser.h"

namespace {

using namespace webshare;
using webshare::testing::FakeBrowser;

// The tests build the expected start page addresses from this base: the host's is it plus
// WebshareHost.asp, the attendee's it plus WebshareClient.asp.
constexpr const char* kBase = "http://web.example/dovx$/applets/";

// One end of a session, with its controller wired to a fake browser. The constructor launches the
// browser, so the start page is already navigations[0] when a test begins, and counts of
// navigations start at one.
struct Side {
    explicit Side(bool host)
        : dlg(host, kBase,
              {[this](Bytes m) { sent.push_back(std::move(m)); }, [this] { ++stops; },
               [this](const FavoriteFields& f) { favorites.push_back(f); },
               [this] { return clock; }}) {
        dlg.LaunchBrowser(&browser);
    }
    // Reduces the sent messages to their types, so that a test can compare order and number in one
    // go. It relies on each message parsing, because the result is dereferenced unchecked.
    std::vector<std::int32_t> SentTypes() const {
        std::vector<std::int32_t> types;
        for (const Bytes& m : sent) types.push_back(ReadBrowseMsg(m)->type);
        return types;
    }
    // Parses the message again and returns a copy. An index past the end throws from at() instead
    // of reading stray memory.
    SBrowseMsg Sent(std::size_t i) const { return *ReadBrowseMsg(sent.at(i)); }
    void Hook(std::vector<PageDocument> documents, std::vector<FrameDocument> frames = {}) {
        dlg.OnHookup(std::move(documents), std::move(frames), "Title");
    }

    // The members above dlg are what its callbacks write to or read. Since dlg is declared last,
    // it is built after them and destroyed before them; moving it up would hand the controller a
    // browser and a clock that don't exist yet.
    FakeBrowser browser;
    std::vector<Bytes> sent;
    std::vector<FavoriteFields> favorites;
    int stops = 0;
    // Milliseconds, moved by hand, so that the timing tests need no real waiting.
    std::uint64_t clock = 10000;
    CRemoteBrowseDlg dlg;
};

// The one-document page has an unnamed document. A message matches it only with the same address,
// the empty name, index 0 and count 1.
const std::vector<PageDocument> kOneDocument = {{"http://a/p", "", 0, 0}};
const std::vector<PageDocument> kTwoFrames = {{"http://a/f1", "left", 0, 0},
                                              {"http://b/f2", "right", 0, 0}};

// An attendee that has heard the ready message and hooked one document.
struct ReadyAttendee : Side {
    // Ready has to come first, as an attendee acts on nothing else before it. The start page is
    // never reported complete here, so no resync goes out and sent is still empty when a test
    // starts.
    ReadyAttendee() : Side(false) {
        dlg.OnPeerMessage(BuildBareMsg(BM_READY));
        Hook(kOneDocument);
    }
};

TEST(CoBrowseHost, TheFirstAddressSendsReadyThenTheAddressAndOnlyChangedAddressesFollow) {
    Side host(true);
    EXPECT_EQ(host.browser.navigations.at(0).address, std::string(kBase) + "WebshareHost.asp");
    host.dlg.OnLoadStarted();
    // The start page is recognised whatever its case, and neither it nor the start of a load makes
    // the host ready.
    host.dlg.OnDocumentComplete(std::string(kBase) + "webshareHOST.asp");  // the start page
    EXPECT_TRUE(host.sent.empty());
    // The first address that isn't the start page makes the host ready. Ready must precede the
    // address, because an attendee drops an address that comes earlier.
    host.dlg.OnDocumentComplete("http://a/p");
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_READY, BM_URL}));
    EXPECT_EQ(host.Sent(1).stringA, "http://a/p");
    host.dlg.OnDocumentComplete("http://a/P");  // the same apart from case
    // Of the last two addresses only this one is sent: /P equals the /p sent before it, /q does
    // not. That makes one ready and two addresses in all.
    host.dlg.OnDocumentComplete("http://a/q");
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_READY, BM_URL, BM_URL}));
}

TEST(CoBrowseHost, SizeAndScrollGoAtMostOncePerSecondAndOnlyWhenChanged) {
    Side host(true);
    // Index 0 is the frame "left" and index 1 "right", so the scroll messages below must carry
    // index 1, count 2 and the name "right".
    host.Hook(kTwoFrames);
    host.dlg.OnTimer();  // first tick: the size, and both documents' positions
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_SIZE, BM_SCROLL, BM_SCROLL}));
    host.sent.clear();
    host.dlg.OnScrolled(1, 40, 0);
    // Replaces the 40 that was still waiting. Scrolling is kept as a latest position and not as a
    // list, so one message with 80 goes out.
    host.dlg.OnScrolled(1, 80, 0);
    host.clock += 500;
    host.dlg.OnTimer();  // 500 ms after the last send: wait
    EXPECT_TRUE(host.sent.empty());
    // 500 + 501 puts the clock 1001 ms past the first tick, just over the one-second limit.
    host.clock += 501;
    host.dlg.OnTimer();
    ASSERT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_SCROLL}));
    EXPECT_EQ(host.Sent(0).docIndex, 1);
    EXPECT_EQ(host.Sent(0).docCount, 2);
    EXPECT_EQ(host.Sent(0).value1, 80);
    EXPECT_EQ(host.Sent(0).stringB, std::optional<std::string>("right"));
    host.sent.clear();
    // The second round shows that the interval runs from the latest send. That was at 11001, so
    // 11501 is too early and 12002 is late enough.
    host.dlg.OnScrolled(1, 120, 0);
    host.clock += 500;
    host.dlg.OnTimer();  // 500 ms after the last send: wait
    EXPECT_TRUE(host.sent.empty());
    host.clock += 501;
    host.dlg.OnTimer();
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_SCROLL}));
    host.sent.clear();
    // Time alone sends nothing: the position 120 has already gone out and the size is as it was.
    host.clock += 5000;
    host.dlg.OnTimer();  // nothing changed: nothing sent
    EXPECT_TRUE(host.sent.empty());

    // A window more than 16 pixels larger than the screen's area sends no size.
    host.browser.size = {1297, 600};
    host.dlg.OnResized();
    host.clock += 5000;
    host.dlg.OnTimer();
    EXPECT_TRUE(host.sent.empty());
    // 1296 is the widest size that is still sent and 1297 the first that is not, which with the 16
    // pixels allowed puts the fake screen's area at 1280 wide.
    host.browser.size = {1296, 600};
    host.dlg.OnResized();
    host.clock += 5000;
    host.dlg.OnTimer();
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_SIZE}));
}

TEST(CoBrowseHost, ClicksTextAndSelections) {
    Side host(true);
    host.Hook(kOneDocument);
    // No timer has run yet, so the size and the position are still unsent. The click takes them
    // along in front of it, which lets the attendee act on a page laid out the same way.
    host.dlg.OnClick(0, 12);
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_SIZE, BM_SCROLL, BM_CLICK}));
    EXPECT_EQ(host.Sent(2).element, 12);
    host.sent.clear();

    // A choice in a single-selection list sends the selection and not the click after it.
    host.dlg.OnSelectChange(0, 7, true, {2});
    // This click belongs to the choice just made in element 7, so it is swallowed. Sending both
    // would make the attendee act twice on one choice.
    host.dlg.OnClick(0, 7);
    ASSERT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_SELECT}));
    EXPECT_EQ(host.Sent(0).value, "2");
    host.sent.clear();
    // With false for single selection, the click that follows is sent as well. The chosen indexes
    // travel as one comma-separated text, here "1,3".
    host.dlg.OnSelectChange(0, 8, false, {1, 3});
    host.dlg.OnClick(0, 8);
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_SELECT, BM_CLICK}));
    EXPECT_EQ(host.Sent(0).value, "1,3");
    host.sent.clear();

    // The text arrives as UTF-8 and leaves with one byte per character: the two bytes c3 a9 become
    // the single byte e9.
    host.dlg.OnKeyUp(0, 3, "input", "caf\xc3\xa9");
    host.dlg.OnKeyUp(0, 4, "textarea", "two\nlines");
    // One character without a single-byte form drops the whole text, including the euro sign
    // before it. Nothing is cut out or replaced, so two messages remain from three key events.
    host.dlg.OnKeyUp(0, 4, "TEXTAREA", "\xe2\x82\xac\xe4\xb8\xad");  // U+4E2D: not sent
    ASSERT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_TEXT, BM_TEXTAREA}));
    EXPECT_EQ(host.Sent(0).value, "caf\xe9");
    EXPECT_EQ(host.Sent(1).value, "two\nlines");
    // Only index 0 is hooked, so an event for document 5 is ignored and the count stays at two.
    host.dlg.OnKeyUp(5, 1, "input", "x");  // no such document
    EXPECT_EQ(host.sent.size(), 2u);
}

TEST(CoBrowseHost, TakesOnlyFrameAndResyncRequestsAndAnswersThem) {
    Side host(true);
    host.Hook(kTwoFrames, {{"http://a/set", ""}, {"http://a/f1", "left"}, {"http://b/f2", "right"}});
    // The host leads, so an address from its peer must not steer its browser. The single
    // navigation counted below is the start page.
    host.dlg.OnPeerMessage(BuildUrlMsg("http://evil/"));
    host.dlg.OnPeerMessage(BuildBareMsg(BM_READY));
    host.dlg.OnPeerMessage(BuildBareMsg(BM_RESYNC));  // before the host is ready: nothing
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.browser.navigations.size(), 1u);

    // This is answered although the host isn't ready yet, unlike the resync before it.
    host.dlg.OnPeerMessage(BuildBareMsg(BM_FRAMES_REQUEST));
    // One clear, three frames and a closing entry. The end has the same type as a frame, so
    // Sent(4) is told apart by its value3 of 0.
    ASSERT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_FRAMES_CLEAR, BM_FRAME_ENTRY,
                                                           BM_FRAME_ENTRY, BM_FRAME_ENTRY,
                                                           BM_FRAME_ENTRY}));
    EXPECT_EQ(host.Sent(2).stringB, std::optional<std::string>("left"));
    EXPECT_EQ(host.Sent(4).value3, 0);
    host.sent.clear();

    // While a navigation runs the request waits for the next hookup.
    host.dlg.OnLoadStarted();
    host.dlg.OnPeerMessage(BuildBareMsg(BM_FRAMES_REQUEST));
    EXPECT_TRUE(host.sent.empty());
    host.Hook(kOneDocument, {{"http://a/p", ""}});
    EXPECT_EQ(host.SentTypes(),
              (std::vector<std::int32_t>{BM_FRAMES_CLEAR, BM_FRAME_ENTRY, BM_FRAME_ENTRY}));
    host.sent.clear();

    // A resync after ready: ready, the positions (or the address), then the size.
    host.dlg.OnDocumentComplete("http://a/p");
    host.sent.clear();
    host.dlg.OnPeerMessage(BuildBareMsg(BM_RESYNC));
    EXPECT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_READY, BM_SCROLL, BM_SIZE}));
}

// The question decides only whether the keep-open message is sent. The stop is requested exactly
// once for yes, for no, and when no question is put at all.
TEST(CoBrowseHost, ClosingAfterReadyAsksAndYesKeepsTheClientsWindow) {
    for (const bool yes : {true, false}) {
        Side host(true);
        host.browser.keepOpenAnswer = yes;
        host.dlg.OnDocumentComplete("http://a/p");
        host.sent.clear();
        host.dlg.OnBrowserClosed();
        EXPECT_EQ(host.browser.questions, 1);
        EXPECT_EQ(host.SentTypes(), yes ? std::vector<std::int32_t>{BM_KEEP_OPEN}
                                        : std::vector<std::int32_t>{});
        EXPECT_EQ(host.stops, 1);
    }
    Side early(true);  // before ready: no question
    early.dlg.OnBrowserClosed();
    EXPECT_EQ(early.browser.questions, 0);
    EXPECT_EQ(early.stops, 1);
}

TEST(CoBrowseHost, PushNewFavoriteOffersTheTitleAndAddressAndSendsTrimmedTexts) {
    Side host(true);
    host.Hook(kOneDocument);
    host.dlg.OnDocumentComplete("http://a/p");
    host.sent.clear();
    // The dialog's answer carries spaces, a tab and a newline around its texts. They are stripped
    // before sending, while blanks inside a text stay.
    host.browser.favoriteAnswer = FavoriteFields{"  Mervik Support ", "\tHome ", " http://a/p\n"};
    host.dlg.OnPushFavorite();
    ASSERT_TRUE(host.browser.favoriteAsked);
    EXPECT_EQ(host.browser.favoriteAsked->folder, "Mervik Support");
    // The title offered is the one given at hookup, and the address is that of the last completed
    // document.
    EXPECT_EQ(host.browser.favoriteAsked->title, "Title");
    EXPECT_EQ(host.browser.favoriteAsked->address, "http://a/p");
    ASSERT_EQ(host.SentTypes(), (std::vector<std::int32_t>{BM_FAVORITE}));
    EXPECT_EQ(host.Sent(0).folder, "Mervik Support");
    EXPECT_EQ(host.Sent(0).title, "Home");
    EXPECT_EQ(host.Sent(0).address, "http://a/p");
    host.browser.favoriteAnswer.reset();  // Cancel
    // A cancelled dialog sends nothing, so the count stays at the one favourite sent before.
    host.dlg.OnPushFavorite();
    EXPECT_EQ(host.sent.size(), 1u);
}

TEST(CoBrowseAttendee, NothingButReadyBeforeReadyAndAResyncWhenItsPageCompletesFirst) {
    Side attendee(false);
    EXPECT_EQ(attendee.browser.navigations.at(0).address,
              std::string(kBase) + "WebshareClient.asp");
    attendee.dlg.OnDocumentComplete(std::string(kBase) + "WebshareClient.asp");
    // The host may have become ready before this side could listen. The resync asks it to repeat
    // its state, and it is sent when the start page completes without a ready having been heard.
    EXPECT_EQ(attendee.SentTypes(), (std::vector<std::int32_t>{BM_RESYNC}));
    attendee.dlg.OnPeerMessage(BuildUrlMsg("http://a/p"));
    // An address that comes before ready is dropped, not kept for later. After ready the same
    // address has to arrive again, and the total is then two navigations, not three.
    EXPECT_EQ(attendee.browser.navigations.size(), 1u);
    attendee.dlg.OnPeerMessage(BuildBareMsg(BM_READY));
    attendee.dlg.OnPeerMessage(BuildUrlMsg("http://a/p"));
    ASSERT_EQ(attendee.browser.navigations.size(), 2u);
    EXPECT_EQ(attendee.browser.navigations[1].address, "http://a/p");
}

// The scheme decides, compared without regard to case: http and https navigate, other schemes
// don't. A repeated address navigates again, because here, unlike on the host, there is no check
// for a change.
TEST(CoBrowseAttendee, AddressesThatNavigateAndThoseThatDoNot) {
    ReadyAttendee attendee;
    struct Case {
        std::string address;
        bool navigates;
    };
    const Case cases[] = {
        {std::string(kBase) + "WEBSHARECLIENT.ASP", false},  // the start page apart from case
        {"http://a/p", true},
        {"http://a/p", true},  // the same again
        {"HTTPS://b/q", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://a/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto before = attendee.browser.navigations.size();
        attendee.dlg.OnPeerMessage(BuildUrlMsg(c.address));
        EXPECT_EQ(attendee.browser.navigations.size() - before, c.navigates ? 1u : 0u);
        // The address is recorded even when it is refused, so a test of this value alone doesn't
        // show that the browser went there.
        EXPECT_EQ(attendee.dlg.LastReceivedAddress(), c.address);
    }
}

TEST(CoBrowseAttendee, SizesOutsideTheScreenOrNotPositiveAreIgnored) {
    ReadyAttendee attendee;
    // Each pair breaks one limit or more: zero or negative in either direction, one pixel over
    // 1296 in width, or one over 1016 in height.
    for (const PixelSize bad : {PixelSize{0, 0}, PixelSize{-5, 400}, PixelSize{400, 0},
                                PixelSize{1297, 400}, PixelSize{400, 1017}})
        attendee.dlg.OnPeerMessage(BuildSizeMsg(bad.width, bad.height));
    EXPECT_TRUE(attendee.browser.resizes.empty());
    attendee.dlg.OnPeerMessage(BuildSizeMsg(1296, 1016));
    // A size equal to the current one causes no second resize.
    attendee.dlg.OnPeerMessage(BuildSizeMsg(1296, 1016));  // already that size
    ASSERT_EQ(attendee.browser.resizes.size(), 1u);
    EXPECT_EQ(attendee.browser.resizes[0].width, 1296);
}

TEST(CoBrowseAttendee, MatchingMessagesApplyAndMismatchesAskForTheFramesOnce) {
    ReadyAttendee attendee;
    // Address, name, index and count all agree with the hooked document, which is the condition
    // for applying a message.
    const DocumentRef here{"http://a/p", "", 0, 1};
    attendee.dlg.OnPeerMessage(BuildScrollMsg(here, 50, 5));
    attendee.dlg.OnPeerMessage(BuildClickMsg(here, 9));
    // The reverse of the host's conversion: the byte e9 reaches the browser as the UTF-8 pair c3
    // a9.
    attendee.dlg.OnPeerMessage(BuildTextMsg(BM_TEXT, "caf\xe9", here, 3));
    attendee.dlg.OnPeerMessage(BuildTextMsg(BM_TEXTAREA, "t", here, 4));
    attendee.dlg.OnPeerMessage(BuildSelectMsg("1,3", here, 6));
    attendee.dlg.OnPeerMessage(BuildSelectMsg("1,x", here, 6));   // not a list: dropped
    attendee.dlg.OnPeerMessage(BuildSelectMsg("", here, 6));      // nothing selected
    // Seven messages give six actions. "1,x" is dropped whole instead of selecting 1, while the
    // empty list is valid and clears the selection.
    ASSERT_EQ(attendee.browser.actions.size(), 6u);
    EXPECT_EQ(attendee.browser.actions[0].detail, "50,5");
    EXPECT_EQ(attendee.browser.actions[1].what, "click");
    EXPECT_EQ(attendee.browser.actions[2].detail, "caf\xc3\xa9");
    EXPECT_EQ(attendee.browser.actions[3].what, "text");
    EXPECT_EQ(attendee.browser.actions[4].detail, "1,3");
    EXPECT_EQ(attendee.browser.actions[5].detail, "");
    EXPECT_TRUE(attendee.sent.empty());

    // Another shape, another address or another name: not applied; one request while collecting.
    attendee.dlg.OnPeerMessage(BuildScrollMsg({"http://a/p", "", 1, 2}, 1, 1));
    attendee.dlg.OnPeerMessage(BuildClickMsg({"http://a/other", "", 0, 1}, 1));
    attendee.dlg.OnPeerMessage(BuildClickMsg({"http://a/p", "named", 0, 1}, 1));
    EXPECT_EQ(attendee.browser.actions.size(), 6u);
    EXPECT_EQ(attendee.SentTypes(), (std::vector<std::int32_t>{BM_FRAMES_REQUEST}));
    EXPECT_TRUE(attendee.dlg.Collecting());
}

TEST(CoBrowseAttendee, TheFrameListIsReplayedOneFrameAtATime) {
    ReadyAttendee attendee;
    // The message speaks of two documents where one is hooked, which is what makes the attendee
    // collect. The click itself is lost.
    attendee.dlg.OnPeerMessage(BuildClickMsg({"http://a/f1", "left", 0, 2}, 1));
    ASSERT_TRUE(attendee.dlg.Collecting());
    attendee.dlg.OnPeerMessage(BuildBareMsg(BM_FRAMES_CLEAR, kFramesClearSubValue));
    attendee.dlg.OnPeerMessage(BuildFrameEntryMsg({"http://a/set", "", 0, 2}));
    attendee.dlg.OnPeerMessage(BuildFrameEntryMsg({"http://a/f1", "left", 0, 2}));
    attendee.dlg.OnPeerMessage(BuildFrameEntryMsg({"javascript:alert(1)", "x", 0, 2}));
    attendee.dlg.OnPeerMessage(BuildFrameEntryMsg({"http://b/f2", "right", 0, 2}));
    // The script address is queued like the rest. Addresses are checked when a frame is taken from
    // the queue, so the size is 4 and not 3.
    EXPECT_EQ(attendee.dlg.FrameQueueSize(), 4u);
    const auto before = attendee.browser.navigations.size();
    // The end entry starts the replay with the frameset. Its frames must wait, because the named
    // targets don't exist until that page is hooked.
    attendee.dlg.OnPeerMessage(BuildFrameEndMsg(0, 2));
    EXPECT_TRUE(attendee.dlg.Synced());
    ASSERT_EQ(attendee.browser.navigations.size(), before + 1);
    EXPECT_EQ(attendee.browser.navigations.back().address, "http://a/set");
    attendee.Hook(kTwoFrames);
    EXPECT_EQ(attendee.browser.navigations.back().frame, "left");
    // Each hookup takes the next usable frame. This one passes over the script address and loads
    // "right" directly, giving three navigations for four entries.
    attendee.Hook(kTwoFrames);  // the script address is skipped
    EXPECT_EQ(attendee.browser.navigations.size(), before + 3);
    EXPECT_EQ(attendee.browser.navigations.back().address, "http://b/f2");
    EXPECT_EQ(attendee.browser.navigations.back().frame, "right");
    EXPECT_FALSE(attendee.dlg.Synced());
    attendee.Hook(kTwoFrames);
    // With both frames in place the click matches index 1 of 2 and is applied, so the replay has
    // brought the two sides together again.
    attendee.dlg.OnPeerMessage(BuildClickMsg({"http://b/f2", "right", 1, 2}, 4));
    EXPECT_EQ(attendee.browser.actions.back().what, "click");
}

TEST(CoBrowseAttendee, TheFrameQueueIsCapped) {
    ReadyAttendee attendee;
    // The address differs from the hooked one, which starts collecting so that the entries below
    // are queued.
    attendee.dlg.OnPeerMessage(BuildClickMsg({"http://x/", "", 0, 1}, 1));
    // Sends ten entries more than fit. The surplus is dropped, which bounds the memory a peer can
    // make this side use.
    for (std::size_t i = 0; i < kMaxFrameQueue + 10; ++i)
        attendee.dlg.OnPeerMessage(BuildFrameEntryMsg({"http://a/" + std::to_string(i), "", 0, 1}));
    EXPECT_EQ(attendee.dlg.FrameQueueSize(), kMaxFrameQueue);
}

TEST(CoBrowseAttendee, KeepOpenHandsTheAddressToTheDesktopWhenThePlugInStops) {
    ReadyAttendee attendee;
    attendee.browser.current = "http://a/p";
    // Only sets a mark. The browser's current address is read and opened when the plug-in stops.
    attendee.dlg.OnPeerMessage(BuildBareMsg(BM_KEEP_OPEN));
    attendee.dlg.OnPluginStopping();
    EXPECT_EQ(attendee.browser.opened, (std::vector<std::string>{"http://a/p"}));

    ReadyAttendee plain;
    plain.browser.current = "http://a/p";
    plain.dlg.OnPluginStopping();
    EXPECT_TRUE(plain.browser.opened.empty());
    ReadyAttendee local;
    // The keep-open message is honoured for web addresses only, so a local file isn't opened on
    // the desktop.
    local.browser.current = "file:///etc/passwd";
    local.dlg.OnPeerMessage(BuildBareMsg(BM_KEEP_OPEN));
    local.dlg.OnPluginStopping();
    EXPECT_TRUE(local.browser.opened.empty());
}

TEST(CoBrowseAttendee, WithoutABrowserEverythingIsDropped) {
    Side attendee(false);
    attendee.dlg.DetachBrowser();
    attendee.dlg.OnPeerMessage(BuildBareMsg(BM_READY));
    // Even ready is ignored without a browser, so the favourite after it never reaches the
    // callback.
    EXPECT_FALSE(attendee.dlg.Ready());
    attendee.dlg.OnPeerMessage(BuildFavoriteMsg("f", "t", "http://a/"));
    EXPECT_TRUE(attendee.favorites.empty());
}

}  // namespace
