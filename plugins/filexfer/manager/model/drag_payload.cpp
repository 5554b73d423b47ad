#include "plugins/filexfer/manager/model/drag_payload.h"

namespace ftx {
namespace {

bool PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return true;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Text(std::string& out) {
        for (std::size_t i = at_; i < bytes_.size(); ++i) {
            if (bytes_[i] != 0) continue;
            out.assign(reinterpret_cast<const char*>(bytes_.data() + at_), i - at_);
            at_ = i + 1;
            return true;
        }
        return false;  // no NUL before the end of the data
    }
    bool Word(std::uint32_t& out) {
        if (bytes_.size() - at_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) out |= std::uint32_t(bytes_[at_ + i]) << (8 * i);
        at_ += 4;
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> BuildDragPayload(const SDragPayload& p) {
    std::vector<std::uint8_t> out;
    if (!PutText(out, p.dragComputer)) return std::nullopt;
    PutWord(out, p.dragWindow);
    if (!PutText(out, p.dragFolder)) return std::nullopt;
    PutWord(out, p.sourceWord);
    for (const std::string& path : p.selection) {
        // An empty text ends the selection: an empty path cannot be carried.
        if (path.empty() || !PutText(out, path)) return std::nullopt;
    }
    out.push_back(0);
    return out;
}

std::optional<SDragPayload> ReadDragPayload(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    SDragPayload p;
    if (!r.Text(p.dragComputer) || !r.Word(p.dragWindow) || !r.Text(p.dragFolder) || !r.Word(p.sourceWord))
        return std::nullopt;
    for (;;) {
        std::string path;
        if (!r.Text(path)) return std::nullopt;
        if (path.empty()) return p;
        p.selection.push_back(std::move(path));
    }
}

}  // namespace ftx
