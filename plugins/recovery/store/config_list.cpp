/*
 * Builds the list once, in the constructor, from the registered folders; folders registered later
 * do not appear in it.
 */
#include "plugins/recovery/store/config_list.h"

#include <algorithm>
#include <cstdlib>

#include "platform/errors.h"
#include "plugins/recovery/store/backup_ids.h"
#include "plugins/recovery/store/store_ini.h"
#include "plugins/recovery/store/store_paths.h"

namespace recovery {

CConfigList::CConfigList(const StoreContext& context) {
    platform::IniDocument settings;
    // A settings file that fails to load leaves the list empty.
    if (LoadIni(*context.files, SettingsPath(context.recoveryFolder), settings) !=
        platform::kErrorSuccess)
        return;
    for (const auto& [folder, idText] : RegisteredFolders(settings)) {
        auto item = std::make_unique<CConfigObject>(context);
        const auto id = static_cast<std::uint32_t>(std::strtoul(idText.c_str(), nullptr, 10));
        // LoadAt sets folder and ID before it looks for the index file, so a failed look-up still
        // leaves a usable item.
        item->LoadAt(folder, id, kBackupExtension);
        items_.push_back(std::move(item));
    }
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return a->GetDateId() > b->GetDateId();
    });
}

}  // namespace recovery
