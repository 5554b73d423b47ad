#include "console/panes/doc_rules.h"

namespace console {

bool DocMenuState::Enabled(int command) const {
    switch (command) {
        case kDocCmdProperties: return properties;
        case kDocCmdCopy: return copy;
        case kDocCmdPaste: return paste;
        case kDocCmdRename: return rename;
        case kDocCmdDelete: return del;
        case kDocCmdRefresh: return refresh;
        case kDocCmdNewFolder: return newFolder;
        default: return false;
    }
}

DocMenuState StoreMenuState(const DocItemInfo& item, bool rootChild, int selectedCount,
                            bool clipboardHasItems) {
    DocMenuState state;
    const bool folder = item.isFolder;
    state.copy = !folder;
    state.paste = folder && item.uploadable && clipboardHasItems;
    state.refresh = folder;
    state.rename = (folder ? item.uploadable : item.writeable) && !rootChild && selectedCount <= 1;
    state.del = item.writeable && (!folder || item.size == 0) && !rootChild;
    state.newFolder = folder && item.uploadable;
    state.properties = selectedCount == 1;
    return state;
}

DocMenuState LocalMenuState(const DocItemInfo& item, int selectedCount, bool clipboardHasItems) {
    DocMenuState state;
    state.copy = !item.isFolder && !item.name.empty();
    state.paste = item.isFolder && (item.writeable || item.uploadable) && clipboardHasItems;
    state.properties = selectedCount <= 1;
    state.refresh = true;
    return state;
}

bool DeleteAllowed(const DocItemInfo& caret, bool rootChild, int selectedCount) {
    if (caret.isFolder && (!caret.writeable || caret.size != 0 || rootChild)) return false;
    if (selectedCount > 1 && caret.isFolder) return false;
    return true;
}

std::string DeleteQuestion(int selectedCount, const std::string& name) {
    return "Are you sure you want to delete " + (selectedCount > 1 ? std::string("these items?")
                                                                    : name);
}

bool RenameAllowed(const DocItemInfo& item, bool hasParent, bool rootChild) {
    return hasParent && !rootChild && (item.writeable || item.uploadable);
}

bool LocalToStoreEnabled(int storeSelected, const DocItemInfo& storeItem, bool localCaretIsFile) {
    return storeSelected == 1 && storeItem.isFolder &&
           (storeItem.writeable || storeItem.uploadable) && localCaretIsFile;
}

bool StoreToLocalEnabled(int localSelected, bool localWriteableFolder, bool storeCaretIsFile) {
    return localSelected == 1 && localWriteableFolder && storeCaretIsFile;
}

std::string NewFolderPath(const std::string& folder,
                          const std::function<bool(const std::string&)>& exists) {
    std::string path = folder + "\\New Folder";
    for (int n = 1; exists(path); ++n) {
        path = folder + "\\New Folder (" + std::to_string(n) + ")";
    }
    return path;
}

}  // namespace console
