#include "ReadingSummary.h"

#include "StoreLog.h"

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

QVariant nullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant nullNumber()
{
    return QVariant(QMetaType(QMetaType::LongLong));
}

QVariantList stepValues(const StepKey &key, const StepFold &step)
{
    return {std::get<0>(key),
            std::get<1>(key),
            QVariant::fromValue(std::get<2>(key)),
            QVariant::fromValue(step.count),
            step.low,
            step.high,
            step.first,
            QVariant::fromValue(step.firstAt),
            step.last,
            QVariant::fromValue(step.lastAt)};
}

} // namespace

ReadingSummary::ReadingSummary(const SqlDialect &dialect)
    : m_connection(dialect)
    , m_sql(readingStatements(dialect.engine))
{}

void ReadingSummary::attach(const QSqlDatabase &db)
{
    m_connection.attach(db);
}

Result<bool> ReadingSummary::complete()
{
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, m_sql.complete); !done)
        return done.failure();
    return query.next() && query.value(0).toInt() == m_sql.completeCount;
}

Status ReadingSummary::ensure()
{
    // Looked for first, in one round trip: a distant server takes half a second a statement.
    const Result<bool> found = complete();
    if (!found)
        return found.failure();
    if (*found)
        return {};
    if (Status begun = m_connection.begin(); !begun)
        return begun;
    SummaryConnection::Statement query;
    for (const QString &statement : m_sql.ensureFirst) {
        if (Status done = m_connection.run(query, statement); !done)
            return done;
    }
    // Another connection may have made it meanwhile: it is looked for again under the lock.
    const Result<bool> again = complete();
    if (!again) {
        m_connection.rollback();
        return again.failure();
    }
    if (!*again) {
        for (const auto &[name, statement] : m_sql.create) {
            if (Status done = m_connection.run(query, statement); !done)
                return done;
        }
        for (const QString &statement : m_sql.ensureTracking) {
            if (Status done = m_connection.run(query, statement); !done)
                return done;
        }
        qCInfo(lcStore) << "the readings' summary marks what other writers change from now on";
    }
    return m_connection.commit();
}

Result<bool> ReadingSummary::catchUp(const std::function<bool(qint64, qint64)> &progress)
{
    if (Status ready = ensure(); !ready)
        return ready.failure();
    return runCatchUpSteps(m_connection, *this, progress);
}

Result<qint64> ReadingSummary::stepsLeft()
{
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, m_sql.state); !done)
        return done.failure();
    if (!query.next())
        return fail(StoreTr::tr("reading_summary_state 没有记录"));
    m_rebuilding = query.value(0).toInt() != 0;
    m_rebuiltTo.reset();
    if (m_rebuilding && !query.value(1).isNull())
        m_rebuiltTo = Key{query.value(1).toString(), query.value(2).toString(), query.value(3).toLongLong()};
    query.finish();
    if (Status done = m_connection.run(query, m_sql.countMarks); !done)
        return done.failure();
    const qint64 marks = query.next() ? query.value(0).toLongLong() : 0;
    return (m_rebuilding ? 1 : 0) + (marks + m_marksPerStep - 1) / m_marksPerStep;
}

Result<bool> ReadingSummary::step()
{
    m_lastRebuilt = m_rebuilding;
    if (m_rebuilding) {
        if (Status built = rebuildNext(); !built)
            return built.failure();
        return false;
    }
    return recomputeMarked();
}

void ReadingSummary::stepTook(std::chrono::steady_clock::duration took)
{
    if (m_lastRebuilt)
        m_spanHours = nextSpan<qint64>(m_spanHours, took, 1, kMostHoursPerSpan);
    else
        m_marksPerStep = nextSpan(m_marksPerStep, took, 1, kMostMarksPerStep);
}

Status ReadingSummary::lockSummary()
{
    if (m_sql.lockSummary.isEmpty())
        return {};
    SummaryConnection::Statement query;
    return m_connection.run(query, m_sql.lockSummary);
}

