#include "session/plugin_host/plugin_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/nocase.h"

namespace netsession {
namespace {

constexpr std::string_view kWindowsSuffix = ".dll";

std::string_view WithoutSuffix(std::string_view name) {
    if (name.size() >= kWindowsSuffix.size() &&
        platform::EqualNoCase(name.substr(name.size() - kWindowsSuffix.size()), kWindowsSuffix)) {
        name.remove_suffix(kWindowsSuffix.size());
    }
    return name;
}

template <class Function>
Function Bind(void* handle, const char* name) {
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

std::string PluginFileName(std::string_view name) {
    const std::string_view base = WithoutSuffix(name);
    if (base.empty() || base == "." || base == "..") return {};
    for (char c : base) {
        const auto byte = static_cast<unsigned char>(c);
        // Plain ASCII only: a library's file name is never guessed from another code page.
        if (c == '/' || c == '\\' || byte < 0x20 || byte >= 0x7F) return {};
    }
    std::string file = "lib";
    for (char c : base) file += platform::FoldCase(c);  // ASCII letters only here
    file += ".so";
    return file;
}

std::string DefaultPluginFolder() {
    if (const char* folder = std::getenv(kPluginFolderVariable); folder != nullptr && *folder) {
        return folder;
    }
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&DefaultPluginFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return ".";
    }
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool SamePluginName(std::string_view a, std::string_view b) {
    return platform::EqualNoCase(WithoutSuffix(a), WithoutSuffix(b));
}

LoadedPlugin::~LoadedPlugin() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

std::shared_ptr<LoadedPlugin> LoadedPlugin::Load(const std::string& folder, std::string_view name,
                                                 int* error) {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    const std::string file = PluginFileName(name);
    if (file.empty() || folder.empty()) {
        *error = kErrorModuleNotFound;
        return nullptr;
    }
    const std::string path = folder + "/" + file;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        platform::DebugLine("plug-in " + path + " not loaded: " + (why != nullptr ? why : "?"));
        *error = kErrorModuleNotFound;
        return nullptr;
    }
    std::shared_ptr<LoadedPlugin> plugin(new (std::nothrow) LoadedPlugin(handle));
    if (!plugin) {
        ::dlclose(handle);
        *error = platform::kErrorNotEnoughMemory;
        return nullptr;
    }
    plugin->init = Bind<plugin::InitFn>(handle, plugin::kInitExport);
    plugin->start = Bind<plugin::StartFn>(handle, plugin::kStartExport);
    plugin->dispatchMsg = Bind<plugin::DispatchMsgFn>(handle, plugin::kDispatchMsgExport);
    plugin->sendMsg = Bind<plugin::SendMsgFn>(handle, plugin::kSendMsgExport);
    plugin->receiveMsg = Bind<plugin::ReceiveMsgFn>(handle, plugin::kReceiveMsgExport);
    plugin->stop = Bind<plugin::StopFn>(handle, plugin::kStopExport);
    plugin->getData = Bind<plugin::GetDataFn>(handle, plugin::kGetDataExport);
    if (plugin->init == nullptr || plugin->start == nullptr || plugin->dispatchMsg == nullptr ||
        plugin->sendMsg == nullptr || plugin->receiveMsg == nullptr || plugin->stop == nullptr) {
        *error = platform::kErrorProcNotFound;
        return nullptr;  // closes the library
    }
    *error = 0;
    return plugin;
}

}  // namespace netsession
