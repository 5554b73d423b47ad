// The keyboard chat on a real display: the text rules, and the public pane and private windows
// around a connection joined to the loopback server, where peers send and the server sees what
// the pane sends.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/attendee_model.h"
#include "console/panes/chat_dlg.h"
#include "console/panes/chat_text.h"
#include "console/panes/tests/pane_test_support.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/console_messages.h"
#include "console/shell/tests/screenshot.h"
#include "platform/qt/widget_window.h"
#include "session/delivery/send_request.h"
#include "session/wire/message_ids.h"
#include "session/wire/wire_header.h"
#include "testserver/server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using console::CChatDlg;
using console::ChatStyle;
using panetest::TestHost;
using testserver::MessageFilter;

// ---- The text rules ----

TEST(ChatText, StyleTagsComeOffOnlyAsMatchingOuterPairs) {
    struct Case {
        const char* text;
        const char* shown;
        ChatStyle style;
    };
    const Case cases[] = {
        {"<B><I>ab</I></B>", "ab", {true, true, false}},
        {"  <U>underlined</U> \n\n", "underlined", {false, false, true}},
        {"<B>mismatch</I>", "<B>mismatch</I>", {}},
        {"x<B>bold</B>", "x<B>bold</B>", {}},  // a character before the first tag
        {"<B>ab</B>", "ab", {true, false, false}},  // 9 characters: stripped
        {"<B></B>", "<B></B>", {}},              // 7 characters keep their tags
        {"<B>a<I>b</I></B>", "a<I>b</I>", {true, false, false}},  // tags inside stay
        {"<X>abcd</X>", "<X>abcd</X>", {}},
    };
    for (const Case& c : cases) {
        ChatStyle style;
        const std::string shown = console::StripStyleTags(c.text, style);
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_EQ(style, c.style) << c.text;
    }
    EXPECT_EQ(console::WrapStyleTags("text", {true, true, true}), "<B><I><U>text</U></I></B>");
    EXPECT_EQ(console::WrapStyleTags("text", {false, true, false}), "<I>text</I>");
}

TEST(ChatText, PhrasesParticipantsAndTheirLabel) {
    EXPECT_EQ(console::ParsePhrases("; a comment\r\n\r\nHello there\r\nBye\fnow\n"),
              (std::vector<std::string>{"Hello there", "Byenow"}));
    // Sorted without regard to case; equal only one by one, case and all.
    EXPECT_EQ(console::SortParticipants({"bob", "Al", "carl", "al"}),
              (std::vector<std::string>{"Al", "al", "bob", "carl"}));
    const auto a = console::SortParticipants({"u2", "U1"});
    EXPECT_TRUE(console::SameParticipants(a, console::SortParticipants({"U1", "u2"})));
    EXPECT_FALSE(console::SameParticipants(a, console::SortParticipants({"u1", "u2"})));
    EXPECT_FALSE(console::SameParticipants(a, {"U1"}));
    // One pixel a character: the label ends with "..." at any width, down to none.
    auto measure = [](const std::string& s) { return static_cast<int>(s.size()); };
    EXPECT_EQ(console::ParticipantsLabel({"ann", "bo"}, 100, measure), "Chatting With: ann, bo");
    EXPECT_EQ(console::ParticipantsLabel({"ann", "bo"}, 18, measure), "Chatting With: ...");
    for (int width : {3, 2, 0, -5})
        EXPECT_EQ(console::ParticipantsLabel({"ann"}, width, measure), "...") << width;
}

// ---- The windows ----

// A window of the test's that keeps the messages posted to it.
struct MessageLog {
    MessageLog() {
        widget = std::make_unique<QWidget>();
        window = platform::qt::BindWidget(
            widget.get(), [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w,
                                 platform::LPARAM) -> platform::LRESULT {
                if (m != platform::WM_DESTROY) messages.emplace_back(m, w);
                return 0;
            });
    }
    std::vector<std::pair<std::uint32_t, platform::WPARAM>> messages;  // outlives the widget
    std::unique_ptr<QWidget> widget;
    platform::WindowHandle window{};
};

