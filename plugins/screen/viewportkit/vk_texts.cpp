#include <utility>

#include "plugins/screen/viewportkit/vk_ids.h"

namespace viewportkit {
namespace {

constexpr std::pair<int, const char*> kTexts[] = {
    {32779, "&Transparency Tools"},
    {32781, "800x600"},
    {32782, "640x480"},
    {32783, "352x288"},
    {32813, "&Display Transparency"},
    {32814, "&Hide Transparency"},
    {32815, "&Full Screen"},
    {32816, "&Restore"},
    {32817, "&Standard Sizes"},
    {32818, "&Erase Transparency"},
    {32819, "&Transparency Tools"},
    {32820, "&Line Thickness"},
    {32821, "&Close"},
    {32827, "Right Click for Menu"},
    {32828, "Click and Drag to Resize"},
    {32830, "Color Settings"},
    {32831, "256 Colors"},
    {32832, "High Color (16 bit)"},
    {32833, "True Color (24 bit)"},
    {32834, "Hide Des&ktop Icons"},
    {32835, "Show Desktop &Icons"},
    {32836, "Transparency Tools"},
    {32837, "Click and Drag to Move"},
    {32838, "Select Directory:"},
    {32840, "Broadcast"},
    {32842, "Pause"},
    {32843, "Click the Play Button to Start Broadcast"},
    {32844, "Low"},
    {32845, "Medium"},
    {32846, "High"},
    {32847, "Scan Rate"},
    {32849, "File %s Saved"},
    {32850, "Snapshot Failed"},
    {32851, "Current Snapshot Dir: %s"},
    {32852, "Snapshot Directory Not Selected"},
    {32853, "File Not Saved"},
    {32854, "1024x768"},
    {32855, "Disable Acceleration"},
    {32856, "Restore Acceleration"},
    {32857, "Screen Sharing"},
    {32858, "Display Layered Windows"},
    {32859,
     "You don't have permission to save in this location.\nContact the administrator to "
     "obtain permission.\n\nWould you like to save in the Documents folder instead?\n(If you "
     "choose 'No' you will need to select a different directory)"},
    {32860, "Browse for Folder"},
};

}  // namespace

const char* Text(int stringId) {
    for (const auto& [id, text] : kTexts)
        if (id == stringId) return text;
    return "";
}

}  // namespace viewportkit
