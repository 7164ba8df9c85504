/*
 * Pins down the exact file name made from a moment, a format and a time zone. Moments are built
 * from calendar fields by at() and passed to make() with an explicit zone, while makeNow() reads a
 * VirtualClock and takes no zone. One test changes the process-wide default locale, so it has to
 * set it back before it ends.
 */
#include "KivoVesk/VeskFileName.h"

#include "Platform/VirtualClock.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Berlin is at UTC+1 on 5 March, so 09:07:02 there is stored as 08:07:02 UTC; the same value reads
// 15.07.02 at UTC+7 and 00.07.02 at UTC-8.
Clock::WallTime at(int year, int month, int day, int hour, int minute, int second, const QTimeZone& zone, int milliseconds = 0)
{
    QDateTime moment(QDate(year, month, day), QTime(hour, minute, second, milliseconds), zone);
    return Clock::WallTime(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

TEST(VeskFileName, DateTimeAndExtensionInTheGivenZone)
{
    QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    auto moment = at(2026, 3, 5, 9, 7, 2, berlin);
    EXPECT_EQ(VeskFileName::make(moment, VeskFormat::png, berlin), "Kivo Vesk 2026-03-05 at 09.07.02.png");
    EXPECT_EQ(VeskFileName::make(moment, VeskFormat::jpeg, berlin), "Kivo Vesk 2026-03-05 at 09.07.02.jpg");
    EXPECT_EQ(VeskFileName::make(moment, VeskFormat::heic, berlin), "Kivo Vesk 2026-03-05 at 09.07.02.heic");
    // The same moment elsewhere.
    EXPECT_EQ(VeskFileName::make(moment, VeskFormat::webp, QTimeZone("Asia/Ho_Chi_Minh")), "Kivo Vesk 2026-03-05 at 15.07.02.webp");
    EXPECT_EQ(VeskFileName::make(moment, VeskFormat::png, QTimeZone("America/Los_Angeles")), "Kivo Vesk 2026-03-05 at 00.07.02.png");
    // 24-hour clock, seconds not rounded up.
    EXPECT_EQ(VeskFileName::make(at(2026, 12, 31, 13, 5, 9, berlin, 999), VeskFormat::png, berlin), "Kivo Vesk 2026-12-31 at 13.05.09.png");
}

TEST(VeskFileName, WesternDigitsAndGregorianYearWhateverTheLocale)
{
    QTimeZone utc = QTimeZone::utc();
    auto moment = at(2026, 3, 5, 21, 7, 2, utc);
    for (QLocale locale : { QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Thai, QLocale::Thailand),
             QLocale(QLocale::Persian, QLocale::Iran), QLocale(QLocale::English, QLocale::UnitedStates) }) {
        // make() takes no locale, so the default is how one could leak in, with Arabic or Persian
        // digits or a Thai Buddhist year.
        QLocale::setDefault(locale);
        EXPECT_EQ(VeskFileName::make(moment, VeskFormat::png, utc), "Kivo Vesk 2026-03-05 at 21.07.02.png") << locale.name().toStdString();
    }
    QLocale::setDefault(QLocale::c());
}

TEST(VeskFileName, NowComesFromTheInjectedClock)
{
    VirtualClock clock;
    // Building the moment in the system zone keeps the expected text the same on machines set to
    // different zones.
    clock.setWallNow(at(2030, 1, 2, 3, 4, 5, QTimeZone::systemTimeZone()));
    EXPECT_EQ(VeskFileName::makeNow(clock, VeskFormat::png), "Kivo Vesk 2030-01-02 at 03.04.05.png");
}

}
}
