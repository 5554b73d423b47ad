#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "session/util/screen_size.h"
#include "session/util/system_names.h"
#include "tests/support/virtual_display.h"

namespace netsession {
namespace {

TEST(SystemNames, OsNameTable) {
    struct Case {
        unsigned major;
        unsigned minor;
        bool win9x;
        const char* name;
    };
    const Case cases[] = {
        {3, 51, false, "Windows NT 3.51"}, {3, 10, false, "Windows NT 3.51"},
        {4, 0, true, "Windows 95"},        {4, 0, false, "Windows NT 4.0"},
        {4, 10, true, "Windows 98"},       {4, 90, true, "Windows Me"},
        {4, 3, true, "Windows Win32"},     {5, 0, false, "Windows 2000"},
        {5, 1, false, "Windows XP"},       {5, 2, false, "Windows Server 2003"},
        {5, 3, false, "Windows Win32"},    {6, 0, false, "Windows Win32"},  // Vista
        {10, 0, false, "Windows Win32"},   {0, 0, false, "Windows Win32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " 9x " << c.win9x);
        EXPECT_EQ(OsNameFromVersion(c.major, c.minor, c.win9x), c.name);
    }
    EXPECT_EQ(OperatingSystemName(), "Windows Win32");
}

TEST(SystemNames, ProcessorName) {
    EXPECT_EQ(ProcessorNameFromMachine("ia64"), "IA64");
    for (const char* machine : {"x86_64", "i686", "aarch64", ""}) {
        EXPECT_EQ(ProcessorNameFromMachine(machine), "x86") << machine;
    }
#if defined(__ia64__)
    EXPECT_EQ(ProcessorName(), "IA64");
#else
    EXPECT_EQ(ProcessorName(), "x86");
#endif
}

using testsupport::DisplayVariable;
using testsupport::VirtualDisplay;

TEST(ScreenSize, NoDisplayGivesZero) {
    const DisplayVariable keep;
    unsetenv("DISPLAY");
    ScreenSize size = QueryScreenSize();
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);

    setenv("DISPLAY", ":4093", 1);  // no server there
    size = QueryScreenSize();
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
}

TEST(ScreenSize, ReadsTheDisplaysScreen) {
    const DisplayVariable keep;
    const VirtualDisplay xvfb("1234x567x24");
    ASSERT_FALSE(xvfb.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.Name().c_str(), 1);
    const ScreenSize size = QueryScreenSize();
    EXPECT_EQ(size.width, 1234);
    EXPECT_EQ(size.height, 567);
}

}  // namespace
}  // namespace netsession
