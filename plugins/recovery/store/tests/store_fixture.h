// A recovery store on real files for the engine's tests: C:\ is a temporary folder (the
// file-transfer root override), the registry store's roots lie below it, the recovery folder is
// C:\data\RECOVERY, the account is "ann", and the clock is a number the test moves.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "plugins/recovery/store/registry_access.h"
#include "plugins/recovery/store/store_context.h"
#include "plugins/recovery/store/store_files.h"
#include "plugins/recovery/store/store_paths.h"
#include "plugins/recovery/store/tests/text_files.h"

namespace recovery::testing {

// The real registry store, with writability and the account under the test's control.
class TestRegistryAccess : public LocalRegistryAccess {
  public:
    bool CanWrite(RegistryHive hive) override {
        if (hive == RegistryHive::Machine && !machineWritable) return false;
        return LocalRegistryAccess::CanWrite(hive);
    }
    std::string AccountName() override { return account; }

    bool machineWritable = true;
    std::string account = "ann";
};

// The real file layer, with failures raised on request.
class FaultyFiles : public StoreFiles {
  public:
    int WriteTemporary(const std::filesystem::path& target, std::string_view data, mode_t mode,
                       std::filesystem::path& temporary) override {
        // A full disk while a file whose name holds the text is written.
        if (diskFullFor.has_value() && target.filename().string().find(*diskFullFor) != std::string::npos)
            return 112;
        return StoreFiles::WriteTemporary(target, data, mode, temporary);
    }
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (failRenameInto.has_value() && to == *failRenameInto) return 5;
        return StoreFiles::Rename(from, to);
    }

    std::optional<std::string> diskFullFor;
    std::optional<std::filesystem::path> failRenameInto;
};

class StoreFixture {
  public:
    StoreFixture()
        : test_("TANDELO_TEST", "1"),
          cRoot_("TANDELO_FILEXFER_ROOT", (dir_.Path() / "c").string()),
          registryRoot_("TANDELO_REGISTRY_ROOT", (dir_.Path() / "c" / "reg").string()) {
        std::filesystem::create_directories(C());
        context.installFolder = C() / "opt" / "tandelo";
        context.recoveryFolder = C() / "data" / "RECOVERY";
        context.files = &files;
        context.registry = &registry;
        context.now = [this] { return now; };
    }

    // The local path of a C:\ path.
    std::filesystem::path C(const std::string& relative = "") const {
        return relative.empty() ? dir_.Path() / "c" : dir_.Path() / "c" / relative;
    }
    std::filesystem::path Recovery(const std::string& relative = "") const {
        return relative.empty() ? context.recoveryFolder : context.recoveryFolder / relative;
    }
    platform::IniFile Settings() const { return platform::IniFile(SettingsPath(context.recoveryFolder)); }

    // Writes the selection: the registry flag and custom files in Windows form.
    void Select(bool registry, const std::vector<std::string>& custom) {
        // As the agent's first start makes it.
        std::filesystem::create_directories(context.recoveryFolder.parent_path());
        ::mkdir(context.recoveryFolder.c_str(), 0700);
        auto settings = Settings();
        settings.WriteString("REGISTRY_FILES", "Files", registry ? "1" : "0");
        settings.DeleteSection("CUSTOM_FILES");
        for (std::size_t i = 0; i < custom.size(); ++i)
            settings.WriteString("CUSTOM_FILES", "File" + std::to_string(i), custom[i]);
    }

    void Write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(C(relative).parent_path());
        testfiles::WriteText(C(relative), text);
    }
    std::string Read(const std::string& relative) const { return testfiles::ReadText(C(relative)); }

    platform::testing::TempDir dir_;
    platform::testing::ScopedEnv test_;
    platform::testing::ScopedEnv cRoot_;
    platform::testing::ScopedEnv registryRoot_;
    FaultyFiles files;
    TestRegistryAccess registry;
    std::int64_t now = 1765980000;  // 2025-12-17 14:00 UTC
    StoreContext context;
};

inline mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace recovery::testing
