// The recovery store's INI files from outside: the text as the settings file (the selection
// and the automated-backup settings) and as a backup's index file, which a restore checks
// before it changes anything. Each input gets a fresh store in a temporary folder, with C:\
// inside it, and nothing outside that folder is touched.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/recovery/store/auto_save_settings.h"
#include "plugins/recovery/store/config_list.h"
#include "plugins/recovery/store/config_object.h"
#include "plugins/recovery/store/file_list.h"
#include "plugins/recovery/store/store_paths.h"

namespace {

class NoRegistry : public recovery::RegistryAccess {
  public:
    NoRegistry() : store_(std::filesystem::path("/nonexistent/tandelo-fuzz-registry")) {}
    platform::RegistryStore& Store(recovery::RegistryHive) override { return store_; }
    bool CanWrite(recovery::RegistryHive) override { return false; }
    std::string AccountName() override { return "fuzz"; }

  private:
    platform::RegistryStore store_;
};

void WriteText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path top = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "recovery-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_FILEXFER_ROOT", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto recovery = top / "RECOVERY";
    std::filesystem::remove_all(recovery);
    std::filesystem::create_directories(recovery / "$_$_0000");

    WriteText(recovery::SettingsPath(recovery), text);
    recovery::CFileList list(recovery);
    list.Load();
    for (const auto& entry : list.Entries())
        if (entry.path.size() > recovery::CFileList::kMaxPathChars) std::abort();
    recovery::CAutoSaveSettings settings(recovery);
    if (!recovery::CAutoSaveSettings::IsValidWeekDay(settings.GetWeekDay()) ||
        !recovery::CAutoSaveSettings::IsValidMonthDay(settings.GetMonthDay()) ||
        !recovery::CAutoSaveSettings::IsValidMaxConfigs(settings.GetMaxConfigs()))
        std::abort();

    // The same text as the index file of the one registered backup, which is then restored.
    WriteText(recovery::SettingsPath(recovery), "[IDDIR_MAPS]\r\n$_$_0000=00000001\r\n");
    WriteText(recovery / "$_$_0000" / "00000001.asr", text);
    recovery::StoreFiles files;
    NoRegistry registry;
    recovery::StoreContext context{{}, recovery, &files, &registry, [] { return std::int64_t{1000}; }};
    recovery::CConfigList all(context);
    recovery::CConfigObject backup(context);
    if (backup.Load(1, ".asr") == 0) backup.Restore();
    return 0;
}
