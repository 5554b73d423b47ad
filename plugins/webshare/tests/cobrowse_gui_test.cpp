// Co-browsing on Qt WebEngine under Xvfb, with pages from two local HTTP servers (two
// origins): a host's and an attendee's controller, each with its co-browse window, joined
// directly; and the plug-in library itself, loaded as netsession loads it.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console/shell/tests/screenshot.h"
#include "platform/qt/gui_executor.h"
#include "plugins/common/plugin_api.h"
#include "plugins/webshare/add_favorite_dlg.h"
#include "plugins/webshare/cobrowse_window.h"
#include "plugins/webshare/remote_browse.h"
#include "plugins/webshare/webshare_ctrl.h"
#include "tests/support/http_responder.h"

// The browser's library trips ASan's new/delete check inside its own teardown and leaves
// leaks LSan cannot name; this program (never the product) turns both checks off.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {

using namespace webshare;
using testsupport::HttpRequest;
using testsupport::HttpResponder;
using testsupport::HttpResponse;

const bool kCoBrowseEnvironment = [] {
    setenv("TANDELO_TEST_SCREEN", "1280x1024x24", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    return true;
}();

bool WaitUntil(const std::function<bool()>& condition, int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QTest::qWait(20);
    }
    return true;
}

HttpResponse Html(std::string body) {
    HttpResponse r = HttpResponse::Text(200, std::move(body));
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    return r;
}

const char* kTall = "<div style='height:3000px;width:3000px'>tall</div>";

// The pages of origin A; `other` is origin B's base address.
HttpResponse PageA(const HttpRequest& request, const std::string& other) {
    const std::string& t = request.target;
    if (t.find("Webshare") != std::string::npos)
        return Html("<html><head><title>Start</title></head><body>start page</body></html>");
    if (t == "/plain")
        return Html(std::string("<html><head><title>Plain page</title></head><body style='margin:0'>"
                                "<input id='name' style='position:absolute;left:10px;top:10px;width:200px'>"
                                "<input id='pw' type='password' style='position:absolute;left:10px;top:50px'>"
                                "<textarea id='notes' style='position:absolute;left:10px;top:90px'></textarea>"
                                "<select id='one' style='position:absolute;left:300px;top:10px'>"
                                "<option>a</option><option>b</option><option>c</option></select>"
                                "<select id='many' multiple style='position:absolute;left:300px;top:60px'>"
                                "<option>0</option><option>1</option><option>2</option><option>3</option></select>"
                                "<script>console.log('") + "forged {\"kind\":\"click\",\"doc\":0,\"element\":1}');"
                                "window.postMessage({tandeloCoBrowse:true,kind:'cmd',token:'x',command:{op:'go',url:'http://evil/'}},'*');"
                                "</script>" + kTall + "</body></html>");
    if (t == "/framed")
        return Html("<html><head><title>Framed</title></head><body style='margin:0'>"
                    "<iframe name='inner' src='" + other + "/inner' "
                    "style='position:absolute;left:0;top:0;width:600px;height:400px;border:0'></iframe>"
                    "</body></html>");
    if (t == "/frameset")
        return Html("<html><head><title>Set</title></head><frameset cols='50%,50%'>"
                    "<frame name='left' src='/left'><frame name='right' src='" + other + "/inner'>"
                    "</frameset></html>");
    if (t == "/left")
        return Html("<html><body><a id='go' target='right' href='" + other + "/inner2'>to right</a>"
                    "<iframe name='nested' src='/leaf'></iframe></body></html>");
    if (t == "/leaf") return Html("<html><body>leaf</body></html>");
    // A frame the page's own script adds after the load.
    if (t == "/late")
        return Html("<html><head><title>Late</title></head><body style='margin:0'>late frame below"
                    "<script>setTimeout(() => { const f = document.createElement('iframe');"
                    " f.name = 'late'; f.src = '" + other + "/watched';"
                    " f.style = 'position:absolute;left:0;top:0;width:600px;height:400px;border:0';"
                    " document.body.appendChild(f); }, 1500);</script></body></html>");
    // A frame that the page's script keeps sending to a new address, and a page that is slow
    // to come: while it is on its way, the outgoing page goes on changing.
    if (t == "/rotating")
        return Html("<html><head><title>Rotating</title></head><body style='margin:0'>"
                    "<iframe name='ad' src='" + other + "/inner?n=0'></iframe>"
                    "<script>let n = 0; setInterval(() => {"
                    " document.querySelector('iframe').src = '" + other + "/inner?n=' + (++n); }, 400);"
                    "</script></body></html>");
    if (t == "/nothing") return HttpResponse::Text(204, "");
    if (t == "/slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return Html("<html><head><title>Slow</title></head><body>slow page</body></html>");
    }
    // A hostile top document: it collects every token that passes through its window and
    // posts commands with them to its cross-origin frame.
    if (t == "/hostile")
        return Html("<html><head><title>Hostile</title></head><body style='margin:0'>"
                    "<iframe name='victim' src='" + other + "/watched' "
                    "style='position:absolute;left:0;top:0;width:600px;height:400px;border:0'></iframe>"
                    "<script>const seen = new Set();"
                    "addEventListener('message', (e) => { const d = e.data;"
                    " if (d && typeof d === 'object') for (const k in d)"
                    "  if (typeof d[k] === 'string' && d[k].length >= 8) seen.add(d[k]); });"
                    "setInterval(() => { for (const t of seen) for (let i = 0; i < frames.length; ++i) {"
                    " for (let el = 0; el < 10; ++el) frames[i].postMessage({tandeloCoBrowse: true,"
                    "  kind: 'cmd', token: t, command: {op: 'value', element: el, text: 'pwned-by-top'}}, '*');"
                    " frames[i].postMessage({tandeloCoBrowse: true, kind: 'cmd', token: t,"
                    "  command: {op: 'click', element: 5}}, '*'); } }, 200);"
                    "</script></body></html>");
    return HttpResponse::Text(404, "no");
}

