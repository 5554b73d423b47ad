// The user's chosen destination folder and the paths that the host sends into it: joining a
// received path under the folder (wire form, Windows-1252 with backslashes), and checking a
// folder typed into the destination prompt (local form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ftxuser {

// The received path under the chosen folder: leading backslashes of the received path are
// dropped, and the folder and the path are joined with one backslash. Nothing when the
// relative part names a drive, holds a colon, has an empty, "." or ".." component, or when the
// result does not fit maxChars; a path is never cut.
std::optional<std::string> RerootPath(std::string_view folder, std::string_view received,
                                      std::size_t maxChars = 259);

// The verdict on a folder typed into the destination prompt.
struct FolderCheck {
    // 0 when the folder is taken, else the id of the message the prompt shows: 49 (not an
    // absolute path, or an empty component), 210 (its first component does not exist), 55 (a
    // component holds a character that names cannot hold).
    int messageId = 0;
    std::string folder;  // the folder as taken: a trailing "/" dropped, except on "/"
};
FolderCheck CheckTypedFolder(std::string_view typed);

// True when every character of the (UTF-8) text has a Windows-1252 form, so it can travel in
// a wire path; text that is not UTF-8 gives false.
bool FitsWindows1252(std::string_view utf8);

// The proposal for an incoming transfer, in local form: the proposal's drive stands for the
// home folder, so "c:\" gives the home folder and a source "D:\Reports\q1.doc" gives
// "<home>/Reports/" (the source's folder under the home folder).
std::string ProposedFolder(std::string_view wireSource, std::string_view home);

}  // namespace ftxuser

namespace ftxuser {

// True when a file can be created in the folder: a new file of a unique name is created
// exclusively (no link followed, nothing existing opened) and removed at once.
bool ProbeFolderWritable(const std::string& folder);

// The prompt's messages for a refused folder, by id (49, 55, 210); empty for other ids.
std::string_view DestinationMessage(int messageId);

}  // namespace ftxuser
