/*
 * Looks up the sheet's fixed texts by id, fills a number or a name into them, and builds the dated
 * lines for backups and undo records. The lookups share one constant table, and the variants that
 * take a value fetch the text first and then replace its mark. An unknown id passes through as an
 * empty string instead of an error. The list lines share one time prefix of fixed width, so the
 * description begins at a known offset.
 */
#include "plugins/recovery/console/console_texts.h"

#include <ctime>
#include <map>

namespace recovery::console {
namespace {

// The table is built on the first call, which C++ makes safe between threads and independent of
// the order in which other files' globals are set up. An id entered twice would keep its first
// text without any warning.
const std::map<int, const char*>& Table() {
    static const std::map<int, const char*> table = {
        {IDS_NONE_AVAILABLE, "None available"},
        {IDS_REQUESTING, "Requesting data, please wait..."},
        {IDS_NO_CUSTOM_FILES, "No custom files"},
        {IDS_ASK_DELETE, "Are you sure you want to delete the '%1' configuration?"},
        {IDS_CAPTION, "Salvanto"},
        {IDS_FILE_NOT_FOUND, "Error!  File not found."},
        {IDS_VERIFY_FAILED, "Error!  File verify failed due to error: %d"},
        {IDS_SAVED, "Configuration saved successfully"},
        {IDS_SAVE_WRITE_ERROR, "Error writing configuration file"},
        {IDS_SAVE_FAILED, "Error!  Configuration update failed due to error: %d"},
        {IDS_PATH_LENGTH, "Error! Invalid filepath length."},
        {IDS_PATH_EXISTS, "Error! File exist in current backup configuration."},
        {IDS_NO_CHANGES, "No changes to configuration detected."},
        {IDS_NOTHING_SELECTED, "No system files selected."},
        {IDS_ASK_REMOVE_CUSTOM, "Are you sure you want to remove all 'Custom files' from the list?"},
        {IDS_DRIVE_LETTER, "Error! Invalid Drive letter."},
        {IDS_RENAMED, "Rename completed successfully"},
        {IDS_RENAME_INITIAL_9X, "Error!  Rename of Initial Configuration Backup is not allowed"},
        {IDS_RENAME_INITIAL,
         "Error!  Administrator privilege required to rename Initial Configuration Backup"},
        {IDS_RENAME_SIZE, "Error!  Rename not performed due to invalid message packet size."},
        {IDS_RENAME_FAILED, "Error!  Rename not performed due to error: %d"},
        {IDS_DELETED, "Delete completed successfully"},
        {IDS_DELETE_INITIAL_9X, "Error!  Deletion of Initial Configuration Backup is not allowed"},
        {IDS_DELETE_INITIAL,
         "Error!  Administrator privilege required to delete Initial Configuration Backup"},
        {IDS_DELETE_SIZE, "Error!  Delete not performed due to invalid message packet size."},
        {IDS_DELETE_FAILED, "Error!  Delete not performed due to error: %d"},
        {IDS_UNDONE, "Undo completed successfully"},
        {IDS_UNDO_SIZE, "Error!  Undo not performed due to invalid message packet size."},
        {IDS_UNDO_FAILED, "Error!  Undo not performed due to error: %d"},
        {IDS_RESTORED, "Restore completed successfully"},
        {IDS_RESTORE_SIZE, "Error!  Restore not performed due to invalid message packet size."},
        {IDS_RESTORE_FAILED, "Error!  Restore not performed due to error: %d"},
        {IDS_BUSY, "Error!  Salvanto Server is busy."},
        {IDS_DESCRIPTION_INVALID, "Error!  Configuration Backup Description is invalid."},
        {IDS_DESCRIPTION_SAME, "No changes detected to Configuration Backup Description."},
        {IDS_UNDONE_RESTART,
         "Undo completed successfully.\n\nOne or more critical Windows files were modified on the "
         "Salvanto Host.  \n\nThe computer must be restarted for the changes to take effect."},
        {IDS_RESTORED_RESTART,
         "Restore completed successfully.\n\nOne or more critical Windows files were modified on "
         "the Client.  \n\nThe Client computer must be restarted for the changes to take effect."},
        {IDS_UNDO_NOT_FOUND, "Error!  Undo Configuration not found due to error: %d"},
        {IDS_UNDO_REBOOT_PENDING,
         "The Undo request cannot be completed at this time.\n\nA pending Reboot request has been "
         "detected on the Client.  \n\nThe Client computer must be restarted before attempting "
         "this request."},
        {IDS_RESTORE_REBOOT_PENDING,
         "The Restore request cannot be completed at this time.\n\nA pending Reboot request has "
         "been detected on the Client.  \n\nThe Client computer must be restarted before "
         "attempting this request."},
        {IDS_USER_BACKUP, "User Backup"},
        {IDS_BACKUP_FAILED, "Error!  Backup not performed due to error: %d"},
    };
    return table;
}

// Replaces the first mark only and does not scan the inserted value, so a description that itself
// contains "%1" comes out as it is. A text without the mark is returned unchanged. This is not
// printf, so other percent signs have no effect.
std::string Replace(std::string text, const std::string& mark, const std::string& value) {
    const auto at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), value);
    return text;
}

// Half past three in the afternoon of 10 March 2027 gives "03/10/27, 03:30:00 PM: ", which is 8 +
// 2 + 8 + 1 + 2 + 2 = 23 characters.
std::string TimePrefix(std::uint32_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // If the conversion fails, the zeroed fields still print as "01/00/00, 12:00:00 AM: ", so the
    // width holds even then.
    if (::localtime_r(&t, &local) == nullptr) local = std::tm{};
    // Only numeric fields go through strftime; AM and PM are put in by hand.
    char digits[32] = {};
    std::strftime(digits, sizeof digits, "%m/%d/%y, %I:%M:%S ", &local);
    return std::string(digits) + (local.tm_hour < 12 ? "AM" : "PM") + ": ";
}

}  // namespace

std::string StringText(int id) {
    const auto found = Table().find(id);
    return found == Table().end() ? std::string() : std::string(found->second);
}

// IDS_RENAME_FAILED with 5 ends in "due to error: 5". An id whose text has no "%d" gives the plain
// text, and the number is dropped.
std::string StringText(int id, int number) {
    return Replace(StringText(id), "%d", std::to_string(number));
}

std::string AskDeleteText(const std::string& line) {
    return Replace(StringText(IDS_ASK_DELETE), "%1", line);
}

// The description starts at offset kListPrefixChars, so a change to the prefix format must keep
// that constant in step.
std::string BackupLine(std::uint32_t time, const std::string& description) {
    return TimePrefix(time) + description;
}

// The leading blank moves the description to offset 24, one past kListPrefixChars.
std::string UndoLine(std::uint32_t time, const std::string& description) {
    return " " + TimePrefix(time) + description;
}

}  // namespace recovery::console