HttpResponse PageB(const HttpRequest& request) {
    if (request.target == "/inner" || request.target.rfind("/inner?", 0) == 0)
        return Html(std::string("<html><body style='margin:0'>"
                                "<a id='next' href='/inner2' style='position:absolute;left:10px;top:10px'>next page</a>"
                                "<input id='field' style='position:absolute;left:10px;top:40px'>") +
                    kTall + "</body></html>");
    if (request.target == "/inner2")
        return Html("<html><body>second inner page</body></html>");
    // A frame that reports its field (and its window's place on the screen, which tells the
    // host's from the attendee's) to "/report", and whose own script forges the co-browse
    // script's messages with every token it sees, and its console lines.
    if (request.target == "/watched")
        return Html("<html><head><title>watched</title></head><body style='margin:0'>"
                    "<a id='away' href='/pwned' style='position:absolute;left:10px;top:10px'>away</a>"
                    "<input id='field' style='position:absolute;left:10px;top:40px'>"
                    "<script>const field = document.getElementById('field');"
                    "setInterval(() => fetch('/report?x=' + screenX + '&field=' +"
                    " encodeURIComponent(field.value)), 300);"
                    "const stolen = new Set();"
                    "addEventListener('message', (e) => { const d = e.data;"
                    " if (d && typeof d === 'object') for (const k in d)"
                    "  if (typeof d[k] === 'string' && d[k].length >= 8) stolen.add(d[k]); });"
                    "setInterval(() => {"
                    " console.log('forged {\\\"kind\\\":\\\"click\\\",\\\"doc\\\":0,\\\"element\\\":4}');"
                    " for (const t of stolen) {"
                    "  top.postMessage({tandeloCoBrowse: true, kind: 'ev', token: t, ev: 'key',"
                    "   element: 4, tag: 'INPUT', value: 'forged-by-frame'}, '*');"
                    "  top.postMessage({tandeloCoBrowse: true, kind: 'ev', token: t, ev: 'click',"
                    "   element: 3}, '*');"
                    "  top.postMessage({tandeloCoBrowse: true, kind: 'doc', token: t,"
                    "   href: 'http://127.0.0.1:1/evil', name: 'x', title: 'evil', top: 5, left: 5}, '*');"
                    " } }, 200);"
                    "</script></body></html>");
    return HttpResponse::Text(404, "no");
}

