#include <gtest/gtest.h>

#include "plugins/filexfer/host/host_texts.h"

namespace ftx {
namespace {

TEST(FormatSize, Table) {
    struct Case {
        double bytes;
        bool force;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {1023, false, 1, "1023 Bytes"},  {50, true, 1, "0.1 K"},       {0, false, 1, "0 Bytes"},
        {1024, false, 1, "1.0 K"},       {1536, false, 0, "2 K"},      {1048576, false, 2, "1.00 MB"},
        {5.5 * 1073741824.0, false, 1, "5.5 GB"}, {2048.0 * 1073741824.0, false, 0, "2048 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes, c.force, c.decimals), c.expected) << c.bytes;
}

RfoRecord SysInfo(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                  std::uint32_t build, const char* servicePack, std::uint16_t arch,
                  std::uint32_t type, std::uint32_t status = 1) {
    RfoRecord r;
    r.SetU32(kRfoStatusOffset, status);
    r.SetU32(kRfoTypeOffset, GET_SYS_INFO_RESP);
    r.SetText(rfo::kSysComputer, 16, "OFFICE-PC");
    r.SetText(rfo::kSysUser, 40, "ann");
    r.SetU32(rfo::kSysVersion, 148);
    r.SetU32(rfo::kSysVersion + 4, major);
    r.SetU32(rfo::kSysVersion + 8, minor);
    r.SetU32(rfo::kSysVersion + 12, build);
    r.SetU32(rfo::kSysVersion + 16, platformId);
    r.SetText(rfo::kSysVersion + 20, 128, servicePack);
    r.bytes[rfo::kSysCpu] = static_cast<std::uint8_t>(arch);
    r.SetU32(rfo::kSysCpu + 20, 2);
    r.SetU32(rfo::kSysCpu + 24, type);
    return r;
}

TEST(SystemInfoTexts, Table) {
    struct Case {
        RfoRecord record;
        const char* system;
        const char* version;
        const char* processor;
    };
    const Case cases[] = {
        {SysInfo(1, 4, 10, 0x0A0A08AE, "", 0, 586), "Microsoft Windows 98", "4.10.2222", "2 Intel Pentium"},
        {SysInfo(1, 4, 0, 950, "", 0, 486), "Microsoft Windows 95", "4.0.950", "2 Intel 486"},
        {SysInfo(2, 4, 0, 1381, "Service Pack 6", 1, 4000), "Microsoft Windows NT", "4.0.1381", "2 Mips Unknown"},
        {SysInfo(2, 5, 0, 2195, "", 2, 21064), "Microsoft Windows 2000", "5.0.2195", "2 Alpha Unknown"},
        {SysInfo(2, 6, 1, 12, "Linux 6.1.12-amd64", 9, 8664), "Linux 6.1.12-amd64", "6.1.12", "2 Unknown Unknown"},
        {SysInfo(2, 5, 0, 1, "", 3, 386, 33), "", "", "2 PPC 386"},
    };
    for (const auto& c : cases) {
        const ComputerTexts t = SystemInfoTexts(c.record);
        EXPECT_EQ(t.name, "Office-pc");
        EXPECT_EQ(t.user, "ann");
        EXPECT_EQ(t.system, c.system);
        EXPECT_EQ(t.version, c.version);
        EXPECT_EQ(t.processor, c.processor);
    }
}

}  // namespace
}  // namespace ftx
