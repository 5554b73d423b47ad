// libnetsession.so as its callers load it: the exported names are there, the internal ones
// are not, and an off-line connection works through the interface alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "session/netsession.h"

namespace {

TEST(NetsessionLibrary, ExportsTheInterfaceAndHidesTheRest) {
    for (const char* name : {"_Z4SendPviiS_i", "_Z7GetInfoPvi", "_Z7ConnectPKPKcP13_MESSAGE_HOOKi",
                             "_Z5xFreeP6_CLINK", "_ZN8CMessageC1EP6_CLINK",
                             "_ZN10netsession15ReadImageFolderERNSt10filesystem7__cxx114pathE"}) {
        EXPECT_NE(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
    }
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "_ZN10netsession11SendRequestERNS_10ConnectionEiiPKvi"),
              nullptr);
}

TEST(NetsessionLibrary, AnOfflineConnectionThroughTheInterface) {
    CConnection connection;
    ASSERT_NE(connection.connection, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(::GetInfo(connection.connection, 0))),
              "Off-Line");
    EXPECT_STREQ(::GetProperty(connection.connection, 25), "OffLine");
    EXPECT_EQ(::Send(connection.connection, 7, 0, const_cast<char*>("abc"), 3), 0);
    EXPECT_EQ(::xGetLastError(nullptr), 6);
}

}  // namespace