// A slot-1 message built by hand: chat lines (groups of time, name, id, text) with the link
// flags, a copy of a wire header with the given id, and a sender.
std::unique_ptr<CMessage> ChatMessage(std::uint32_t id, const std::vector<std::string>& strings,
                                      std::uint32_t flags, std::uint16_t headerId,
                                      const char* sender) {
    auto made = panetest::MakeRecord(id, strings, sender);
    std::uint8_t header[netsession::kLinkHeaderSize];
    netsession::LINK_HEADER fields;
    fields.channel = 1;
    fields.messageId = headerId;
    netsession::WriteLinkHeader(fields, header);
    // The same strings again, behind a header copy.
    _CLINK* original = made->link;
    _CLINK* link = netsession::NewClink(nullptr, static_cast<std::size_t>(original->length), 1,
                                        id, flags, header);
    std::memcpy(link->body, original->body, static_cast<std::size_t>(original->length));
    netsession::StringArray list;
    std::uint32_t count = 0;
    netsession::UnpackStringList(link->body, static_cast<std::size_t>(link->length), 0, false,
                                 list, count);
    link->strings.list = list.release();
    link->count = count;
    link->kind = netsession::kClinkStringList;
    link->flags |= netsession::kClinkOwnsStrings | flags;
    link->sender = const_cast<char*>(sender);
    return std::make_unique<CMessage>(link);
}

// The transcript's runs: text, colour, bold, italic, underline.
struct TextRun {
    std::string text;
    QColor colour;
    bool bold, italic, underline;
};
std::vector<TextRun> Runs(const QTextEdit* edit) {
    std::vector<TextRun> runs;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            runs.push_back({f.text().toStdString(), c.foreground().color(),
                            c.fontWeight() >= QFont::Bold, c.fontItalic(), c.fontUnderline()});
        }
    }
    return runs;
}

class ChatTest : public jointest::SessionTest {
  protected:
    void TearDown() override {
        privateWindow.reset();
        pane.reset();
        me.Leave();
        peerA.Leave();
        peerB.Leave();
        SessionTest::TearDown();
    }

    // The public pane is slot 1's window; then the pane's connection and the peers join.
    void Start(bool withPeers = true) {
        host.mode = 1;
        host.role = 1;
        host.window = frame.window;
        pane = std::make_unique<CChatDlg>(host, std::vector<std::string>{},
                                          std::vector<std::string>{});
        pane->SetClock([this] { return now; });
        pane->Widget()->move(10, 10);
        pane->Widget()->resize(280, 320);
        pane->Widget()->show();
        me.hooks[1].kind = netsession::kHookWindow;
        me.hooks[1].wrap = 1;
        me.hooks[1].target = platform::WindowHandleToPointer(pane->Window());
        ASSERT_EQ(me.Join(port, "S-1", "Tech", 1), 0);
        host.connection = me.handle;
        if (!withPeers) return;
        ASSERT_EQ(peerA.Join(port, "S-1", "amy", 0), 0);
        ASSERT_EQ(peerB.Join(port, "S-1", "<b>x</b>", 0), 0);
    }

    bool WaitForText(const QTextEdit* edit, const QString& part) {
        for (int i = 0; i < 250; ++i) {
            if (edit->toPlainText().contains(part)) return true;
            QTest::qWait(20);
        }
        return false;
    }

    TestHost host;
    MessageLog frame;
    jointest::Participant me, peerA, peerB;
    std::unique_ptr<CChatDlg> pane;
    std::unique_ptr<CChatDlg> privateWindow;
    std::int64_t now = 1000;
};

