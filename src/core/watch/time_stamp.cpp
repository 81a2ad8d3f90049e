#include "core/watch/time_stamp.h"

#include <QLocale>

#include <cstdint>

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
    if (moment.time() == QTime(0, 0))
        return locale.toString(moment.date(), dateFormat).toLocal8Bit().toStdString();
    // Lines come in bursts within one second: its text is made once.
    thread_local std::int64_t lastSecond = -1;
    thread_local int lastOffset = 0;
    thread_local std::string lastText;
    const std::int64_t second = moment.toSecsSinceEpoch();
    const int offset = moment.offsetFromUtc();
    if (second == lastSecond && offset == lastOffset)
        return lastText;
    const QString text
        = locale.toString(moment.date(), dateFormat) + QLatin1Char(' ') + locale.toString(moment.time(), timeFormat);
    lastSecond = second;
    lastOffset = offset;
    lastText = text.toLocal8Bit().toStdString();
    return lastText;
}

std::string LogLine(const QDateTime& moment, const std::string& message)
{
    return LogTimeStamp(moment) + " : " + message;
}
