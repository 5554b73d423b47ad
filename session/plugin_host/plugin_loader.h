// Loading a feature plug-in: the file name rule (a hook's "Ftxuser.dll" is libftxuser.so in
// the plug-in folder), the plug-in folder (beside the library that holds netsession, unless
// TANDELO_PLUGIN_DIR or the host names another), and the library with its bound exports.
//
// A LoadedPlugin is shared by the plug-in record and every thread that runs the plug-in's
// code; the library is closed when the last of them lets go.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "plugins/common/plugin_api.h"

namespace netsession {

// ERROR_MOD_NOT_FOUND: the library cannot be found or loaded.
inline constexpr int kErrorModuleNotFound = 126;

// The environment variable that names another plug-in folder.
inline constexpr const char* kPluginFolderVariable = "TANDELO_PLUGIN_DIR";

// The library file of a hook's plug-in name: "lib" + the name in lower case without a final
// ".dll" + ".so". Empty when the name is no plain ASCII file name (empty, a path, "." or
// "..", a control character, a byte above 0x7E).
std::string PluginFileName(std::string_view name);

// The default plug-in folder: TANDELO_PLUGIN_DIR when set, else the folder of the file that
// holds this code (libnetsession.so).
std::string DefaultPluginFolder();

// True when both hook names stand for the same library (compared without regard to case).
bool SamePluginName(std::string_view a, std::string_view b);

class LoadedPlugin {
  public:
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // Loads lib<name>.so from the folder and binds the exports. On failure null and *error:
    // kErrorModuleNotFound (no such library, or one that cannot be loaded), 127 (one of Init,
    // Start, DispatchMsg, SendMsg, ReceiveMsg, Stop missing; the library is closed again).
    static std::shared_ptr<LoadedPlugin> Load(const std::string& folder, std::string_view name,
                                              int* error);

    plugin::InitFn init = nullptr;
    plugin::StartFn start = nullptr;
    plugin::DispatchMsgFn dispatchMsg = nullptr;
    plugin::SendMsgFn sendMsg = nullptr;
    plugin::ReceiveMsgFn receiveMsg = nullptr;
    plugin::StopFn stop = nullptr;
    plugin::GetDataFn getData = nullptr;  // optional

  private:
    explicit LoadedPlugin(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace netsession
