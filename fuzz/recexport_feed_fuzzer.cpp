// Arbitrary export feed records through the recording export: the scan, the end of the scan
// with a dialog stand-in that answers Export (HFYU, the AVI written into memory), the render
// and its end. Input: records of [channel selector][time u16][sender selector][length u16]
// [bytes].
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/media/recexport/recexport_ctrl.h"

namespace {

// One parsed input record, kept because it is fed twice with the same values, first to the scan
// and then to the render.
struct FuzzRecord {
    std::uint8_t channel;
    std::uint64_t time;
    std::string sender;
    std::vector<std::uint8_t> bytes;
};

class ExportAtOnce final : public recexport::ExportView {
  public:
    // Export runs before Open returns, so the controller is re-entered while it is still opening
    // its view.
    bool Open(std::shared_ptr<recexport::CRecexportCtrl> ctrl, platform::Event&, std::uint32_t) override {
        recexport::ExportSettings s;
        s.selection = {true, true, true, true, false};
        s.frameIntervalMs = ctrl->DefaultFrameInterval();
        s.handler = "HFYU";
        ctrl->Export(s);
        return true;
    }
    void ShowProgress(std::uint64_t, int) override {}
    void ShowPreview(QImage) override {}
    void RenderFinished() override {}
    void WriteFailed() override {}
    void Close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kChannels[] = {1, 2, 3, 10};
    static const char* const kSenders[] = {"", "u1", "u2*", "u3"};
    std::vector<FuzzRecord> records;
    std::size_t at = 0;
    std::uint64_t time = 0;
    while (at + 6 <= size && records.size() < 64) {
        FuzzRecord r;
        // The two low bits pick one of the four entries: a selector byte of 6 gives index 2,
        // channel 3.
        r.channel = kChannels[data[at] & 3];
        // The input holds steps, not absolute times, so times never run backwards: steps 5, 0 and
        // 10 give 5, 5 and 15.
        time += static_cast<std::uint64_t>(data[at + 1] | data[at + 2] << 8);
        r.time = time;
        r.sender = kSenders[data[at + 3] & 3];
        const std::size_t length = static_cast<std::size_t>(data[at + 4] | data[at + 5] << 8);
        at += 6;
        // A length past the input's end is cut: 500 claimed with 20 bytes left takes 20, which
        // also ends the loop.
        const std::size_t take = std::min(length, size - at);
        r.bytes.assign(data + at, data + at + take);
        at += take;
        records.push_back(std::move(r));
    }
    auto ctrl = std::make_shared<recexport::CRecexportCtrl>(std::make_unique<ExportAtOnce>(),
                                                            [](std::uint8_t) {}, 0);
    for (const auto& r : records) ctrl->OnExportRecord({recexport::EXPORT_SCAN, r.channel, r.time, r.sender}, r.bytes);
    // Carries the last record's time, or 0 when none was parsed.
    ctrl->OnExportRecord({recexport::EXPORT_SCAN_END, 0, time, ""}, {});
    // The render gets the scan's records again in the same order, after the scan's end.
    for (const auto& r : records)
        ctrl->OnExportRecord({recexport::EXPORT_RENDER, r.channel, r.time, r.sender}, r.bytes);
    ctrl->OnExportRecord({recexport::EXPORT_RENDER_END, 0, 0, ""}, {});
    ctrl->Shutdown();
    return 0;
}