Status ReadingSummary::rebuildNext()
{
    // The readings and both summaries are walked together, so that a step left with no readings
    // (removed behind the store's back) goes too.
    SummaryConnection::Statement query;
    Status sought =
        m_rebuiltTo ? m_connection.run(
                          query, m_sql.nextKey,
                          {m_rebuiltTo->station, m_rebuiltTo->point, QVariant::fromValue(m_rebuiltTo->atMs),
                           m_rebuiltTo->station, m_rebuiltTo->point, QVariant::fromValue(m_rebuiltTo->atMs),
                           m_rebuiltTo->station, m_rebuiltTo->point, QVariant::fromValue(m_rebuiltTo->atMs)})
                    : m_connection.run(query, m_sql.firstKey);
    if (!sought)
        return sought;
    if (!query.next()) {
        query.finish();
        m_connection.writesStart();
        qCInfo(lcStore) << "the readings' summary is rebuilt";
        return m_connection.run(query, m_sql.setState, {0, nullText(), nullText(), nullNumber()});
    }
    Span span;
    span.from = Key{query.value(0).toString(), query.value(1).toString(),
                    stepStart(query.value(2).toLongLong(), kHourMs)};
    query.finish();
    span.toMs = span.from.atMs + m_spanHours * kHourMs;
    if (Status locked = lockSummary(); !locked)
        return locked;
    if (Status done = read(span); !done)
        return done;
    m_connection.writesStart();
    if (Status done = write(span); !done)
        return done;
    return m_connection.run(query, m_sql.setState,
                            {1, span.from.station, span.from.point, QVariant::fromValue(span.toMs)});
}

Result<bool> ReadingSummary::recomputeMarked()
{
    const bool takenAsRead = m_sql.deleteMark.isEmpty();
    // A server's marks go as they are read: a writer still holding one makes this wait for its
    // commit, and one that comes later marks its hour anew.
    if (takenAsRead)
        m_connection.writesStart();
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, m_sql.marks, {m_marksPerStep}); !done)
        return done.failure();
    QList<Span> spans;
    while (query.next()) {
        Span span;
        span.from = Key{query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()};
        span.toMs = span.from.atMs + kHourMs;
        spans.append(std::move(span));
    }
    query.finish();
    if (spans.isEmpty())
        return true;
    if (Status locked = lockSummary(); !locked)
        return locked.failure();
    for (Span &span : spans) {
        if (Status done = read(span); !done)
            return done.failure();
    }
    m_connection.writesStart();
    for (const Span &span : std::as_const(spans)) {
        if (!takenAsRead) {
            if (Status done = m_connection.run(
                    query, m_sql.deleteMark,
                    {span.from.station, span.from.point, QVariant::fromValue(span.from.atMs)});
                !done)
                return done.failure();
        }
        if (Status done = write(span); !done)
            return done.failure();
    }
    return false;
}

Status ReadingSummary::read(Span &span)
{
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, m_sql.spanReadings,
                                       {span.from.station, span.from.point,
                                        QVariant::fromValue(span.from.atMs), QVariant::fromValue(span.toMs)});
        !done)
        return done;
    while (query.next()) {
        const Reading reading{span.from.point, query.value(0).toLongLong(), query.value(1).toDouble()};
        span.minutes[{span.from.station, span.from.point, stepStart(reading.atMs, kMinuteMs)}].add(reading);
        span.hours[{span.from.station, span.from.point, stepStart(reading.atMs, kHourMs)}].add(reading);
    }
    return {};
}

Status ReadingSummary::write(const Span &span)
{
    SummaryConnection::Statement query;
    const QVariantList where{span.from.station, span.from.point, QVariant::fromValue(span.from.atMs),
                             QVariant::fromValue(span.toMs)};
    for (const QString &remove : {m_sql.deleteMinutes, m_sql.deleteHours}) {
        if (Status done = m_connection.run(query, remove, where); !done)
            return done;
    }
    for (const auto &[statement, steps] :
         {std::pair{&m_sql.insertMinute, &span.minutes}, std::pair{&m_sql.insertHour, &span.hours}}) {
        for (const auto &[key, step] : *steps) {
            if (Status done = m_connection.run(query, *statement, stepValues(key, step)); !done)
                return done;
        }
    }
    return {};
}

} // namespace quorvane