struct Servers {
    // The targets origin B was asked for.
    std::vector<std::string> Requested() {
        std::lock_guard lock(mutex);
        return requested;
    }
    bool WasRequested(const std::string& part) {
        for (const std::string& t : Requested())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }

    std::mutex mutex;
    std::vector<std::string> requested;
    HttpResponder b{[this](const HttpRequest& r) {
        {
            std::lock_guard lock(mutex);
            requested.push_back(r.target);
        }
        if (r.target.rfind("/report?", 0) == 0) return HttpResponse::Text(204, "");
        return PageB(r);
    }};
    HttpResponder a{[this](const HttpRequest& r) { return PageA(r, b.Url("")); }};
    std::string Base() const { return a.Url("/dovx$/applets/"); }
};

// One side: its controller and window; what it sends is handed to the other side.
struct Side {
    Side(bool host, const std::string& base)
        : controller(host, base,
                     {[this](Bytes m) {
                          sent.push_back(m);
                          if (peer != nullptr) {
                              QPointer<CoBrowseWindow> guard = peer->window.get();
                              Side* target = peer;
                              QTimer::singleShot(0, [guard, target, m] {
                                  if (guard) target->controller.OnPeerMessage(m);
                              });
                          }
                      },
                      [this] { ++stops; }, {}, {}}) {
        window = std::make_unique<CoBrowseWindow>(controller, [this](const std::string& a) { opened.push_back(a); });
        if (!host) window->move(640, 0);  // side by side on the screen
        window->show();
        controller.LaunchBrowser(window.get());
    }
    ~Side() {
        controller.SetLeaving();
        controller.DetachBrowser();
        window->CloseForStop();
    }
    std::vector<std::int32_t> Types() const {
        std::vector<std::int32_t> types;
        for (const Bytes& m : sent) types.push_back(ReadBrowseMsg(m)->type);
        return types;
    }
    int Count(std::int32_t type) const {
        int n = 0;
        for (const auto t : Types()) n += t == type;
        return n;
    }
    std::string Url() const { return window->View()->page()->url().toString().toStdString(); }
    // What a failed wait prints of this side: its page and the documents its controller lists.
    std::string Describe() const {
        std::string text = (controller.IsHost() ? "host " : "attendee ") + Url() + " documents [";
        for (const PageDocument& d : controller.Documents())
            text += " " + d.address + " '" + d.name + "'";
        return text + " ]";
    }
    // A value of the top document, read in the page's own world.
    QVariant Eval(const QString& script) {
        QVariant result;
        bool done = false;
        window->View()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; }, 10000);
        return result;
    }
    void Focus(const QString& id) {
        Eval("document.getElementById('" + id + "').focus(); true");
        window->activateWindow();
        window->View()->setFocus();
        QTest::qWait(100);
    }
    QWidget* Input() const { return window->View()->focusProxy(); }

    CRemoteBrowseDlg controller;
    std::unique_ptr<CoBrowseWindow> window;
    Side* peer = nullptr;
    std::vector<Bytes> sent;
    std::vector<std::string> opened;
    int stops = 0;
};

bool HasText(const std::vector<Bytes>& messages, const std::string& text) {
    for (const Bytes& m : messages)
        if (std::search(m.begin(), m.end(), text.begin(), text.end()) != m.end()) return true;
    return false;
}