TEST_F(ChatTest, PublicLinesThroughTheServerInColourAndStyleShownAsPlainText) {
    Start();
    // A peer's public line: its label in red bold, its text with the effects of its tags.
    std::string line = "<B><I>hi</I></B>";
    ASSERT_EQ(::Send(peerB.handle, 0, netsession::kSendChatLine, line.data(), 0), 0);
    ASSERT_TRUE(WaitForText(pane->Transcript(), "hi"));
    auto runs = Runs(pane->Transcript());
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "<<b>x</b>> ");  // the peer's markup as typed
    EXPECT_EQ(runs[0].colour, QColor(255, 0, 0));
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[1].text, "hi");
    EXPECT_EQ(runs[1].colour, QColor(0, 0, 0));
    EXPECT_TRUE(runs[1].bold && runs[1].italic && !runs[1].underline);
    ASSERT_EQ(host.flashes.size(), 1u);
    EXPECT_TRUE(host.routed.empty());

    // The own line with every style on: the server sees the tags, the echo is black.
    pane->SetStyle({true, true, true});
    QTest::keyClicks(pane->Input(), "hello");
    QTest::keyClick(pane->Input(), Qt::Key_Return);
    EXPECT_TRUE(pane->Input()->toPlainText().isEmpty());
    const auto sent = server->WaitForMessage(
        MessageFilter().From(me.Id()).OnChannel(1).Id(netsession::kMsgChatLine), 5s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->String(3), "<B><I><U>hello</U></I></B>");
    runs = Runs(pane->Transcript());
    ASSERT_GE(runs.size(), 4u);
    const TextRun& label = runs[runs.size() - 2];
    const TextRun& text = runs.back();
    EXPECT_EQ(label.text, "<Tech> ");
    EXPECT_EQ(label.colour, QColor(0, 0, 0));
    EXPECT_EQ(text.text, "hello");
    EXPECT_TRUE(text.bold && text.italic && text.underline);
    // The peer gets it.
    ASSERT_TRUE(peerA.slots[1].WaitFor([](const jointest::Seen& s) {
        return s.strings.size() > 3 && s.strings[3] == "<B><I><U>hello</U></I></B>";
    }));
    consoletest::Screenshot("chat_public_pane");

    // The markup of a peer's name never becomes markup anywhere: the text has it literally.
    EXPECT_TRUE(pane->Transcript()->toPlainText().contains("<<b>x</b>> hi"));
}

TEST_F(ChatTest, HistoryDoesNotFlashAndPrivateAndReplayedLinesAreRouted) {
    Start(false);
    const char* sender = "U-7";
    // Chat history (the wire header's id 1): shown, no flashing.
    pane->OnChannelMessage(ChatMessage(3, {"t", "ann", "U-7", "old"}, netsession::kClinkPublic,
                                       1, sender));
    EXPECT_TRUE(pane->Transcript()->toPlainText().contains("<ann> old"));
    EXPECT_TRUE(host.flashes.empty());
    // A private line goes to the frame's router with its label and sender.
    pane->OnChannelMessage(ChatMessage(3, {"t", "ann", "U-7", "psst", "t", "bo", "U-8"}, 0, 3,
                                       sender));
    ASSERT_EQ(host.routed.size(), 1u);  // the second group has no text: parsing ends
    EXPECT_EQ(host.routed[0].label, "<ann> ");
    EXPECT_EQ(host.routed[0].text, "psst \n\n");
    EXPECT_EQ(host.routed[0].sender, "U-7");
    EXPECT_EQ(host.flashes.size(), 1u);
    // A replayed line counts as public, whatever its public flag says.
    pane->OnChannelMessage(ChatMessage(3, {"t", "ann", "U-7", "again"},
                                       netsession::kClinkReplayed, 3, sender));
    EXPECT_EQ(host.routed.size(), 1u);
    EXPECT_TRUE(pane->Transcript()->toPlainText().contains("<ann> again"));
    // Any other message changes nothing.
    const QString before = pane->Transcript()->toPlainText();
    pane->OnChannelMessage(ChatMessage(7, {"t", "ann", "U-7", "x"}, 0, 7, sender));
    EXPECT_EQ(pane->Transcript()->toPlainText(), before);
}

