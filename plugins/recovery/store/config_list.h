// The list of backups in the recovery store, newest first: every folder registered in the
// settings file's [IDDIR_MAPS], whatever MaxConfigs says, so that no backup is ever out of
// reach. A backup whose index file is gone is still listed, with its key's ID, an empty
// description and DateID 0, so that it can be deleted.
#pragma once

#include <memory>
#include <vector>

#include "plugins/recovery/store/config_object.h"

namespace recovery {

class CConfigList {
  public:
    explicit CConfigList(const StoreContext& context);

    // Newest first; equal DateIDs keep the order of their folders.
    const std::vector<std::unique_ptr<CConfigObject>>& Items() const { return items_; }

  private:
    std::vector<std::unique_ptr<CConfigObject>> items_;
};

}  // namespace recovery