TEST(CoBrowseWindows, TheAttendeeFollowsTheHostsNavigationTextSelectionsAndScrolling) {
    Servers servers;
    Side host(true, servers.Base());
    Side attendee(false, servers.Base());
    host.peer = &attendee;
    attendee.peer = &host;
    ASSERT_TRUE(WaitUntil([&] { return attendee.Count(BM_RESYNC) == 1; }));
    EXPECT_EQ(host.Url(), servers.Base() + "WebshareHost.asp");
    ASSERT_TRUE(WaitUntil([&] { return attendee.Url() == servers.Base() + "WebshareClient.asp"; }));

    // The host types an address without a scheme.
    host.window->AddressEdit()->setText(QString::fromStdString(servers.a.Url("/plain").substr(7)));
    QTest::keyClick(host.window->AddressEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return attendee.Url() == servers.a.Url("/plain"); }));
    EXPECT_TRUE(attendee.controller.Ready());
    ASSERT_TRUE(WaitUntil([&] {
        return host.controller.Documents().size() == 1 && attendee.controller.Documents().size() == 1 &&
               attendee.controller.Documents()[0].address == servers.a.Url("/plain");
    }));
    EXPECT_EQ(host.controller.Title(), "Plain page");
    consoletest::Screenshot("cobrowse_host_and_attendee");

    // Typing into an input and a text area.
    host.Focus("name");
    QTest::keyClicks(host.Input(), "hello");
    ASSERT_TRUE(WaitUntil([&] {
        return attendee.Eval("document.getElementById('name').value").toString() == "hello";
    }));
    host.Focus("notes");
    QTest::keyClicks(host.Input(), "note");
    ASSERT_TRUE(WaitUntil([&] {
        return attendee.Eval("document.getElementById('notes').value").toString() == "note";
    }));
    EXPECT_GE(host.Count(BM_TEXTAREA), 1);
    // A password never goes out.
    host.Focus("pw");
    QTest::keyClicks(host.Input(), "Sesame42");
    QTest::qWait(800);
    EXPECT_FALSE(HasText(host.sent, "Sesame"));
    EXPECT_EQ(attendee.Eval("document.getElementById('pw').value").toString(), "");

    // A choice in a single-selection list by type-ahead: the selection goes, no click.
    const int clicks = host.Count(BM_CLICK);
    host.Focus("one");
    QTest::keyClick(host.Input(), Qt::Key_C);
    ASSERT_TRUE(WaitUntil([&] { return host.Count(BM_SELECT) >= 1; }, 10000));
    ASSERT_TRUE(WaitUntil([&] {
        return attendee.Eval("document.getElementById('one').selectedIndex").toInt() == 2;
    }));
    EXPECT_EQ(host.Count(BM_CLICK), clicks);
    // Options 1 and 3 of a multi-selection list, chosen with the mouse.
    const QVariantList first = host.Eval("(() => { const r = document.getElementById('many')"
                                         ".options[1].getBoundingClientRect();"
                                         " return [r.left + 5, r.top + r.height / 2]; })()")
                                   .toList();
    const QVariantList third = host.Eval("(() => { const r = document.getElementById('many')"
                                         ".options[3].getBoundingClientRect();"
                                         " return [r.left + 5, r.top + r.height / 2]; })()")
                                   .toList();
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(third.size(), 2);
    QTest::mouseClick(host.Input(), Qt::LeftButton, {},
                      QPoint(first[0].toInt(), first[1].toInt()));
    QTest::mouseClick(host.Input(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(third[0].toInt(), third[1].toInt()));
    ASSERT_TRUE(WaitUntil([&] {
        return attendee.Eval("Array.from(document.getElementById('many').selectedOptions)"
                             ".map(o => o.index).join(',')")
                   .toString() == "1,3";
    }));

    // Scrolling the top document.
    host.Eval("window.scrollTo(40, 700); true");
    ASSERT_TRUE(WaitUntil([&] {
        return attendee.Eval("document.scrollingElement.scrollTop").toInt() == 700 &&
               attendee.Eval("document.scrollingElement.scrollLeft").toInt() == 40;
    }, 10000));

    // The page's own forged console line and command post changed nothing on the attendee.
    EXPECT_EQ(attendee.Url(), servers.a.Url("/plain"));

    // A resize of the host's window.
    host.window->resize(600, 520);
    ASSERT_TRUE(WaitUntil([&] { return attendee.window->size() == QSize(600, 520); }, 3000));
}