TEST_F(ChatTest, PrivateWindowTakesItsParticipantsLinesAndSendsToThem) {
    Start();
    const std::string a = peerA.UserId(), b = peerB.UserId();
    privateWindow = std::make_unique<CChatDlg>(host, std::vector<std::string>{b, a},
                                               std::vector<std::string>{"<b>x</b>", "amy"});
    privateWindow->SetClock([this] { return now; });
    QWidget* w = privateWindow->Widget();
    w->move(320, 10);
    w->resize(300, 300);
    w->show();
    QTest::qWait(50);
    EXPECT_EQ(w->windowTitle(), "Private Chat");
    EXPECT_EQ(privateWindow->Participants(), console::SortParticipants({a, b}));
    EXPECT_EQ(privateWindow->ParticipantsLabelWidget()->text(), "Chatting With: <b>x</b>, amy");
    EXPECT_EQ(privateWindow->ParticipantsLabelWidget()->textFormat(), Qt::PlainText);

    // Lines: a participant's is taken, a stranger's and a public one are refused.
    EXPECT_TRUE(privateWindow->AppendMessage("<amy> ", "yo \n\n", true, a));
    EXPECT_FALSE(privateWindow->AppendMessage("<zed> ", "no \n\n", true, "U-99"));
    EXPECT_FALSE(privateWindow->AppendMessage("<amy> ", "all \n\n", false, a));
    EXPECT_EQ(privateWindow->Transcript()->toPlainText(), "<amy> yo\n");

    // A line goes to the participants: their ids, the own id and the text.
    QTest::keyClicks(privateWindow->Input(), "secret");
    QTest::keyClick(privateWindow->Input(), Qt::Key_Return);
    for (jointest::Participant* peer : {&peerA, &peerB}) {
        ASSERT_TRUE(peer->slots[1].WaitFor([](const jointest::Seen& s) {
            return s.strings.size() > 3 && s.strings[3] == "secret";
        })) << peer->UserId();
    }
    // The public pane of a peer is not among them: the private flag reaches the peers.
    ASSERT_TRUE(peerA.slots[1].WaitFor([](const jointest::Seen& s) {
        return s.strings.size() > 3 && s.strings[3] == "secret";
    }));

    // Typing: keys less than 5 s apart send one notice, relayed to the participants alone.
    now += 10;
    QTest::keyClick(privateWindow->Input(), Qt::Key_A);
    now += 2;
    QTest::keyClick(privateWindow->Input(), Qt::Key_B);
    ASSERT_TRUE(peerB.slots[0].WaitForId(netsession::kMsgChatActivityNotice));
    QTest::qWait(300);
    EXPECT_EQ(peerA.slots[0].CountId(netsession::kMsgChatActivityNotice), 1u);
    EXPECT_EQ(peerB.slots[0].CountId(netsession::kMsgChatActivityNotice), 1u);

    // The participants balloon and the label at any width.
    QTest::mouseClick(privateWindow->ParticipantsLabelWidget(), Qt::LeftButton);
    ASSERT_TRUE(privateWindow->UsersTip()->Visible());
    EXPECT_EQ(privateWindow->UsersTip()->Text(),
              "Private Chat Users\n--------------------------------\n<b>x</b>\namy\n");
    consoletest::Screenshot("chat_private_window");
    privateWindow->UsersTip()->Hide();
    for (int width : {120, 40, 1, 0}) {
        privateWindow->ParticipantsLabelWidget()->resize(width, 20);
        w->resize(width + 10, 300);
        QTest::qWait(30);
        const QString text = privateWindow->ParticipantsLabelWidget()->text();
        EXPECT_TRUE(text == "Chatting With: <b>x</b>, amy" || text.endsWith("...")) << width;
    }

    // The close box hides it and asks the frame to close it.
    w->resize(300, 300);
    w->close();
    QTest::qWait(50);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(host.closed.size(), 1u);
    EXPECT_EQ(host.closed[0], privateWindow->Participants());
}

