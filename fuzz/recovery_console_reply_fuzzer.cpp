// The recovery sheet's side of slot 9: every message an attendee could send goes through the
// reply check and, when it fits, to the sheet's routing and page handlers, over the recording
// view. Between messages the input also drives the pages (activations, commands, selections,
// answers to open message boxes), so that replies meet every page state.
// Input: records of a command byte, a 2-byte little-endian length and that many message bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/recovery/console/console_texts.h"
#include "plugins/recovery/console/prop_sheet.h"
#include "plugins/recovery/console/recording_view.h"

using namespace recovery::console;
using recovery::protocol::Bytes;

namespace {

class NullOwner final : public SheetOwner {
  public:
    void SendRequest(Bytes request) override {
        if (request.size() < 4) std::abort();  // every request has its header
    }
    void StartPollTimer() override {}
    void StopPollTimer() override {}
    void NoticeConsole(const std::string&, std::uint32_t) override {}
    void SheetClosed() override {}
};

constexpr SheetPart kPages[] = {SheetPart::ConfigNt, SheetPart::Config98, SheetPart::Restore,
                                SheetPart::Manage};
constexpr int kControls[] = {204, 209, 210, 214, 215, 219, 220, 221, 222, 223, 224, 225, 226,
                             232, 233, 234, 235, 236, 238, 239, 243, 253};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RecordingView view;
    NullOwner owner;
    CPropSheet sheet(view, owner, [] { return 1797508800u; });
    sheet.StartPoll();
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t command = data[at];
        const std::size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        const auto reply = CheckReply({data + at, take});
        if (reply) sheet.RouteReply(*reply);
        at += take;
        const SheetPart page = kPages[(command >> 2) & 3];
        const int control = kControls[(command >> 4) % std::size(kControls)];
        switch (command & 3) {
            case 0: sheet.OnPollTick(); break;
            case 1: sheet.OnPageActivated(page); break;
            case 2:
                if (command & 0x80) sheet.OnCommand(page, control);
                else sheet.OnSelectLine(page, (command >> 4) - 2);
                break;
            case 3:
                if (command & 0x80) view.Answer((command & 0x40) != 0);
                else if (view.renameOpen) sheet.OnRenameOk(std::string(command & 0x30, 'r'));
                else sheet.OnComboSelect(((command >> 4) & 7) * 13 - 1);
                break;
        }
        // What the pages show stays within their lines.
        for (const SheetPart part : kPages) {
            const PageState& state = sheet.State(part);
            if (state.selected >= static_cast<int>(state.lines.size())) std::abort();
        }
    }
    return 0;
}