TEST(CoBrowseWindows, FramesAreNumberedAcrossOriginsAndAClickInACrossOriginFrameFollows) {
    Servers servers;
    Side host(true, servers.Base());
    Side attendee(false, servers.Base());
    host.peer = &attendee;
    attendee.peer = &host;
    ASSERT_TRUE(WaitUntil([&] { return attendee.Count(BM_RESYNC) == 1; }));

    // A frameset: two frames, the first with an iframe of its own: depth first, top not counted.
    host.window->Navigate(servers.a.Url("/frameset"), {});
    ASSERT_TRUE(WaitUntil([&] { return host.controller.Documents().size() == 2; })) << host.Describe();
    EXPECT_EQ(host.controller.Documents()[0].address, servers.a.Url("/leaf"));
    EXPECT_EQ(host.controller.Documents()[0].name, "nested");
    EXPECT_EQ(host.controller.Documents()[1].address, servers.b.Url("/inner"));
    EXPECT_EQ(host.controller.Documents()[1].name, "right");
    ASSERT_TRUE(WaitUntil([&] { return attendee.controller.Documents().size() == 2; }))
        << host.Describe() << "\n" << attendee.Describe();

    // A page with a cross-origin iframe: the iframe is the one document.
    host.window->Navigate(servers.a.Url("/framed"), {});
    ASSERT_TRUE(WaitUntil([&] {
        return host.controller.Documents().size() == 1 &&
               host.controller.Documents()[0].address == servers.b.Url("/inner") &&
               attendee.controller.Documents().size() == 1 &&
               attendee.controller.Documents()[0].address == servers.b.Url("/inner");
    })) << host.Describe() << "\n" << attendee.Describe();
    // Typing into the cross-origin frame's field. On a loaded machine the frame can be listed
    // before it takes clicks, so the click and the keys are tried again while nothing went out.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        QTest::mouseClick(host.Input(), Qt::LeftButton, {}, QPoint(60, 50));
        QTest::keyClicks(host.Input(), "abc");
        typed = WaitUntil([&] { return HasText(host.sent, "abc"); }, 5000);
    }
    ASSERT_TRUE(typed);
    EXPECT_GE(host.Count(BM_TEXT), 1);
    // Its link, clicked by the host, moves the attendee's frame too.
    QTest::mouseClick(host.Input(), Qt::LeftButton, {}, QPoint(30, 16));
    ASSERT_TRUE(WaitUntil([&] {
        return attendee.controller.Documents().size() == 1 &&
               attendee.controller.Documents()[0].address == servers.b.Url("/inner2");
    }));
    consoletest::Screenshot("cobrowse_cross_origin_frame");
}

// A message for a page of another shape makes the attendee load the host's frames one by one;
// the last of them is the address its frame already shows, and the replay still ends with the
// documents listed, so the next messages match.
TEST(CoBrowseWindows, TheAttendeesFrameReplayEndsWithItsDocumentsListed) {
    Servers servers;
    Side host(true, servers.Base());
    Side attendee(false, servers.Base());
    host.peer = &attendee;
    attendee.peer = &host;
    ASSERT_TRUE(WaitUntil([&] { return attendee.Count(BM_RESYNC) == 1; }));
    host.window->Navigate(servers.a.Url("/framed"), {});
    const auto bothOnInner = [&] {
        return host.controller.Documents().size() == 1 &&
               host.controller.Documents()[0].address == servers.b.Url("/inner") &&
               attendee.controller.Documents().size() == 1 &&
               attendee.controller.Documents()[0].address == servers.b.Url("/inner");
    };
    // (On a loaded machine the attendee may have replayed the frames once already.)
    const auto settled = [&] {
        return !attendee.controller.Collecting() && !attendee.controller.Synced() && bothOnInner();
    };
    ASSERT_TRUE(WaitUntil(settled)) << host.Describe() << "\n" << attendee.Describe();

    attendee.controller.OnPeerMessage(BuildScrollMsg({servers.b.Url("/inner"), "inner", 1, 2}, 5, 5));
    ASSERT_TRUE(attendee.controller.Collecting());
    ASSERT_GE(attendee.Count(BM_FRAMES_REQUEST), 1);
    ASSERT_TRUE(WaitUntil(settled)) << attendee.Describe();
    // A scroll of the host's frame now reaches the attendee's frame. (A message of the host's
    // that met the attendee between two steps of the replay asks again: tried a few times.)
    bool scrolled = false;
    for (int attempt = 0; attempt < 4 && !scrolled; ++attempt) {
        attendee.controller.OnPeerMessage(BuildScrollMsg({servers.b.Url("/inner"), "inner", 0, 1}, 300, 0));
        scrolled = WaitUntil([&] {
            return !attendee.controller.Documents().empty() &&
                   attendee.controller.Documents()[0].scrollTop == 300;
        }, 5000);
    }
    EXPECT_TRUE(scrolled) << attendee.Describe();
}

