#include "PointReadings.h"

#include <QDateTime>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 86'400'000;
// A Unix time in milliseconds has at most 15 digits until the year 9999, and a sign.
constexpr qsizetype kMostMsDigits = 16;
constexpr qsizetype kMostTimeText = 64;

Result<qint64> timeParameter(const QUrlQuery &query, const QString &name)
{
    const QString example = u"give a date and time in ISO 8601, such as 2026-12-22T08:00:00+08:00, or Unix "
                            "milliseconds"_s;
    if (!query.hasQueryItem(name))
        return fail(u"%1 is missing: %2"_s.arg(name, example));
    const QString text = query.queryItemValue(name, QUrl::FullyDecoded).trimmed();
    if (text.size() > kMostTimeText)
        return fail(u"%1 is too long: %2"_s.arg(name, example));
    bool digits = !text.isEmpty() && text.size() <= kMostMsDigits;
    for (qsizetype i = 0; digits && i < text.size(); ++i)
        digits = text[i].isDigit() || (i == 0 && text[i] == u'-' && text.size() > 1);
    if (digits) {
        const qint64 ms = text.toLongLong(&digits);
        if (digits && ms >= kEarliestReadingMs && ms <= kLatestReadingMs)
            return ms;
        return fail(u"%1 lies outside the years 1 to 9999: \"%2\""_s.arg(name, text));
    }
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return fail(u"%1 must be a date and time in ISO 8601, such as 2026-12-22T08:00:00+08:00, or Unix "
                    "milliseconds, not \"%2\""_s.arg(name, text));
    return at.toMSecsSinceEpoch();
}

// A reading's own time to the millisecond, with its offset from UTC ("2026-12-22T08:15:00.250+08:00").
QString isoOfMs(qint64 ms)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    QString text = at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
    if (text.endsWith('Z'))
        text.replace(text.size() - 1, 1, u"+00:00"_s);
    return text;
}

QJsonValue numberOrNull(bool has, double value)
{
    return has ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

} // namespace

Result<ReadingsRequest> parseReadingsRequest(const QUrlQuery &query, const SiteSnapshot &site)
{
    ReadingsRequest request;
    if (!query.hasQueryItem(u"point"_s))
        return fail(
            u"point is missing: give a point as DEVICE.QUANTITY, such as M01.energy (/api/points lists "
            "them)"_s);
    const QString point = query.queryItemValue(u"point"_s, QUrl::FullyDecoded);
    const SitePointState *known = site.point(point);
    if (!known)
        return fail(
            u"no point \"%1\" is configured; /api/points lists them"_s.arg(point.left(kMostTimeText)));
    const Result<qint64> from = timeParameter(query, u"from"_s);
    if (!from)
        return from.failure();
    const Result<qint64> to = timeParameter(query, u"to"_s);
    if (!to)
        return to.failure();
    if (*to < *from)
        return fail(u"to (%1) is before from (%2)"_s.arg(isoOfMs(*to), isoOfMs(*from)));
    if (*to - *from > kMaxReadingsDays * kDayMs)
        return fail(u"from and to may be at most %1 days apart"_s.arg(kMaxReadingsDays));
    request.station = site.station;
    request.point = known->point;
    request.unit = known->unit;
    request.fromMs = *from;
    request.toMs = *to;
    return request;
}

