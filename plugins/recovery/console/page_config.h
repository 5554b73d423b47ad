// The backup page (CPageConfig98 and CPageConfigNT: one class with the two tables of system
// files): what a backup takes (the registry, the system files of the user PC's family, custom
// files), saving that choice on the user's PC, and a backup made at once with a comment.
#pragma once

#include <string>

#include "plugins/recovery/console/reply_check.h"
#include "plugins/recovery/console/sheet_view.h"
#include "plugins/recovery/store/file_list.h"

namespace recovery::console {

// Control ids of the backup page.
inline constexpr int IDC_REGISTRY = 220;
inline constexpr int IDC_PATH = 233;
inline constexpr int IDC_ADD = 234;
inline constexpr int IDC_CUSTOM_LIST = 232;
inline constexpr int IDC_REMOVE = 235;
inline constexpr int IDC_REFRESH_SETTINGS = 238;
inline constexpr int IDC_DEFAULTS = 219;
inline constexpr int IDC_SAVE = 236;
inline constexpr int IDC_COMMENT = 227;
inline constexpr int IDC_BACKUP = 204;
inline constexpr int IDC_CONFIG_EXIT = 237;

// A system file of a family: its index on the wire, its box, the box's text, its file name.
struct SystemFile {
    int index;
    int box;
    const char* boxText;
    const char* name;
};

class CPageConfig {
  public:
    // `part` is SheetPart::Config98 or SheetPart::ConfigNt.
    CPageConfig(PageHost& host, SheetPart part);

    SheetPart Part() const { return part_; }
    std::uint8_t Tag() const;
    const std::vector<SystemFile>& SystemFiles() const;
    const PageState& State() const { return state_; }

    void OnActivate();
    void OnCommand(int id);
    void OnCheckClicked(int id, bool checked);
    void OnSelectLine(int row);
    void OnEditChanged(int id, std::string text);
    void OnReply(const Reply& reply);

    const CFileList& SystemList() const { return system_; }
    const CFileList& CustomList() const { return custom_; }

  private:
    void Add();
    void Remove();
    void Save();
    void Defaults();
    void Backup();
    void ShowCustomList();
    void SynchroniseBoxes();
    void OnFilesReply(const Reply& reply);
    void OnVerifyReply(int status);
    void OnSaveReply(int status);
    void Changed() { host_.Changed(part_); }

    PageHost& host_;
    SheetPart part_;
    PageState state_;
    CFileList system_;
    CFileList custom_;
    bool registry_ = false;
    bool changed_ = false;
    std::string keptPath_;
};

// The Windows form of a path typed for the user's PC: a Unix-form path ("/home/ann/x") is
// put on the root drive ("C:\home\ann\x"); a path in Windows form stays as it is.
std::string UserPcPath(const std::string& typed);

}  // namespace recovery::console
