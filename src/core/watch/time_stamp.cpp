#include "core/watch/time_stamp.h"

#include <QLocale>

namespace {

// The locale's long time format with its time-zone fields ("t", outside
// quotes) and the blanks that lead up to them removed.
QString longTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) {
            while (!result.isEmpty() && result.back().isSpace())
                result.chop(1);
            continue;
        }
        result.append(c);
    }
    return result.trimmed();
}

} // namespace

std::string LogTimeStamp(const QDateTime& moment)
{
    static const QLocale locale = QLocale::system();
    static const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    static const QString timeFormat = longTimeFormatWithoutZone(locale);
    QString text = locale.toString(moment.date(), dateFormat);
    if (moment.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(moment.time(), timeFormat);
    return text.toLocal8Bit().toStdString();
}

std::string LogLine(const QDateTime& moment, const std::string& message)
{
    return LogTimeStamp(moment) + " : " + message;
}
