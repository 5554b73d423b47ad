// The co-browse controller's receiver, in both roles, over a recording browser: the input is
// a series of messages, each a two-byte little-endian length and that many bytes. Whatever
// arrives, every command the browser gets names a hooked document, and every navigation a web
// address.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugins/webshare/remote_browse.h"
#include "plugins/webshare/tests/fake_browser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace webshare;
    testing::FakeBrowser hostView, attendeeView;
    CRemoteBrowseDlg host(true, "http://h/dovx$/applets/", {[](Bytes) {}, [] {}, {}, [] { return 0; }});
    CRemoteBrowseDlg attendee(false, "http://h/dovx$/applets/",
                              {[](Bytes) {}, [] {}, [](const FavoriteFields&) {}, [] { return 0; }});
    host.LaunchBrowser(&hostView);
    attendee.LaunchBrowser(&attendeeView);
    const std::vector<PageDocument> documents = {{"http://a/f1", "left", 0, 0},
                                                 {"http://b/f2", "right", 0, 0}};
    host.OnHookup(documents, {{"http://a/", ""}}, "t");
    attendee.OnHookup(documents, {{"http://a/", ""}}, "t");
    attendee.OnPeerMessage(BuildBareMsg(BM_READY));

    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const std::size_t want = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        const std::size_t length = std::min(want, size - pos);
        const std::span<const std::uint8_t> message(data + pos, length);
        host.OnPeerMessage(message);
        attendee.OnPeerMessage(message);
        attendee.OnHookup(documents, {}, "t");
        pos += length;
    }
    for (const auto& action : attendeeView.actions)
        if (action.document < 0 || action.document >= 2) std::abort();
    for (std::size_t i = 1; i < attendeeView.navigations.size(); ++i)
        if (!IsWebAddress(attendeeView.navigations[i].address)) std::abort();
    return 0;
}
