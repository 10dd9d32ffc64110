// The date built-ins on the system's calendar routines: UTC and a zone with
// daylight saving (tzdata), the time-zone setting, dates before 1970, values
// no calendar holds, and formatting in a locale of the user's environment
// (de_DE.UTF-8 made by localedef into a temporary directory) without ever
// switching the process locale.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "builtin_call_support.h"
#include "builtins/misc/date_builtins.h"
#include "foundation/user_locale.h"

namespace {

constexpr double kHalfSecond = 0.5 / 86400.0;

// TZ for the length of a test; the setting back to local time after.
class ZoneFixture : public ::testing::Test {
protected:
    void UseZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    void SetUp() override
    {
        if (const char* tz = getenv("TZ")) m_old = tz, m_had = true;
        UseZone("UTC");
        Date_SetUtc(false);
    }
    void TearDown() override
    {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        Date_SetUtc(false);
    }
    double Create(int y, int mo, int d, int h, int mi, int s)
    {
        return CallReal("date_create_datetime",
                        {MakeReal(y), MakeReal(mo), MakeReal(d), MakeReal(h), MakeReal(mi), MakeReal(s)});
    }
    double Part(const char* name, double date) { return CallReal(name, {MakeReal(date)}); }
    ErrorCapture errors;

private:
    std::string m_old;
    bool m_had = false;
};

TEST_F(ZoneFixture, EpochAndTheDaysAroundIt)
{
    CallVoid("date_set_timezone", {MakeReal(1)});
    EXPECT_EQ(CallReal("date_get_timezone", {}), 1.0);
    EXPECT_EQ(Part("date_get_year", 25569), 1970.0);
    const double epoch = Create(1970, 1, 1, 0, 0, 0);
    EXPECT_NEAR(epoch, 25569 + kHalfSecond, 1e-12);
    // No window around 25569 that would read the epoch as 2040.
    EXPECT_EQ(Part("date_get_year", epoch), 1970.0);
    EXPECT_EQ(Part("date_get_second", epoch), 0.0);
}

// The last second of 1969 is the system's failure value as well: it is a
// valid date, not a fatal error, and reads back as itself.
TEST_F(ZoneFixture, TheLastSecondOf1969IsNoError)
{
    CallVoid("date_set_timezone", {MakeReal(1)});
    double d = 0;
    const std::string report = errors.Run([&] { d = Create(1969, 12, 31, 23, 59, 59); });
    EXPECT_EQ(report, "");
    EXPECT_NEAR(d, 25569 - kHalfSecond, 1e-12);
    EXPECT_EQ(Part("date_get_year", d), 1969.0);
    EXPECT_EQ(Part("date_get_second", d), 59.0);
    // A conversion the system really cannot make is still fatal.
    const std::string overflow = errors.Run([&] { Create(2147483647, 2147483647, 1, 0, 0, 0); });
    EXPECT_NE(overflow.find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
              std::string::npos)
        << overflow;
}

// Seconds come from a date by floor: a date before 1970 reads the second it
// lies in, not the one after.
TEST_F(ZoneFixture, DatesBefore1970ReadTheirOwnSecond)
{
    CallVoid("date_set_timezone", {MakeReal(1)});
    const double d = Create(1960, 5, 1, 10, 20, 30);
    EXPECT_EQ(Part("date_get_year", d), 1960.0);
    EXPECT_EQ(Part("date_get_month", d), 5.0);
    EXPECT_EQ(Part("date_get_day", d), 1.0);
    EXPECT_EQ(Part("date_get_hour", d), 10.0);
    EXPECT_EQ(Part("date_get_minute", d), 20.0);
    EXPECT_EQ(Part("date_get_second", d), 30.0);
}

TEST_F(ZoneFixture, ValuesNoCalendarHoldsGiveTheStartingResult)
{
    const double nan = std::nan(""), inf = INFINITY;
    for (double v : {nan, inf, -inf, 1e300}) {
        EXPECT_EQ(Part("date_get_year", v), -1.0) << v;
        EXPECT_EQ(Part("date_get_day_of_year", v), 0.0) << v;
        EXPECT_EQ(Part("date_days_in_month", v), 0.0) << v;
        EXPECT_EQ(CallText("date_datetime_string", {MakeReal(v)}), "invalid time") << v;
        EXPECT_EQ(CallReal("date_inc_day", {MakeReal(v), MakeReal(1)}), -1.0) << v;
    }
    // A count that would take the field out of its range.
    EXPECT_EQ(CallReal("date_inc_week", {MakeReal(45000), MakeReal(2147483647.0)}), -1.0);
}

TEST_F(ZoneFixture, PartsOfTheYear)
{
    CallVoid("date_set_timezone", {MakeReal(1)});
    const struct {
        int y, mo, d, h;
        const char* part;
        double expected;
    } cases[] = {
        {2024, 1, 6, 0, "date_get_week", 0},         {2024, 1, 7, 0, "date_get_week", 1},
        {2023, 12, 31, 0, "date_get_week", 52},      {2024, 1, 1, 0, "date_get_day_of_year", 1},
        {2024, 1, 1, 5, "date_get_hour_of_year", 5}, {2024, 3, 1, 0, "date_get_day_of_year", 61},
        {2024, 1, 2, 0, "date_get_minute_of_year", 1440}, {2024, 1, 1, 1, "date_get_second_of_year", 3600},
        {2024, 2, 10, 0, "date_days_in_month", 29},  {2100, 2, 10, 0, "date_days_in_month", 28},
        {1900, 6, 1, 0, "date_days_in_year", 365},   {2000, 6, 1, 0, "date_days_in_year", 366},
        {2024, 6, 1, 0, "date_leap_year", 1},        {2024, 6, 1, 0, "date_get_weekday", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Part(c.part, Create(c.y, c.mo, c.d, c.h, 0, 0)), c.expected) << c.part << " " << c.y << "-" << c.mo;
    }
}

TEST_F(ZoneFixture, AddingWorksInUtcUnderEitherSetting)
{
    UseZone("Europe/Berlin");
    for (double zone : {0.0, 1.0}) {
        CallVoid("date_set_timezone", {MakeReal(1)});
        const double jan31 = Create(2023, 1, 31, 12, 0, 0);
        const double leapJan31 = Create(2024, 1, 31, 12, 0, 0);
        CallVoid("date_set_timezone", {MakeReal(zone)});
        const double next = CallReal("date_inc_month", {MakeReal(jan31), MakeReal(1)});
        const double leapNext = CallReal("date_inc_month", {MakeReal(leapJan31), MakeReal(1)});
        CallVoid("date_set_timezone", {MakeReal(1)});
        EXPECT_EQ(Part("date_get_month", next), 3.0);
        EXPECT_EQ(Part("date_get_day", next), 3.0);
        EXPECT_EQ(Part("date_get_day", leapNext), 2.0);
        EXPECT_EQ(Part("date_get_hour", CallReal("date_inc_hour", {MakeReal(jan31), MakeReal(30)})), 18.0);
    }
}

// Local time follows the zone's daylight saving; the UTC setting reads the
// same instant in UTC.
TEST_F(ZoneFixture, LocalTimeAndDaylightSaving)
{
    UseZone("Europe/Berlin");
    const double summer = Create(2024, 7, 1, 12, 0, 0);
    const double winter = Create(2024, 1, 15, 12, 0, 0);
    EXPECT_EQ(Part("date_get_hour", summer), 12.0);
    CallVoid("date_set_timezone", {MakeReal(1)});
    EXPECT_EQ(CallReal("date_get_timezone", {}), 1.0);
    EXPECT_EQ(Part("date_get_hour", summer), 10.0);
    EXPECT_EQ(Part("date_get_hour", winter), 11.0);
    CallVoid("date_set_timezone", {MakeReal(0)});
    EXPECT_EQ(Part("date_get_hour", winter), 12.0);
    // current_year and its siblings read the same setting.
    const std::tm now = Date_CurrentTm();
    EXPECT_GE(now.tm_year + 1900, 2024);
    EXPECT_EQ(CallReal("date_is_today", {MakeReal(CallReal("date_current_datetime", {}))}), 1.0);
    EXPECT_EQ(CallReal("date_is_today", {MakeReal(summer - 5000)}), 0.0);
}

TEST_F(ZoneFixture, ValidatingComparingAndSpans)
{
    const struct {
        int y, m, d;
        double valid;
    } dates[] = {{1969, 12, 31, 0}, {2024, 2, 29, 1}, {2100, 2, 29, 0}, {2000, 2, 29, 1}, {2024, 13, 1, 0}, {2024, 4, 31, 0}};
    for (const auto& c : dates) {
        EXPECT_EQ(CallReal("date_valid_date", {MakeReal(c.y), MakeReal(c.m), MakeReal(c.d)}), c.valid) << c.y << c.m << c.d;
    }
    EXPECT_EQ(CallReal("date_valid_time", {MakeReal(23), MakeReal(59), MakeReal(60)}), 0.0);
    EXPECT_EQ(CallReal("date_valid_datetime", {MakeReal(2024), MakeReal(1), MakeReal(1), MakeReal(0), MakeReal(0),
                                               MakeReal(0)}),
              1.0);
    EXPECT_EQ(CallReal("date_compare_date", {MakeReal(10.9), MakeReal(10.1)}), 0.0);
    EXPECT_EQ(CallReal("date_compare_time", {MakeReal(10.9), MakeReal(11.1)}), 1.0);
    EXPECT_EQ(CallReal("date_compare_datetime", {MakeReal(1), MakeReal(2)}), -1.0);
    EXPECT_NEAR(CallReal("date_year_span", {MakeReal(0), MakeReal(365.25)}), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(CallReal("date_hour_span", {MakeReal(2), MakeReal(1.5)}), 12.0);
    EXPECT_DOUBLE_EQ(CallReal("date_date_of", {MakeReal(-3.75)}), -3.0);
    EXPECT_DOUBLE_EQ(CallReal("date_time_of", {MakeReal(-3.75)}), -0.75);
    CallVoid("date_set_timezone", {MakeReal(1)});
    const double time = CallReal("date_create_time", {MakeReal(1), MakeReal(0), MakeReal(0)});
    EXPECT_NEAR(time, 1.0 + 1.0 / 24 + kHalfSecond, 1e-9);
    // The current date and time built-ins all give the date with its time.
    const double a = CallReal("date_current_datetime", {});
    const double b = CallReal("date_current_date", {});
    EXPECT_LT(b - a, 1.0 / 24);
    EXPECT_NE(b, std::trunc(b));
}

// A directory of its own holding the locale `name`.UTF-8 made from its
// source (for LOCPATH); empty when localedef failed.
std::string MakeLocaleDir(const std::string& name)
{
    char pattern[] = "/tmp/runner-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "";
    const std::string dir = pattern;
    const std::string command = "localedef -i " + name + " -f UTF-8 '" + dir + "/" + name + ".UTF-8' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? dir : "";
}

// A de_DE.UTF-8 locale made for the test: the date texts follow the user's
// environment, while another thread's "%.2f" keeps its point.
TEST_F(ZoneFixture, FormattingFollowsTheUsersLocaleWithoutTouchingTheProcessLocale)
{
    const std::string dir = MakeLocaleDir("de_DE");
    ASSERT_NE(dir, "") << "localedef -i de_DE";
    const char* oldLang = getenv("LC_ALL");
    const std::string savedLang = oldLang != nullptr ? oldLang : "";
    setenv("LOCPATH", dir.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    UserLocale_Reread();

    CallVoid("date_set_timezone", {MakeReal(1)});
    const double d = Create(2024, 12, 31, 18, 5, 9);
    std::atomic<bool> stop{false};
    std::atomic<int> commas{0};
    std::thread other([&] {
        while (!stop) {
            char text[32];
            snprintf(text, sizeof text, "%.2f", 1.5);
            if (std::string(text) != "1.50") ++commas;
        }
    });
    for (int i = 0; i < 200; ++i) EXPECT_EQ(CallText("date_date_string", {MakeReal(d)}), "31.12.2024");
    EXPECT_EQ(CallText("date_time_string", {MakeReal(d)}), "18:05:09");
    EXPECT_NE(CallText("date_datetime_string", {MakeReal(d)}).find("Dez"), std::string::npos);
    // string_upper maps by the same locale object.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(CallText("string_upper", {MakeString("straße ä")}), "STRAßE Ä");
    EXPECT_EQ(CallText("string_lower", {MakeString("ÄÖÜ")}), "äöü");
    stop = true;
    other.join();
    EXPECT_EQ(commas.load(), 0);
    EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");

    unsetenv("LOCPATH");
    if (oldLang != nullptr) {
        setenv("LC_ALL", savedLang.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    std::filesystem::remove_all(dir);
    // In the "C" locale the texts take its forms.
    setenv("LC_ALL", "C", 1);
    UserLocale_Reread();
    EXPECT_EQ(CallText("date_date_string", {MakeReal(d)}), "12/31/24");
    if (oldLang != nullptr) {
        setenv("LC_ALL", savedLang.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    UserLocale_Reread();
}

// ASCII text maps a byte at a time only where the locale keeps ASCII in
// ASCII: a Turkish locale's dotted capital I and dotless small i are not.
TEST(UserLocaleCase, AsciiTextMapsByTheLocale)
{
    const std::string dir = MakeLocaleDir("tr_TR");
    ASSERT_NE(dir, "") << "localedef -i tr_TR";
    const char* oldAll = getenv("LC_ALL");
    const std::string savedAll = oldAll != nullptr ? oldAll : "";
    const auto restore = [&] {
        unsetenv("LOCPATH");
        if (oldAll != nullptr) setenv("LC_ALL", savedAll.c_str(), 1);
        else unsetenv("LC_ALL");
        UserLocale_Reread();
    };
    const struct {
        const char* locale;
        const char* upperOfHi;
        const char* lowerOfHi;
    } cases[] = {
        {"C", "HI ZZ", "hi zz"},
        {"tr_TR.UTF-8", "H\xC4\xB0 ZZ", "h\xC4\xB1 zz"},  // İ, ı
        {"C", "HI ZZ", "hi zz"},  // the table follows the locale back
    };
    for (const auto& c : cases) {
        setenv("LOCPATH", dir.c_str(), 1);
        setenv("LC_ALL", c.locale, 1);
        UserLocale_Reread();
        EXPECT_EQ(CallText("string_upper", {MakeString("hi zZ")}), c.upperOfHi) << c.locale;
        EXPECT_EQ(CallText("string_lower", {MakeString("HI zZ")}), c.lowerOfHi) << c.locale;
        // Longer than the few bytes mapped on the stack.
        EXPECT_EQ(CallText("string_upper", {MakeString(std::string(300, 'a').c_str())}), std::string(300, 'A'));
    }
    restore();
    std::filesystem::remove_all(dir);
}

}  // namespace
