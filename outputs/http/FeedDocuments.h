#pragma once

#include "StationFeed.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace quorvane {

// What the HTTP output serves from one snapshot of the feed: plain functions of values, so that
// they need neither a socket nor a thread.

// The Prometheus text exposition (version 0.0.4) of the snapshot. A gauge whose reading never
// came (or is not a number) is left out, never printed as 0.
QByteArray metricsText(const FeedSnapshot &snapshot);

// /api/latest: the readings with their times, the store's state, the line and the per-device
// counters; now is the station's clock, so that a page can ask for the station's own day.
QJsonObject latestJson(const FeedSnapshot &snapshot, const QDateTime &now);

// A date and time as ISO 8601 with its offset from UTC ("2026-12-22T08:15:00+08:00"); empty for
// an invalid one.
QString isoWithOffset(const QDateTime &at);

// The name of a device in the metric labels and the JSON keys: smart_meter, digital_meter,
// temperature_module.
QString deviceKey(PolledDevice device);

} // namespace quorvane
