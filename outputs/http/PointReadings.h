#pragma once

#include "MeasurementStore.h"
#include "Result.h"
#include "SiteFeed.h"

#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <atomic>

namespace quorvane {

// /api/readings?point=DEVICE.QUANTITY&from=…&to=…: one point's readings over a stretch of time
// from table reading, each as it was stored while they fit in an answer, else the point's summary
// per minute, or per hour, so that an answer stays small (kMaxReadingsAnswered at most) whatever
// the range.
struct ReadingsRequest
{
    QString station;
    QString point;
    QString unit;
    qint64 fromMs = 0; // Unix ms, from (inclusive) ...
    qint64 toMs = 0;   // ... to (inclusive)
};

inline constexpr int kMaxReadingsAnswered = 10000;
inline constexpr int kMaxReadingsDays = 366;

// The request's parameters against the site's points, or why they are refused (an answer 400
// with that text). from and to are ISO 8601 ("2026-12-22T08:00:00+08:00") or Unix milliseconds.
Result<ReadingsRequest> parseReadingsRequest(const QUrlQuery &query, const SiteSnapshot &site);

// Reads the request's readings: the stored ones while at most kMaxReadingsAnswered lie in the
// range, else the minutes while that many minutes span it, else the hours. stop, when set, ends
// the read early with a failure.
Result<QJsonObject> readPointReadings(ReadingStore &store, const ReadingsRequest &request,
                                      const std::atomic<bool> &stop);

// /api/points: every configured point with its device, line, protocol and latest reading.
QJsonObject pointsJson(const SiteSnapshot &site);

} // namespace quorvane