// While a slow page is on its way, what the outgoing page still reports of its changing frame
// is not taken for the new page: the load stays under way until the new page is in. A load
// that brings no new document leaves the page shown reporting.
TEST(CoBrowseWindows, TheOutgoingPageIsNotTakenForTheOneOnItsWay) {
    Servers servers;
    Side host(true, servers.Base());
    const auto frameMoves = [&] {
        const std::string from = host.controller.Documents().at(0).address;
        return WaitUntil([&] {
            return host.controller.Documents().size() == 1 && host.controller.Documents()[0].address != from;
        });
    };
    host.window->Navigate(servers.a.Url("/rotating"), {});
    ASSERT_TRUE(WaitUntil([&] {
        return host.controller.Documents().size() == 1 &&
               host.controller.Documents()[0].address.rfind(servers.b.Url("/inner?n="), 0) == 0;
    })) << host.Describe();
    ASSERT_TRUE(frameMoves()) << host.Describe();

    const auto asked = [&](const std::string& target) {
        return WaitUntil([&] {
            for (const HttpRequest& r : servers.a.Requests())
                if (r.target == target) return true;
            return false;
        }, 10000);
    };
    host.window->Navigate(servers.a.Url("/nothing"), {});
    ASSERT_TRUE(asked("/nothing"));
    ASSERT_TRUE(WaitUntil([&] { return !host.window->View()->page()->isLoading(); }, 10000));
    ASSERT_TRUE(frameMoves()) << host.Describe();

    host.window->Navigate(servers.a.Url("/slow"), {});
    const std::vector<PageDocument> before = host.controller.Documents();
    ASSERT_EQ(before.size(), 1u);
    std::string changedTo;
    ASSERT_TRUE(WaitUntil([&] {
        const auto& now = host.controller.Documents();
        const bool slowIn = now.size() == 1 && now[0].address == servers.a.Url("/slow");
        if (!slowIn && changedTo.empty() &&
            (now.size() != 1 || now[0].address != before[0].address))
            changedTo = host.Describe();
        return slowIn;
    })) << host.Describe();
    EXPECT_EQ(changedTo, "");
    EXPECT_FALSE(host.controller.Busy());
    EXPECT_EQ(host.controller.Title(), "Slow");
}

// An iframe the page's script adds after the load is numbered and followed: the host types
// into it and the attendee's frame holds the text.
TEST(CoBrowseWindows, AnIframeAddedByScriptIsFollowed) {
    Servers servers;
    Side host(true, servers.Base());
    Side attendee(false, servers.Base());
    host.peer = &attendee;
    attendee.peer = &host;
    ASSERT_TRUE(WaitUntil([&] { return attendee.Count(BM_RESYNC) == 1; }));
    host.window->Navigate(servers.a.Url("/late"), {});
    ASSERT_TRUE(WaitUntil([&] {
        return host.controller.Documents().size() == 1 &&
               host.controller.Documents()[0].address == servers.a.Url("/late");
    }));
    // The frame arrives: it becomes the one document on both sides.
    ASSERT_TRUE(WaitUntil([&] {
        return host.controller.Documents().size() == 1 &&
               host.controller.Documents()[0].address == servers.b.Url("/watched") &&
               host.controller.Documents()[0].name == "late" &&
               attendee.controller.Documents().size() == 1 &&
               attendee.controller.Documents()[0].address == servers.b.Url("/watched");
    }));
    QTest::mouseClick(host.Input(), Qt::LeftButton, {}, QPoint(60, 50));
    QTest::keyClicks(host.Input(), "late text");
    ASSERT_TRUE(WaitUntil([&] { return servers.WasRequested("x=640&field=late%20text"); }, 10000));
    // The attendee's frame reports its field on its own timer, after the text has crossed.
    EXPECT_TRUE(WaitUntil([&] { return servers.WasRequested("x=0&field=late%20text"); }, 10000));
}

