// The console's command line: the seven arguments that describe the session (as the launcher
// passes them, one argv entry each), and the session mode and options read from the sixth and
// seventh. Nothing else in the console parses the command line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Session modes (the link's SESSION_TYPE numbering); -1 for a mode word that names none.
inline constexpr int kModeBad = -1;

struct CommandLine {
    // Arguments 1 to 7 at [0] to [6], in Windows-1252 as they go on the wire; none when absent.
    // 1 web server, 2 server list, 3 port list, 4 session id, 5 user id, 6 mode word,
    // 7 language code and option words.
    std::array<std::optional<std::string>, 7> arguments;
    // The offline player's recording file (UTF-8, kept as given); only with one argument.
    std::optional<std::string> recordingPath;

    const std::string* Argument(int number) const {  // 1-based; null when absent
        const auto& a = arguments[static_cast<std::size_t>(number - 1)];
        return a ? &*a : nullptr;
    }
};

// Splits the program's arguments (without the program name). An entry wrapped in one pair of
// double quotes loses them. 0 or 1 entries: the offline player ("Standalone", "en"), one entry
// being the recording path. 7 or more: a session from the first seven. Nothing (the caller
// shows "Invalid Parameters") for 2 to 6 entries, or when one of the wire texts cannot be
// represented in Windows-1252.
std::optional<CommandLine> ParseQuotedArgs(const std::vector<std::string>& argv);

struct SessionMode {
    int mode = kModeBad;     // start mode; kModeBad when argument 6 is absent or names none
    bool modeSet = false;    // argument 6 was present
    std::string queueList;   // mode 3: after the first colon of the mode word
    std::string leadId;      // mode 2: after the first colon of the mode word
    int oemVariant = 1;      // 4 with OEM=4
    bool https = false;      // SSL=TRUE
    std::string scheme = "http://";
    std::optional<char> delCharacter;  // DEL=<c>, upper case; '=' when DEL= ends the text
};

// Reads the mode word (argument 6) and the options (argument 7); either may be absent.
SessionMode ParseSessionMode(const std::string* modeWord, const std::string* options);

// The command-bar profile section of a start mode.
const char* ProfileSectionOf(int startMode);

}  // namespace console
