#include "platform/ini_document.h"

#include <cstdint>

#include "platform/nocase.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

IniDocument::Line IniDocument::Classify(std::string text, std::string ending) {
    Line line;
    line.ending = std::move(ending);
    const std::string_view body = Trim(text);
    if (!body.empty() && body.front() == '[') {
        const std::size_t close = body.find(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::Header;
            line.name = Trim(body.substr(1, close - 1));
        }
    } else if (!body.empty() && body.front() != ';') {
        const std::size_t equals = body.find('=');
        if (equals != std::string_view::npos) {
            line.kind = Kind::Entry;
            line.name = Trim(body.substr(0, equals));
            line.value = Trim(body.substr(equals + 1));
        }
    }
    line.text = std::move(text);
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    bool endingSeen = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        std::string_view body;
        std::string ending;
        if (lf == std::string_view::npos) {
            body = text.substr(pos);
            pos = text.size();
        } else {
            body = text.substr(pos, lf - pos);
            pos = lf + 1;
            ending = "\n";
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                ending = "\r\n";
            }
            if (!endingSeen) doc.newline_ = ending;
            endingSeen = true;
        }
        doc.lines_.push_back(Classify(std::string(body), std::move(ending)));
    }
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

std::size_t IniDocument::FindSection(std::string_view section, std::size_t from) const {
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Header && EqualNoCase(lines_[i].name, section)) return i;
    return std::string::npos;
}

std::size_t IniDocument::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Header) ++i;
    return i;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return std::nullopt;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Entry && EqualNoCase(lines_[i].name, key))
            return Unquote(lines_[i].value);
    return std::nullopt;
}

bool IniDocument::HasSection(std::string_view section) const {
    return FindSection(section) != std::string::npos;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& line : lines_)
        if (line.kind == Kind::Header) names.push_back(line.name);
    return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    for (auto& entry : ReadSection(section)) names.push_back(std::move(entry.first));
    return names;
}

std::vector<IniEntry> IniDocument::ReadSection(std::string_view section) const {
    std::vector<IniEntry> entries;
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return entries;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Entry)
            entries.emplace_back(lines_[i].name, Unquote(lines_[i].value));
    return entries;
}

IniDocument::Line IniDocument::MakeEntry(std::string_view key, std::string_view value) const {
    std::string text(Trim(key));
    text += '=';
    text += value;
    return Classify(std::move(text), newline_);
}

IniDocument::Line IniDocument::MakeHeader(std::string_view section) const {
    std::string text = "[";
    text += Trim(section);
    text += ']';
    return Classify(std::move(text), newline_);
}

void IniDocument::EndLastLine() {
    if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = newline_;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) {
        EndLastLine();
        lines_.push_back(MakeHeader(section));
        lines_.push_back(MakeEntry(key, value));
        return;
    }
    const std::size_t end = SectionEnd(header);
    std::size_t insertAt = header + 1;
    for (std::size_t i = header + 1; i < end; ++i) {
        Line& line = lines_[i];
        if (line.kind == Kind::Entry && EqualNoCase(line.name, key)) {
            // The key keeps the spelling it has in the file, the line its ending.
            Line replaced = MakeEntry(line.name, value);
            replaced.ending = line.ending;
            line = std::move(replaced);
            return;
        }
        if (!Trim(line.text).empty()) insertAt = i + 1;
    }
    // After the section's last line that is not blank, so a blank line before the next
    // section stays where it is.
    if (insertAt == lines_.size()) EndLastLine();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), MakeEntry(key, value));
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Kind::Entry && EqualNoCase(lines_[i].name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

bool IniDocument::DeleteSection(std::string_view section) {
    bool removed = false;
    for (std::size_t header = FindSection(section); header != std::string::npos;
         header = FindSection(section, header)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
        removed = true;
    }
    return removed;
}

void IniDocument::ReplaceSection(std::string_view section, const std::vector<IniEntry>& entries) {
    std::size_t header = FindSection(section);
    if (header == std::string::npos) {
        EndLastLine();
        lines_.push_back(MakeHeader(section));
        header = lines_.size() - 1;
    } else {
        // Later sections of the same name go, then the first one's lines.
        for (std::size_t dup = FindSection(section, header + 1); dup != std::string::npos;
             dup = FindSection(section, dup))
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(dup),
                         lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(dup)));
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1),
                     lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
        if (lines_[header].ending.empty()) lines_[header].ending = newline_;
    }
    std::vector<Line> body;
    for (const auto& [key, value] : entries) body.push_back(MakeEntry(key, value));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1), body.begin(),
                  body.end());
}

bool IsValidIniSection(std::string_view section) {
    return !Trim(section).empty() && !HasLineBreak(section) &&
           section.find(']') == std::string_view::npos;
}

bool IsValidIniKey(std::string_view key) {
    const std::string_view name = Trim(key);
    return !name.empty() && !HasLineBreak(key) && name.find('=') == std::string_view::npos &&
           name.front() != ';' && name.front() != '[';
}

bool IsValidIniValue(std::string_view value) {
    return !HasLineBreak(value);
}

int ParseProfileInt(std::string_view value) {
    value = Trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    std::uint32_t result = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        result = result * 10u + static_cast<std::uint32_t>(c - '0');
    }
    if (negative) result = 0u - result;
    return static_cast<int>(result);
}

}  // namespace platform