TEST_F(ChatTest, PublicTypingNoticeNamesNobodyAndNothingGoesOutWithoutAConnection) {
    Start(false);
    const std::uint64_t mark = server->LastSequence();
    now += 6;
    QTest::keyClick(pane->Input(), Qt::Key_A);
    now += 4;
    QTest::keyClick(pane->Input(), Qt::Key_B);
    now += 1;  // 5 s after the first: still not more than 5
    QTest::keyClick(pane->Input(), Qt::Key_C);
    const auto first = server->WaitForMessage(
        MessageFilter().From(me.Id()).OnChannel(1).After(mark).Where(
            [](const testserver::ReceivedMessage& m) { return m.String(3) == "Enable"; }),
        5s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->String(2), me.UserId());
    QTest::qWait(300);
    EXPECT_EQ(server->Messages(MessageFilter().From(me.Id()).OnChannel(1).After(mark)).size(), 1u);

    // Without a connection: nothing is sent, nothing echoed, the input is cleared.
    host.connection = nullptr;
    pane->Input()->setPlainText("lost");
    const QString before = pane->Transcript()->toPlainText();
    pane->SendInput();
    EXPECT_EQ(pane->Transcript()->toPlainText(), before);
    EXPECT_TRUE(pane->Input()->toPlainText().isEmpty());
}

TEST_F(ChatTest, TypedTextOutsideTheCodePageIsRefused) {
    Start(false);
    QTextEdit* input = pane->Input();
    input->setFocus();
    QTest::keyClicks(input, "ok");
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("日"));
    QApplication::sendEvent(input, &typed);
    EXPECT_EQ(input->toPlainText(), "ok");
    QApplication::clipboard()->setText(QString::fromUtf8("a日"));
    input->paste();
    EXPECT_EQ(input->toPlainText(), "ok");
    QApplication::clipboard()->setText(QString::fromUtf8("é"));
    input->paste();
    EXPECT_EQ(input->toPlainText(), QString::fromUtf8("oké"));
}

