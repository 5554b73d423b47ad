#include "plugins/filexfer/user/status_log_text.h"

namespace ftxuser {

void StatusLogText::AppendLine(std::string_view line) {
    const std::size_t endBefore = text_.size();
    text_ += line;
    text_ += "\r\n";
    if (endBefore <= kTrimAbove) return;
    // Lines as an edit control counts them: one more than the line ends (the empty last line).
    std::size_t lineEnds = 0;
    for (std::size_t at = text_.find("\r\n"); at != std::string::npos;
         at = text_.find("\r\n", at + 2)) {
        ++lineEnds;
    }
    const std::size_t middle = lineEnds / 2;  // (line count - 1) / 2
    std::size_t cut = 0;
    for (std::size_t i = 0; i <= middle; ++i) {
        const std::size_t at = text_.find("\r\n", cut);
        if (at == std::string::npos) return;
        cut = at + 2;
    }
    text_.erase(0, cut);
}

}  // namespace ftxuser
