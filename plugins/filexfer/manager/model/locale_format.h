// Numbers and dates as the user's locale writes them: one formatter, made once from the
// default locale, through which the file manager writes sizes, counts and file times.
#pragma once

#include <cstdint>

#include <QLocale>
#include <QString>

namespace ftx {

class CLocaleFormat {
  public:
    CLocaleFormat();
    explicit CLocaleFormat(const QLocale& locale);

    // The value in fixed notation with the locale's separators and grouping; `digits`
    // decimals, or the locale's usual count (2) when -1.
    QString FormatNumber(double value, int digits = -1) const;
    // A FILETIME (100-ns units since 1601, UTC) in local time, the locale's short form.
    QString FormatDate(std::uint64_t fileTime) const;

  private:
    QLocale locale_;
};

// FILETIME <-> Unix milliseconds.
std::int64_t FileTimeToUnixMs(std::uint64_t fileTime);

}  // namespace ftx