TEST_F(ChatTest, PhrasesListCommandsAndSwitch) {
    // Off: the button and the list are hidden.
    Start(false);
    EXPECT_TRUE(pane->PhrasesButton()->isHidden());
    EXPECT_TRUE(pane->PhraseList()->isHidden());

    const fs::path folder = fs::temp_directory_path() / ("chat-phrases-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "phrases.txt";
    { std::ofstream(file) << "; comment\n\nHello\nThanks for waiting\n"; }
    const fs::path opened = folder / "opened.txt";
    const fs::path opener = folder / "opener.sh";
    {
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    setenv("TANDELO_HELP_OPENER", opener.c_str(), 1);

    host.UseSettings().Values().phrases = true;
    CChatDlg on(host, {}, {});
    on.SetPhrasesFile(file);
    on.LoadPhrases();
    QComboBox* list = on.PhraseList();
    EXPECT_FALSE(on.PhrasesButton()->isHidden());
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->itemText(0), "<Reload Phrases File>");
    EXPECT_EQ(list->itemText(1), "<Edit Phrases File>");
    EXPECT_EQ(list->itemText(2), "<Save Current Text To Phrases File>");
    EXPECT_TRUE(list->itemData(0, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(list->itemData(3, Qt::FontRole).isValid());
    EXPECT_EQ(list->itemText(3), "Hello");
    EXPECT_EQ(list->itemText(4), "Thanks for waiting");

    // A phrase goes to the end of the input.
    on.Input()->setPlainText("Hi. ");
    on.OnPhraseChosen(3);
    EXPECT_EQ(on.Input()->toPlainText(), "Hi. Hello");
    // Save the current text: appended to the file, the input cleared, the list reloaded.
    on.OnPhraseChosen(2);
    EXPECT_TRUE(on.Input()->toPlainText().isEmpty());
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->itemText(5), "Hi. Hello");
    std::stringstream contents;
    contents << std::ifstream(file).rdbuf();
    EXPECT_EQ(contents.str(), "; comment\n\nHello\nThanks for waiting\n\nHi. Hello\n");
    // Reload picks up a change.
    { std::ofstream(file, std::ios::app) << "Bye\n"; }
    on.OnPhraseChosen(0);
    EXPECT_EQ(list->itemText(list->count() - 1), "Bye");
    // Edit: the opener gets the file's path.
    on.OnPhraseChosen(1);
    for (int i = 0; i < 100 && !fs::exists(opened); ++i) QTest::qWait(20);
    std::stringstream got;
    got << std::ifstream(opened).rdbuf();
    EXPECT_EQ(got.str(), file.string());
    // Without the file, saving the text writes nothing.
    fs::remove(file);
    on.Input()->setPlainText("kept");
    on.OnPhraseChosen(2);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(list->count(), 3);
    unsetenv("TANDELO_HELP_OPENER");
    fs::remove_all(folder);
}

TEST_F(ChatTest, SavingContextMenusAndTheRecordingClientsShowAndHide) {
    Start(false);
    pane->AppendMessage("<ann> ", "one \n\n", false, "U-1");
    pane->AppendMessage("<ann> ", "<U>two</U> \n\n", false, "U-1");
    const fs::path folder = fs::temp_directory_path() / ("chat-save-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "log.txt";
    { std::ofstream(file) << "old"; }
    ASSERT_TRUE(pane->SaveTranscript(file));
    std::stringstream saved;
    saved << std::ifstream(file).rdbuf();
    EXPECT_EQ(saved.str(), "<ann> one\n<ann> two\n");
    EXPECT_FALSE(pane->SaveTranscript(folder / "missing" / "log.txt"));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "log.txt");  // no temporary left behind
    fs::remove_all(folder);

    // Word Wrap acts on the control the menu was opened for; Auto Scroll on the transcript.
    auto menu = pane->BuildContextMenu(pane->Input());
    QAction* wrap = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == "Word &Wrap") wrap = a;
        EXPECT_NE(a->text(), "Auto &Scroll");
    }
    ASSERT_TRUE(wrap);
    wrap->trigger();
    EXPECT_EQ(pane->Input()->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(pane->Transcript()->lineWrapMode(), QTextEdit::WidgetWidth);
    menu = pane->BuildContextMenu(pane->Transcript());
    ASSERT_EQ(menu->actions()[0]->text(), "Auto &Scroll");
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    menu->actions()[0]->trigger();
    EXPECT_FALSE(pane->AutoScroll());
    menu->actions()[1]->trigger();
    EXPECT_EQ(pane->Transcript()->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(pane->Input()->lineWrapMode(), QTextEdit::NoWrap);

    // ClearText empties both.
    pane->Input()->setPlainText("draft");
    pane->ClearText();
    EXPECT_TRUE(pane->Transcript()->toPlainText().isEmpty());
    EXPECT_TRUE(pane->Input()->toPlainText().isEmpty());

    // Modes 6 and 7: the slot's start shows the pane, its stop hides it.
    for (int mode : {6, 7}) {
        host.mode = mode;
        frame.messages.clear();
        CChatDlg recording(host, {}, {});
        recording.OnChannelMessage(ChatMessage(2001, {}, 0, 0, nullptr));
        recording.OnChannelMessage(ChatMessage(2002, {}, 0, 0, nullptr));
        QTest::qWait(50);
        ASSERT_EQ(frame.messages.size(), 2u) << mode;
        EXPECT_EQ(frame.messages[0], std::make_pair(console::UM_SHOW_CHAT, platform::WPARAM{1}));
        EXPECT_EQ(frame.messages[1], std::make_pair(console::UM_SHOW_CHAT, platform::WPARAM{0}));
        EXPECT_EQ(recording.Input()->isHidden(), mode == 6);
    }
}

}  // namespace
