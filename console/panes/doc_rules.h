// The document manager's rules, apart from its widgets: which context-menu commands are
// enabled on each tree, when the two copy buttons are, the delete question, and the name a
// new folder gets.
#pragma once

#include <functional>
#include <string>

#include "console/panes/doc_item_info.h"

namespace console {

// The context menu commands.
inline constexpr int kDocCmdProperties = 32849;
inline constexpr int kDocCmdCopy = 32851;
inline constexpr int kDocCmdPaste = 32852;
inline constexpr int kDocCmdRename = 32853;
inline constexpr int kDocCmdDelete = 32854;
inline constexpr int kDocCmdRefresh = 32855;
inline constexpr int kDocCmdNewFolder = 32856;

struct DocMenuState {
    bool properties = false;
    bool copy = false;
    bool paste = false;
    bool rename = false;
    bool del = false;
    bool refresh = false;
    bool newFolder = false;

    bool Enabled(int command) const;
};

// The store tree's menu for its caret item. rootChild: one of the root's three children.
DocMenuState StoreMenuState(const DocItemInfo& item, bool rootChild, int selectedCount,
                            bool clipboardHasItems);
// The local tree's menu for its caret item's facts.
DocMenuState LocalMenuState(const DocItemInfo& item, int selectedCount, bool clipboardHasItems);

// Whether "Delete" goes ahead at all for the caret item.
bool DeleteAllowed(const DocItemInfo& caret, bool rootChild, int selectedCount);
// "Are you sure you want to delete these items?" or "... delete <name>".
std::string DeleteQuestion(int selectedCount, const std::string& name);
// Whether label editing may start on an item.
bool RenameAllowed(const DocItemInfo& item, bool hasParent, bool rootChild);

// Local to store: one store item selected, a folder that is writeable or uploadable, and the
// local caret is a file.
bool LocalToStoreEnabled(int storeSelected, const DocItemInfo& storeItem, bool localCaretIsFile);
// Store to local: one local item selected, a writeable folder, and the store caret is a file.
bool StoreToLocalEnabled(int localSelected, bool localWriteableFolder, bool storeCaretIsFile);

// "<folder>\New Folder", or "<folder>\New Folder (n)" with the first n from 1 that is free.
std::string NewFolderPath(const std::string& folder,
                          const std::function<bool(const std::string&)>& exists);

}  // namespace console
