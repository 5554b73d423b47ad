#include "console/shell/string_table.h"

namespace console {
namespace {

struct Entry {
    int id;
    const char* text;
};

constexpr Entry kStrings[] = {
    // The main buttons bar's tips.
    {61213, "Desktop and Application Sharing"},
    {61214, "Voice Chat"},
    {61215, "Video Conferencing"},
    {61216, "Polling"},
    {61217, "File Transfer and Document Manager"},
    {61218, "Co-browse"},
    {61219, "Keyboard Chat"},
    // The peer options' changed texts.
    {61220, "Stop Broadcasting Selected Desktop"},
    {61221, "Stop Viewing Selected Desktop"},
    {61222, "Restore Host Control"},
    // The role buttons' tips.
    {61223, "Reply YES"},
    {61224, "Reply NO"},
    {61225, "Raise your hand"},
    {61226, "Acknowledge selected user"},
    {61227, "Enable/disable selected user remote control"},
    {61228, "Enable/disable selected user whiteboard tools"},
    {61229, "Enable/disable selected user microphone"},
    {61230, "Enable/disable selected user video camera"},
    {61231, "Lock this session"},
    {61232, "Encrypt this session"},
    {61233, "Unlock this session"},
    {61234, "Unencrypt this session"},
    {61235, "Options"},
    // The support command bar's commands.
    {32838, "Show My Desktop"},
    {32839, "Voice Chat"},
    {32840, "Video Conferencing"},
    {32841, "Co-browse"},
    {32842, "Recorder"},
    {32843, "Remote Control"},
    {32844, "File Transfer"},
    {32845, "System Recovery"},
    {32846, "System Info"},
    {32847, "Reboot"},
    // The peer options menu.
    {32824, "View Selected Desktop"},
    {32828, "Broadcast Selected Desktop"},
    {32829, "Transfer Hosting Capability"},
    {32830, "Terminate Selected User(s)"},
    {32831, "Properties"},
    {32832, "Select All"},
    {32833, "Deselect All"},
    {32848, "Private Chat"},
    {32857, "Clear Keyboard Chat History"},
};

}  // namespace

const char* ConsoleString(int id) {
    for (const Entry& entry : kStrings) {
        if (entry.id == id) return entry.text;
    }
    return "";
}

}  // namespace console
