// The recovery sheet's texts by string id, and the list lines it makes of configuration
// records. All texts are 8-bit (Windows-1252).
#pragma once

#include <cstdint>
#include <string>

namespace recovery::console {

inline constexpr int IDS_NONE_AVAILABLE = 3;
inline constexpr int IDS_REQUESTING = 4;
inline constexpr int IDS_NO_CUSTOM_FILES = 11;
inline constexpr int IDS_ASK_DELETE = 12;
inline constexpr int IDS_CAPTION = 202;
inline constexpr int IDS_FILE_NOT_FOUND = 215;
inline constexpr int IDS_VERIFY_FAILED = 216;
inline constexpr int IDS_SAVED = 217;
inline constexpr int IDS_SAVE_WRITE_ERROR = 218;
inline constexpr int IDS_SAVE_FAILED = 219;
inline constexpr int IDS_PATH_LENGTH = 220;
inline constexpr int IDS_PATH_EXISTS = 221;
inline constexpr int IDS_NO_CHANGES = 222;
inline constexpr int IDS_NOTHING_SELECTED = 223;
inline constexpr int IDS_ASK_REMOVE_CUSTOM = 224;
inline constexpr int IDS_DRIVE_LETTER = 226;
inline constexpr int IDS_RENAMED = 227;
inline constexpr int IDS_RENAME_INITIAL_9X = 228;
inline constexpr int IDS_RENAME_INITIAL = 229;
inline constexpr int IDS_RENAME_SIZE = 230;
inline constexpr int IDS_RENAME_FAILED = 231;
inline constexpr int IDS_DELETED = 232;
inline constexpr int IDS_DELETE_INITIAL_9X = 233;
inline constexpr int IDS_DELETE_INITIAL = 234;
inline constexpr int IDS_DELETE_SIZE = 235;
inline constexpr int IDS_DELETE_FAILED = 236;
inline constexpr int IDS_UNDONE = 237;
inline constexpr int IDS_UNDO_SIZE = 238;
inline constexpr int IDS_UNDO_FAILED = 239;
inline constexpr int IDS_RESTORED = 240;
inline constexpr int IDS_RESTORE_SIZE = 241;
inline constexpr int IDS_RESTORE_FAILED = 242;
inline constexpr int IDS_BUSY = 243;
inline constexpr int IDS_DESCRIPTION_INVALID = 245;
inline constexpr int IDS_DESCRIPTION_SAME = 246;
inline constexpr int IDS_UNDONE_RESTART = 255;
inline constexpr int IDS_RESTORED_RESTART = 256;
inline constexpr int IDS_UNDO_NOT_FOUND = 257;
inline constexpr int IDS_UNDO_REBOOT_PENDING = 258;
inline constexpr int IDS_RESTORE_REBOOT_PENDING = 259;
inline constexpr int IDS_USER_BACKUP = 260;
inline constexpr int IDS_BACKUP_FAILED = 261;

// What the console shows when the user's PC does not answer the hello.
inline constexpr const char* kNoAnswerText = "The remote client did not respond. Please try again.";

// The text of a string id; empty for an id the table does not have.
std::string StringText(int id);
// The text with its "%d" replaced by the number.
std::string StringText(int id, int number);
// The delete question with its "%1" replaced.
std::string AskDeleteText(const std::string& line);

// A list line: "%m/%d/%y, %I:%M:%S %p: " in local time, then the description. AM and PM are
// the C locale's whatever the process's locale, so that the prefix is always 23 characters.
std::string BackupLine(std::uint32_t time, const std::string& description);
inline constexpr std::size_t kListPrefixChars = 23;
// The undo line: the same with a leading blank.
std::string UndoLine(std::uint32_t time, const std::string& description);

}  // namespace recovery::console
