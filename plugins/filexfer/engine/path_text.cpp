#include "plugins/filexfer/engine/path_text.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/errors.h"
#include "platform/waitable.h"

namespace ftx {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool AtSegmentEnd(std::string_view s, std::size_t i) { return i >= s.size() || s[i] == '\\'; }

// Matches pattern[p..] against name[n..] (one segment).
bool Match(std::string_view pat, std::size_t p, std::string_view name, std::size_t n) {
    while (!AtSegmentEnd(pat, p) && !AtSegmentEnd(name, n)) {
        const char c = pat[p];
        if (c == '*') {
            while (p < pat.size() && (pat[p] == '*' || pat[p] == '?')) ++p;
            if (AtSegmentEnd(pat, p)) return true;
            for (std::size_t k = n; !AtSegmentEnd(name, k); ++k)
                if (Match(pat, p, name, k)) return true;
            return false;
        }
        if (c == '?') {
            ++p;
            ++n;
            continue;
        }
        if (c == '[') {
            std::size_t close = p + 1;
            while (!AtSegmentEnd(pat, close) && pat[close] != ']') ++close;
            if (!AtSegmentEnd(pat, close)) {
                bool hit = false;
                for (std::size_t k = p + 1; k < close; ++k) {
                    if (k + 2 < close + 1 && pat[k + 1] == '-' ) {
                        if (k + 2 == close) return false;  // a range whose end is the bracket
                        const unsigned char lo = pat[k], hi = pat[k + 2];
                        if (lo <= '\\' && hi > '[') return false;
                        const unsigned char ch = name[n];
                        if (ch >= lo && ch <= hi) hit = true;
                        k += 2;
                    } else if (pat[k] == name[n]) {
                        hit = true;
                    }
                }
                if (!hit) return false;
                p = close + 1;
                ++n;
                continue;
            }
        }
        if (c == '{') {
            std::size_t close = p + 1;
            while (!AtSegmentEnd(pat, close) && pat[close] != '}') ++close;
            if (!AtSegmentEnd(pat, close)) {
                std::size_t best = 0;
                bool found = false;
                std::size_t start = p + 1;
                while (start <= close) {
                    std::size_t end = start;
                    while (end < close && pat[end] != ',') ++end;
                    const std::string_view alt = pat.substr(start, end - start);
                    if (name.substr(n).substr(0, alt.size()) == alt &&
                        (!found || alt.size() > best)) {
                        best = alt.size();
                        found = true;
                    }
                    start = end + 1;
                }
                if (!found) return false;
                n += best;
                p = close + 1;
                continue;
            }
        }
        if (c != name[n]) return false;
        ++p;
        ++n;
    }
    if (!AtSegmentEnd(pat, p)) return false;
    return AtSegmentEnd(name, n);
}

}  // namespace

std::string StripBackslash(std::string_view path) {
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return std::string(path);
}

std::string AddBackslash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '\\') out.push_back('\\');
    return out;
}

std::string GetDriveDir(std::string_view path) {
    const auto cut = path.find_last_of('\\');
    if (cut == std::string_view::npos) {
        if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
        return {};
    }
    return std::string(path.substr(0, cut + 1));
}

std::string GetFileNameExt(std::string_view path) {
    const auto cut = path.find_last_of('\\');
    if (cut != std::string_view::npos) return std::string(path.substr(cut + 1));
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(2));
    return std::string(path);
}

char GetDriveLetter(std::string_view path) {
    return (path.size() >= 2 && path[1] == ':') ? path[0] : '\0';
}

std::string PopPathComponent(std::string& path) {
    const auto cut = path.find('\\');
    std::string head;
    if (cut == std::string::npos) {
        head.swap(path);
    } else {
        head = path.substr(0, cut + 1);
        path.erase(0, cut + 1);
    }
    return head;
}

std::string GetErrorText(std::uint32_t error) {
    return platform::ErrorText(static_cast<int>(error));
}

std::string ProperCaseName(std::string_view text) {
    std::string out(text);
    bool startWord = true;
    for (char& c : out) {
        c = startWord ? Upper(c) : Lower(c);
        startWord = (c == ' ' || c == '\\');
    }
    return out;
}

bool WaitForHandle(platform::Event& handle, platform::Event* stop, std::uint32_t timeoutMs) {
    if (stop == nullptr) return handle.Wait(timeoutMs);
    platform::Waitable* objects[] = {&handle, stop};
    return platform::WaitForAny(objects, timeoutMs) == 0;
}

std::uint64_t LastBlockIndex(std::uint64_t size, std::uint32_t block) {
    if (size == 0 || block == 0) return 0;
    return (size + block - 1) / block - 1;
}

bool StartsWithNoCase(std::string_view prefix, std::string_view text) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Upper(prefix[i]) != Upper(text[i])) return false;
    return true;
}

int MatchWildcard(std::string_view pattern, std::string_view name, bool caseSensitive) {
    std::string p(pattern), n(name);
    if (!caseSensitive) {
        std::transform(p.begin(), p.end(), p.begin(), Lower);
        std::transform(n.begin(), n.end(), n.begin(), Lower);
    }
    return Match(p, 0, n, 0) ? 0 : 1;
}

}  // namespace ftx
