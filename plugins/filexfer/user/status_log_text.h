// The text of the status log: lines appended with CR LF; once the log has grown past
// kTrimAbove characters, the next line also drops the older half of the lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ftxuser {

class StatusLogText {
  public:
    static constexpr std::size_t kTrimAbove = 16384;

    // Appends the line and its CR LF. When the log held more than kTrimAbove characters
    // before, the lines up to and including the middle one go (with their line ends).
    void AppendLine(std::string_view line);
    void Clear() { text_.clear(); }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

}  // namespace ftxuser
