#include "plugins/filexfer/manager/model/locale_format.h"

#include <QDateTime>

namespace ftx {
namespace {
constexpr std::int64_t kUnixEpochIn1601Ms = 11644473600000LL;
constexpr int kDefaultDigits = 2;
}  // namespace

std::int64_t FileTimeToUnixMs(std::uint64_t fileTime) {
    return static_cast<std::int64_t>(fileTime / 10000) - kUnixEpochIn1601Ms;
}

CLocaleFormat::CLocaleFormat() : locale_(QLocale::system()) {
    locale_.setNumberOptions(locale_.numberOptions() & ~QLocale::OmitGroupSeparator);
}

CLocaleFormat::CLocaleFormat(const QLocale& locale) : locale_(locale) {
    locale_.setNumberOptions(locale_.numberOptions() & ~QLocale::OmitGroupSeparator);
}

QString CLocaleFormat::FormatNumber(double value, int digits) const {
    return locale_.toString(value, 'f', digits < 0 ? kDefaultDigits : digits);
}

QString CLocaleFormat::FormatDate(std::uint64_t fileTime) const {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(FileTimeToUnixMs(fileTime)).toLocalTime();
    return locale_.toString(t, QLocale::ShortFormat);
}

}  // namespace ftx
