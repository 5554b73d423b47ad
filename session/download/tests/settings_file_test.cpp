// The session's settings file: its download from a real HTTP responder into the image
// folder, the look-up order and defaults of GetIniValue, and the file's removal with its
// owner.
#include "session/download/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "tests/support/http_responder.h"

namespace {

using netsession::IniDefaults;
using netsession::SettingsFile;
using netsession::SettingsRequest;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using platform::testing::TempRegistry;
using testsupport::HttpRequest;
using testsupport::HttpResponder;
using testsupport::HttpResponse;

constexpr char kSettings[] =
    "[None]\r\n"
    "Other=x\r\n"
    "[Both]\r\n"
    "Host.Type=from-host\r\n"
    "Type=from-plain\r\n"
    "[All]\r\n"
    "RS.Host.Type=rs-host\r\n"
    "host.type=host\r\n"
    "RS.Type=rs\r\n"
    "Type=plain\r\n"
    "[Empty]\r\n"
    "Type=\r\n";

struct SettingsServer {
    HttpResponder responder{[](const HttpRequest& request) {
        if (request.target.starts_with("/dovx$/netsession.asp?")) {
            return HttpResponse::Text(200, kSettings);
        }
        return HttpResponse::Text(404, "no");
    }};

    SettingsRequest Request(const std::filesystem::path& folder, std::string sessionId = "4711",
                            int sessionType = 3) const {
        SettingsRequest request;
        request.webServer = "127.0.0.1:" + responder.PortText();
        request.sessionId = std::move(sessionId);
        request.userId = "u 1&x=y";
        request.sessionType = sessionType;
        request.folder = folder;
        request.download.proxy = "";  // straight to the responder
        return request;
    }
};

TEST(SettingsFile, TheLookupOrderAndDefaultsOfEachRole) {
    TempDir dir;
    SettingsServer server;
    SettingsFile settings;
    ASSERT_EQ(settings.Init(server.Request(dir.Path())), 0);

    const IniDefaults all{"plain-d", "host-d", "su-d", "sh-d"};
    const IniDefaults noSupport{"plain-d", "host-d", nullptr, nullptr};
    const IniDefaults onlyPlain{"plain-d", nullptr, nullptr, nullptr};
    const IniDefaults none{};
    struct Case {
        const char* section;
        const char* prefix;
        const char* role;
        IniDefaults defaults;
        const char* expected;
    };
    const Case cases[] = {
        // Nothing in the file: the default of the role.
        {"None", "RS", "Host", {"0", "1", "1", "2"}, "2"},
        {"None", "RS", "User", all, "su-d"},
        {"None", "WC", "Host", all, "host-d"},
        {"None", "WC", "User", all, "plain-d"},
        {"None", "RS", "Host", noSupport, "host-d"},
        {"None", "RS", "User", noSupport, "plain-d"},
        {"None", "WC", "Host", onlyPlain, "plain-d"},
        {"None", "WC", "User", none, ""},
        // Host.Type for a host, Type for a user.
        {"Both", "WC", "Host", all, "from-host"},
        {"Both", "WC", "User", all, "from-plain"},
        {"Both", "RS", "Host", all, "from-host"},
        // Prefix and role first, then role, then prefix, then the key itself; names compare
        // without regard to case.
        {"All", "RS", "Host", all, "rs-host"},
        {"All", "WC", "Host", all, "host"},
        {"All", "RS", "User", all, "rs"},
        {"All", "WC", "User", all, "plain"},
        // A key that is there with an empty value is found.
        {"Empty", "WC", "User", all, ""},
        // A missing section is like missing keys.
        {"Nowhere", "RS", "User", all, "su-d"},
    };
    for (const Case& c : cases) {
        const auto value = settings.Lookup(c.section, "Type", c.prefix, c.role, c.defaults);
        ASSERT_TRUE(value) << c.section << " " << c.prefix << "." << c.role;
        EXPECT_EQ(*value, c.expected) << c.section << " " << c.prefix << "." << c.role;
    }
}

TEST(SettingsFile, WithoutAFileOnlyADefaultIsCopied) {
    SettingsFile settings;
    EXPECT_EQ(settings.Lookup("Any", "Type", "RS", "Host", {"0", nullptr, "1", "2"}), "2");
    EXPECT_EQ(settings.Lookup("Any", "Type", "WC", "User", {}), std::nullopt);

    char buffer[8] = "keep";
    netsession::CopyIniValue(std::nullopt, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "keep");
    netsession::CopyIniValue(std::string("1234567890"), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "1234567");
    netsession::CopyIniValue(std::string(""), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(SettingsFile, InitTwiceDownloadsOnceAndTheOwnerRemovesTheFile) {
    TempDir dir;
    SettingsServer server;
    std::filesystem::path path;
    {
        SettingsFile settings;
        ASSERT_EQ(settings.Init(server.Request(dir.Path())), 0);
        ASSERT_EQ(settings.Init(server.Request(dir.Path())), 0);
        EXPECT_EQ(server.responder.RequestCount(), 1);
        path = settings.Path();
        EXPECT_EQ(path, dir.Path() / "4711.ini");
        EXPECT_TRUE(std::filesystem::exists(path));

        // The address carries the ids encoded and the session type.
        const auto requests = server.responder.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/dovx$/netsession.asp?SID=4711&UID=u%201%26x%3Dy&MID=3");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(SettingsFile, TheFileIsTheUsersOnlyAndBoundInSize) {
    TempDir dir;
    SettingsServer server;
    {
        SettingsFile settings;
        ASSERT_EQ(settings.Init(server.Request(dir.Path())), 0);
        struct stat info {};
        ASSERT_EQ(::stat(settings.Path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // A page far larger than any settings text is refused, whatever the caller's own bound.
    HttpResponder huge([](const HttpRequest&) {
        return HttpResponse::Text(200, "[Common]\r\n" + std::string(2u << 20, ';'));
    });
    SettingsRequest request = server.Request(dir.Path());
    request.webServer = "127.0.0.1:" + huge.PortText();
    SettingsFile settings;
    EXPECT_EQ(settings.Init(request), platform::kErrorFileTooLarge);
    EXPECT_FALSE(settings.HasFile());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(SettingsFile, ASessionIdThatWouldLeaveTheFolderIsRefused) {
    TempDir dir;
    SettingsServer server;
    for (const std::string& id :
         std::vector<std::string>{"../4711", "a/b", "a\\b", "..", "x\ny", "x\x7f"}) {
        SettingsFile settings;
        EXPECT_EQ(settings.Init(server.Request(dir.Path(), id)), platform::kErrorInvalidParameter)
            << id;
        EXPECT_FALSE(settings.HasFile());
    }
    EXPECT_EQ(server.responder.RequestCount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(netsession::IsValidSettingsSessionId("S-12.34_x"));
}

TEST(SettingsFile, AFailedDownloadLeavesNoFileAndTheDefaultsApply) {
    TempDir dir;
    SettingsServer server;
    SettingsFile settings;
    SettingsRequest request = server.Request(dir.Path());
    request.webServer += "/elsewhere";  // answered with 404
    EXPECT_EQ(settings.Init(request), platform::kErrorFileNotFound);
    EXPECT_FALSE(settings.HasFile());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_EQ(settings.Lookup("Both", "Type", "WC", "Host", {"p", "h"}), "h");
    // A later Init tries again.
    EXPECT_EQ(settings.Init(server.Request(dir.Path())), 0);
    EXPECT_TRUE(settings.HasFile());
}

TEST(SettingsFile, TheFileGoesIntoTheImageFolderOfTheRegistry) {
    TempRegistry registry;
    TempDir userImage;
    TempDir machineImage;
    SettingsServer server;
    TempDir home;
    ScopedEnv cacheVariable("XDG_CACHE_HOME", (home.Path() / "cache").string());
    {
        // Without the value: the user's cache folder, made private to the user.
        SettingsFile settings;
        ASSERT_EQ(settings.Init(server.Request({})), 0);
        const std::filesystem::path folder = home.Path() / "cache" / "tandelo";
        EXPECT_EQ(settings.Path(), folder / "4711.ini");
        EXPECT_TRUE(std::filesystem::exists(settings.Path()));
        EXPECT_EQ(std::filesystem::status(folder).permissions(),
                  std::filesystem::perms::owner_all);
    }
    {
        // A relative XDG_CACHE_HOME does not count: $HOME/.cache then.
        ScopedEnv relative("XDG_CACHE_HOME", "cache");
        ScopedEnv homeVariable("HOME", home.Path().string());
        SettingsFile settings;
        ASSERT_EQ(settings.Init(server.Request({})), 0);
        EXPECT_EQ(settings.Path(), home.Path() / ".cache" / "tandelo" / "4711.ini");
    }
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    ASSERT_EQ(machine.SetString(netsession::kClientKey, "Image", machineImage.Path().string()), 0);
    {
        SettingsFile settings;
        ASSERT_EQ(settings.Init(server.Request({})), 0);
        EXPECT_EQ(settings.Path(), machineImage.Path() / "4711.ini");
    }
    platform::RegistryStore user(platform::RootKey::CurrentUser);
    ASSERT_EQ(user.SetString(netsession::kClientKey, "Image", userImage.Path().string() + "/"), 0);
    {
        SettingsFile settings;
        ASSERT_EQ(settings.Init(server.Request({})), 0);
        EXPECT_EQ(settings.Path(), userImage.Path() / "4711.ini");
        EXPECT_TRUE(std::filesystem::exists(settings.Path()));
    }
    std::filesystem::path path;
    EXPECT_EQ(netsession::ImageFolderFile("../x", path), platform::kErrorInvalidParameter);
}

}  // namespace