// Hostile pages: the top document's own script collects the tokens that pass through its
// window and posts commands with them to its cross-origin frame; the frame's own script
// forges the co-browse script's reports with the tokens it sees, and its console lines.
// Nothing of it goes out, and nothing is applied on either side.
TEST(CoBrowseWindows, HostilePageScriptsReachNeitherTheWireNorTheOtherFrames) {
    Servers servers;
    Side host(true, servers.Base());
    Side attendee(false, servers.Base());
    host.peer = &attendee;
    attendee.peer = &host;
    ASSERT_TRUE(WaitUntil([&] { return attendee.Count(BM_RESYNC) == 1; }));
    host.window->Navigate(servers.a.Url("/hostile"), {});
    ASSERT_TRUE(WaitUntil([&] {
        return host.controller.Documents().size() == 1 &&
               host.controller.Documents()[0].address == servers.b.Url("/watched") &&
               attendee.controller.Documents().size() == 1 &&
               attendee.controller.Documents()[0].address == servers.b.Url("/watched");
    }));
    const std::size_t before = host.sent.size();
    QTest::qWait(3000);
    // The real frame may hook up again while it settles (a busy machine loads it late), and
    // each hookup reports its scroll position, at the top, on the next tick: that one is the
    // page's own. A forged report would name another address or another place.
    std::vector<std::int32_t> after;
    for (std::size_t i = before; i < host.sent.size(); ++i) {
        const std::optional<SBrowseMsg> m = ReadBrowseMsg(host.sent[i]);
        ASSERT_TRUE(m.has_value());
        const bool ownScroll = m->type == BM_SCROLL && m->value1 == 0 && m->value2 == 0 &&
                               m->stringA == servers.b.Url("/watched");
        if (!ownScroll) after.push_back(m->type);
    }
    EXPECT_TRUE(after.empty()) << "the host sent " << after.size() << " messages, the first of type "
                               << after.front();
    EXPECT_FALSE(HasText(host.sent, "forged"));
    EXPECT_FALSE(HasText(host.sent, "evil"));
    EXPECT_FALSE(servers.WasRequested("pwned"));
    const std::vector<std::string> requested = servers.Requested();
    EXPECT_NE(std::find(requested.begin(), requested.end(), "/report?x=640&field="), requested.end());
    EXPECT_EQ(host.controller.Documents()[0].address, servers.b.Url("/watched"));
    EXPECT_EQ(attendee.controller.Documents()[0].address, servers.b.Url("/watched"));
    EXPECT_EQ(attendee.Url(), servers.a.Url("/hostile"));

    // The host's own typing in the frame still goes across.
    QTest::mouseClick(host.Input(), Qt::LeftButton, {}, QPoint(60, 50));
    QTest::keyClicks(host.Input(), "mine");
    ASSERT_TRUE(WaitUntil([&] { return servers.WasRequested("x=640&field=mine"); }, 10000));
}

TEST(CoBrowseWindows, ClosingTheHostsWindowAsksAndYesKeepsTheClientOpen) {
    Servers servers;
    Side host(true, servers.Base());
    Side attendee(false, servers.Base());
    host.peer = &attendee;
    attendee.peer = &host;
    ASSERT_TRUE(WaitUntil([&] { return attendee.Count(BM_RESYNC) == 1; }));
    host.window->Navigate(servers.a.Url("/plain"), {});
    ASSERT_TRUE(WaitUntil([&] { return attendee.Url() == servers.a.Url("/plain"); }));

    bool sawQuestion = false;
    QTimer::singleShot(500, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        sawQuestion = box->windowTitle() == "Client Shutdown Status" &&
                      box->text() == "Do you want the client's Co-browse Window to stay open?";
        consoletest::Screenshot("cobrowse_keep_open_question");
        box->button(QMessageBox::Yes)->click();
    });
    host.window->close();
    EXPECT_TRUE(sawQuestion);
    EXPECT_EQ(host.stops, 1);
    ASSERT_TRUE(WaitUntil([&] { return attendee.controller.KeepWindow(); }, 5000));
    attendee.controller.OnPluginStopping();
    EXPECT_EQ(attendee.opened, (std::vector<std::string>{servers.a.Url("/plain")}));
}

TEST(CoBrowseWindows, TheFavoriteDialogShowsItsThreeFields) {
    CAddFavoriteDlg dialog({"Mervik Support", "Plain page", "http://127.0.0.1/plain"}, nullptr);
    dialog.show();
    consoletest::Settle();
    EXPECT_EQ(dialog.windowTitle(), "Add New Favorite");
    EXPECT_EQ(dialog.FolderEdit()->text(), "Mervik Support");
    // Text outside Windows-1252 is refused as it is typed.
    dialog.TitleEdit()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xe4\xb8\xad"));
    QApplication::sendEvent(dialog.TitleEdit(), &press);
    EXPECT_EQ(dialog.TitleEdit()->text(), "Plain page");
    consoletest::Screenshot("cobrowse_add_favorite");
    dialog.reject();
}