Result<QJsonObject> readPointReadings(ReadingStore &store, const ReadingsRequest &request,
                                      const std::atomic<bool> &stop)
{
    // The store's ranges leave out their end; the request's takes it in.
    const qint64 endMs = request.toMs < kLatestReadingMs ? request.toMs + 1 : request.toMs;
    QJsonObject answer{
        {u"station"_s, request.station},      {u"point"_s, request.point},      {u"unit"_s, request.unit},
        {u"from"_s, isoOfMs(request.fromMs)}, {u"to"_s, isoOfMs(request.toMs)},
    };

    // One more than an answer holds tells that they do not fit.
    const Result<QList<Reading>> readings =
        store.readingsOf(request.station, request.point, request.fromMs, endMs, kMaxReadingsAnswered + 1);
    if (!readings)
        return readings.failure();
    if (readings->size() <= kMaxReadingsAnswered) {
        QJsonArray values;
        for (const Reading &reading : *readings)
            values.append(QJsonObject{
                {u"t"_s, isoOfMs(reading.atMs)}, {u"at_ms"_s, reading.atMs}, {u"value"_s, reading.value}});
        answer.insert(u"level"_s, u"reading"_s);
        answer.insert(u"readings"_s, values);
        return answer;
    }
    if (stop)
        return fail(u"stopped"_s);

    // Steps of the summary, which start on a whole minute or hour of Unix time: those from the
    // one holding from up to the one holding to.
    const bool minutes = (request.toMs - request.fromMs) / kMinuteMs + 1 <= kMaxReadingsAnswered;
    const qint64 stepMs = minutes ? kMinuteMs : kHourMs;
    const qint64 firstStep = request.fromMs - (((request.fromMs % stepMs) + stepMs) % stepMs);
    const Result<QList<ReadingRun>> runs =
        store.readingSummary(request.station, request.point, firstStep, endMs,
                             minutes ? ReadingStep::Minute : ReadingStep::Hour, kMaxReadingsAnswered);
    if (!runs)
        return runs.failure();
    QJsonArray steps;
    for (const ReadingRun &run : *runs) {
        const bool any = run.count > 0;
        steps.append(QJsonObject{
            {u"t"_s, isoOfMs(run.startMs)},
            {u"at_ms"_s, run.startMs},
            {u"count"_s, run.count},
            {u"min"_s, numberOrNull(any, run.low)},
            {u"max"_s, numberOrNull(any, run.high)},
            {u"first"_s, numberOrNull(any, run.first)},
            {u"last"_s, numberOrNull(any, run.last)},
        });
    }
    answer.insert(u"level"_s, minutes ? u"minute"_s : u"hour"_s);
    answer.insert(u"stepSeconds"_s, stepMs / 1000);
    answer.insert(u"readings"_s, steps);
    return answer;
}

QJsonObject pointsJson(const SiteSnapshot &site)
{
    QJsonArray points;
    for (const SitePointState &point : site.points) {
        const SiteDeviceState &device = site.deviceOf(point);
        QJsonObject latest{
            {u"value"_s, numberOrNull(point.hasValue, point.value)},
            {u"at"_s, point.hasValue ? QJsonValue(isoOfMs(point.atMs)) : QJsonValue(QJsonValue::Null)},
            {u"at_ms"_s, point.hasValue ? QJsonValue(point.atMs) : QJsonValue(QJsonValue::Null)},
            {u"stale"_s, point.freshness.stale},
            {u"age_s"_s, point.freshness.ageMs < 0 ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(double(point.freshness.ageMs) / 1000.0)},
        };
        QJsonObject entry{
            {u"point"_s, point.point},
            {u"device"_s, point.device},
            {u"quantity"_s, point.quantity},
            {u"unit"_s, point.unit},
            {u"line"_s, device.line},
            {u"protocol"_s, device.protocol},
            {u"latest"_s, latest},
            // How long the point may go without a reading before it is stale: the page's chart
            // breaks its line at a longer silence.
            {u"stale_after_s"_s, double(staleAfterMs(device.everyMs)) / 1000.0},
        };
        // A meter by its nameplate digits (empty: read by the broadcast address), a Modbus device
        // by its slave.
        if (device.slave)
            entry.insert(u"slave"_s, *device.slave);
        else
            entry.insert(u"address"_s, device.address);
        points.append(entry);
    }
    return QJsonObject{{u"station"_s, site.station}, {u"points"_s, points}};
}

} // namespace quorvane
