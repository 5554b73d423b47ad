// The viewer's reply checks and routing over a recording view: the input is a series of
// steps, each a control byte and, for replies, a length byte and that many bytes. The control
// byte picks the sender (two of them), a reply (with the length's high bits), a page's activation, a command, a header
// click or the hello's time-out.
#include <cstdint>
#include <cstdlib>

#include "plugins/sysinfo/host/prop_sheet.h"
#include "plugins/sysinfo/host/tests/recording_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sysinfo::testing::RecordingView view;
    sysinfo::testing::RecordingOwner owner;
    sysinfo::CPropSheet sheet(view, owner);
    sheet.Start();
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        const std::string sender = (control & 0x80) != 0 ? "uma" : "mallory";
        const auto page = sysinfo::kPages[(control >> 4) % 3];
        switch (control & 0x07) {
            case 0:
            case 1:
            case 2: {
                if (pos >= size) return 0;
                const std::size_t want = data[pos] | ((control >> 4) & 0x07) << 8;
                const std::size_t length = std::min<std::size_t>(want, size - pos - 1);
                sheet.RouteReply(sender, sysinfo::ByteSpan(data + pos + 1, length));
                pos += 1 + length;
                break;
            }
            case 3:
                sheet.OnPageActivated(page);
                break;
            case 4:
                sheet.OnCommand(page, (control & 0x08) ? sysinfo::IDC_COPY_ALL : sysinfo::IDC_REFRESH);
                break;
            case 5:
                sheet.OnHeaderClicked(page, (control >> 3) & 0x01);
                break;
            case 6:
                sheet.OnHelloTimeout();
                break;
            default:
                for (auto& dismiss : view.pendingDismiss) dismiss();
                view.pendingDismiss.clear();
                break;
        }
    }
    for (const auto page : sysinfo::kPages) {
        for (const auto& row : sheet.List(page).Rows()) {
            if (row.cells.size() > 2) std::abort();
        }
    }
    return 0;
}