// The plug-in as netsession drives it: Init with a base address freed at once, Start on a
// thread of its own, the resync pulled through SendMsg's size query, Stop, and the console's
// notice once.
TEST(WebsharePlugin, RunsItsWindowOnTheGuiThreadAndLeavesNothingBehind) {
    Servers servers;
    void* library = dlopen(TANDELO_WEBSHARE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto init = reinterpret_cast<plugin::InitFn>(dlsym(library, "Init"));
    const auto start = reinterpret_cast<plugin::StartFn>(dlsym(library, "Start"));
    const auto stop = reinterpret_cast<plugin::StopFn>(dlsym(library, "Stop"));
    const auto sendMsg = reinterpret_cast<plugin::SendMsgFn>(dlsym(library, "SendMsg"));
    const auto receive = reinterpret_cast<plugin::ReceiveMsgFn>(dlsym(library, "ReceiveMsg"));
    const auto getData = reinterpret_cast<plugin::GetDataFn>(dlsym(library, "GetData"));
    const auto rni = reinterpret_cast<plugin::RniVersionFn>(dlsym(library, "RNIGetCompatibleVersion"));
    ASSERT_TRUE(init && start && stop && sendMsg && receive && getData && rni);
    EXPECT_EQ(rni(), 0x20000);
    std::int32_t flag = 0;
    char small[8];
    EXPECT_EQ(sendMsg(small, sizeof small, &flag), 0);  // before Init

    const std::string base = servers.Base();
    char* copy = strdup(base.c_str());
    init(0, 0, 0, reinterpret_cast<std::intptr_t>(copy));
    std::memset(copy, 'x', base.size());
    free(copy);  // the caller's buffer goes at once
    init(1, 0, 0, 0);  // a second Init changes nothing

    int notices = 0;
    const platform::WindowHandle notice = platform::CreateMessageWindow(
        [&](platform::WindowHandle, std::uint32_t message, platform::WPARAM, platform::LPARAM) {
            if (message == UM_COBROWSING_STOPPED) ++notices;
            return platform::LRESULT{0};
        },
        platform::qt::GuiExecutor());
    std::atomic<bool> returned{false};
    std::thread starter([&] {
        start();
        returned = true;
    });
    std::atomic<void*> answered{reinterpret_cast<void*>(1)};
    std::thread getter([&] { answered = getData(platform::WindowHandleToPointer(notice)); });
    ASSERT_TRUE(WaitUntil([&] { return answered.load() == nullptr; }, 10000));
    getter.join();

    // The attendee's start page completes before any ready message: a resync, pulled as
    // netsession pulls it.
    std::atomic<std::int32_t> needed{-1};
    std::vector<char> buffer;
    std::thread puller([&] {
        std::int32_t f = 0;
        needed = sendMsg(small, sizeof small, &f);
        buffer.resize(static_cast<std::size_t>(std::max(needed.load(), 0)));
        f = 0;
        needed = sendMsg(buffer.data(), static_cast<std::int32_t>(buffer.size()), &f);
    });
    ASSERT_TRUE(WaitUntil([&] { return buffer.size() == 47 && needed.load() == 47; }));
    puller.join();
    const auto resync = ReadBrowseMsg(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()));
    ASSERT_TRUE(resync);
    EXPECT_EQ(resync->type, BM_RESYNC);

    // Its window shows the attendee's start page under the copied base address.
    QWebEngineView* view = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = w->findChild<QWebEngineView*>(); v != nullptr && w->isVisible()) view = v;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->page()->url().toString().toStdString(), base + "WebshareClient.asp");
    receive(nullptr, "x", 0);  // nothing

    stop();
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    starter.join();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(w->findChild<QWebEngineView*>(), nullptr);
    consoletest::Settle();
    EXPECT_EQ(notices, 1);
    platform::DestroyWindow(notice);
}

}  // namespace
