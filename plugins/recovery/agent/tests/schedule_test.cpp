// The automated backups: the date rules in a real time zone, and the checks with a moved clock.
#include <gtest/gtest.h>
#include <time.h>

#include "plugins/recovery/agent/schedule_dates.h"
#include "plugins/recovery/agent/tests/agent_fixture.h"
#include "plugins/recovery/store/config_list.h"
#include "plugins/recovery/store/config_object.h"

namespace recovery {
namespace {

using namespace protocol;

// TZ set for the scope, and the time-zone database read again.
class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) : env_("TZ", zone) { ::tzset(); }
    ~ScopedZone() { ::tzset(); }

  private:
    platform::testing::ScopedEnv env_;
};

std::int64_t Local(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(ScheduleDates, BerlinTable) {
    ScopedZone zone("Europe/Berlin");
    // 2027-03-08 is a Monday; 2027 is not a leap year.
    struct Case {
        const char* what;
        std::int64_t got;
        std::int64_t want;
    };
    const Case cases[] = {
        {"daily at noon", NextDaily(Local(2027, 3, 10, 12)), Local(2027, 3, 11)},
        {"daily just before midnight", NextDaily(Local(2027, 3, 10, 23, 59)), Local(2027, 3, 11)},
        {"weekly from a Monday", NextWeekly(Local(2027, 3, 8, 9), 1), Local(2027, 3, 15)},
        {"weekly from a Wednesday", NextWeekly(Local(2027, 3, 10, 9), 1), Local(2027, 3, 15)},
        {"weekly to a Sunday", NextWeekly(Local(2027, 3, 13, 9), 0), Local(2027, 3, 14)},
        {"monthly on the 31st from 10 January", NextMonthly(Local(2027, 1, 10, 15), 31), Local(2027, 2, 28)},
        {"monthly on the 2nd", NextMonthly(Local(2027, 1, 10, 15), 2), Local(2027, 2, 2)},
        {"monthly across the year", NextMonthly(Local(2027, 12, 31, 15), 31), Local(2028, 1, 31)},
        // The spring change (28 March 2027, 23 hours) and the autumn change (31 October 2027,
        // 25 hours): the next day still starts at midnight.
        {"daily across the spring change", NextDaily(Local(2027, 3, 28, 12)), Local(2027, 3, 29)},
        {"daily into the spring change", NextDaily(Local(2027, 3, 27, 12)), Local(2027, 3, 28)},
        {"daily across the autumn change", NextDaily(Local(2027, 10, 31, 12)), Local(2027, 11, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want);
    }
    // A check at 23:59 of the day after a daily backup's day waits 60 s.
    EXPECT_EQ(NextDaily(Local(2027, 3, 10, 8)) - Local(2027, 3, 10, 23, 59), 60);
}

class Schedule : public ::testing::Test, public testing::AgentFixture {
  protected:
    void SetUp() override {
        Write("a.txt", "a");
        now = Local(2027, 3, 10, 23, 59);
    }
    std::vector<std::string> Descriptions() {
        std::vector<std::string> out;
        CConfigList list(context);
        for (const auto& item : list.Items()) out.push_back(item->GetDescription());
        return out;
    }
    ScopedZone zone_{"Europe/Berlin"};
};

TEST_F(Schedule, TheFirstMonthlyCheckMakesTheInitialBackup) {
    auto host = MakeHost();
    Select(false, {"C:\\a.txt"});
    host->Schedule(false);
    EXPECT_EQ(Descriptions(), std::vector<std::string>{"Initial Configuration Backup"});
    EXPECT_EQ(Settings().ReadString("SALVANTO", "InitialCfgFile"), std::to_string(now));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.back(), 600u);  // the next one is weeks away: at most 600 s
}

TEST_F(Schedule, DailyChecksFollowTheClock) {
    auto host = MakeHost();
    Select(false, {"C:\\a.txt"});
    Settings().WriteString("SALVANTO", "AutoSave", "1");
    now = Local(2027, 3, 10, 8);
    host->Schedule(false);  // no backup yet: one is due at once
    EXPECT_EQ(Descriptions(), std::vector<std::string>{"Automated Daily Backup"});
    now = Local(2027, 3, 10, 23, 59);
    host->Schedule(false);
    EXPECT_EQ(Descriptions().size(), 1u);
    EXPECT_EQ(timers.back(), 60u);
    now = Local(2027, 3, 11, 0, 0);
    host->Schedule(false);
    EXPECT_EQ(Descriptions().size(), 2u);
}

TEST_F(Schedule, NoneStillPrunesAndBootBacksUpAtOnce) {
    auto host = MakeHost();
    Select(false, {"C:\\a.txt"});
    for (int i = 0; i < 3; ++i) {
        ++now;
        CConfigObject backup(context);
        ASSERT_EQ(backup.Capture("b"), 0);
    }
    Settings().WriteString("SALVANTO", "AutoSave", "4");
    Settings().WriteString("SALVANTO", "MaxConfigs", "2");
    host->Schedule(true);
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"b", "b"}));

    // Boot mode set by the console: a backup at once.
    Settings().WriteString("SALVANTO", "MaxConfigs", "10");
    ++now;
    SAutoSaveMsg reply;
    ASSERT_EQ(ReadAutoSaveMsg(Ask(*host, WriteAutoSaveMsg({{RC_SET_AUTOSAVE, 1, 3, 0}, 0, 1, 1, 10})), reply), 0);
    EXPECT_EQ(Descriptions().front(), "Automated Backup at Boot");
}

TEST_F(Schedule, AHeldAutoMutexLeavesTheTimerAlone) {
    mutexes.autoExists = true;
    auto host = MakeHost();
    host->Schedule(false);
    EXPECT_TRUE(timers.empty());
    EXPECT_EQ(mutexes.released, 1);
    // Held by another program: the agent keeps its own timer.
    mutexes.autoHeldByOther = true;
    auto other = MakeHost();
    other->Schedule(false);
    EXPECT_EQ(timers.size(), 1u);
}

}  // namespace
}  // namespace recovery
