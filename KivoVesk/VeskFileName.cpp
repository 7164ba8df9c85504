#include "KivoVesk/VeskFileName.h"

#include <QtCore/QDateTime>

namespace kivo {

namespace VeskFileName {

std::string make(Clock::WallTime date, VeskFormat format, const QTimeZone& timeZone)
{
    using namespace std::chrono;
    // Whole seconds, counted down (a moment just before a second belongs to it).
    auto seconds = floor<std::chrono::seconds>(date.time_since_epoch()).count();
    QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, timeZone.isValid() ? timeZone : QTimeZone::utc());
    QDate day = local.date();
    QTime time = local.time();
    // Formatted by hand so no locale can bring its digits, calendar or clock.
    QString stamp = QString::asprintf("%04d-%02d-%02d at %02d.%02d.%02d", day.year(), day.month(), day.day(),
        time.hour(), time.minute(), time.second());
    return "Kivo Vesk " + stamp.toStdString() + "." + std::string(fileExtension(format));
}

std::string makeNow(const Clock& clock, VeskFormat format)
{
    return make(clock.wallNow(), format, QTimeZone::systemTimeZone());
}

}

}
