#pragma once

// What the line benchmarks share: site files of many devices written out, and the physical limit
// of a line, what it could carry if nothing but the wire, the devices and the quiet time took time.

#include "Result.h"
#include "SiteModel.h"

#include <QString>
#include <QStringList>

namespace quorvane::bench {

// One device's poll as the line carries it: each request and its reply at the line's bits a
// character, the device's latency before each reply, the line's gap after it.
struct PollOnLine
{
    QString device;
    int points = 0;
    int requests = 0;
    qint64 requestBytes = 0; // of the whole poll
    qint64 replyBytes = 0;
    double lineMs = 0; // the time of one poll at the limit
};

// The polls of every device of `line`, made from the station's own requests and the simulator's
// own replies to them (so the byte counts are those that travel), at the given latency.
Result<QList<PollOnLine>> pollsOnLine(const Site &site, const QString &line, int latencyMs);

// The time one round of every device on the line takes at the limit.
double roundMs(const QList<PollOnLine> &polls);

// The sections of `count` DL/T 645-2007 meters on `line`, named PREFIXnn, reading `quantities`.
QString meterSections(const QString &line, const QString &prefix, int count, const QString &quantities);
// The sections of `count` Modbus devices on `line` at 9600 baud, slaves 1.., each with `points`
// holding registers read in one request.
QString modbusSections(const QString &line, const QString &prefix, int count, int points);

} // namespace quorvane::bench
