#include "PgRowWriter.h"

#include "MinuteSummary.h"
#include "SqlDialect.h"
#include "StoreLog.h"

#include <libpq-fe.h>

#include <QSet>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

struct ClearResult
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ClearResult>;

// What a statement of the pipeline is for, so that its result is read as such.
enum class Role
{
    Other,
    Mark,    // the session's mark: last_row
    Insert,  // the rows inserted
    Summary, // a statement of the summary: its failure alone is no failure of the rows
    Clear,   // the hours kept and the marks of the minutes folded
};

struct Statement
{
    Statement(QByteArray text_, std::vector<QByteArray> values_ = {}, Role role_ = Role::Other, int run_ = -1)
        : text(std::move(text_))
        , values(std::move(values_))
        , role(role_)
        , run(run_)
    {}

    QByteArray text;
    std::vector<QByteArray> values; // a null QByteArray is a NULL
    Role role = Role::Other;
    int run = -1; // the run of one session it belongs to
    // The name it is prepared under on the connection, and whether this is the preparing.
    QByteArray name;
    bool prepare = false;
};

// An array literal of texts, each quoted, so that any reading text (quotes, braces, commas,
// backslashes) arrives as it is; a null element is NULL.
QByteArray arrayOf(const std::vector<QByteArray> &items)
{
    QByteArray out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        if (items[i].isNull()) {
            out += "NULL";
            continue;
        }
        out += '"';
        for (const char c : items[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

QByteArray dateText(const QDate &date)
{
    return date.isValid() ? date.toString(u"yyyy-MM-dd").toLatin1() : QByteArray();
}

QByteArray timeText(const QTime &time)
{
    return time.isValid() ? time.toString(u"HH:mm:ss").toLatin1() : QByteArray();
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 17);
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray readingText(const QString &reading)
{
    // A reading never received is an empty text, never NULL.
    const QByteArray text = reading.toUtf8();
    return text.isNull() ? QByteArray("") : text;
}

QString serverText(pg_conn *handle, const PGresult *result)
{
    const char *text = result ? PQresultErrorMessage(result) : nullptr;
    if (!text || !*text)
        text = PQerrorMessage(handle);
    const QString why = QString::fromUtf8(text).trimmed();
    return why.isEmpty() ? StoreTr::tr("服务器连接中断") : why;
}

// The rows of one session, in their order within the batch.
struct SessionRun
{
    QString session;
    qsizetype from = 0;
    qsizetype to = 0; // past the last
    qint64 mark = -1; // as the server held it
    qint64 inserted = 0;
};

// A series' minute (or hour) as the seven array columns the summary statements take, in order.
void appendSeries(std::vector<QByteArray> (&columns)[7], const SeriesMinute &s)
{
    columns[0].push_back(number(s.numbers));
    columns[1].push_back(number(s.first));
    columns[2].push_back(number(s.last));
    columns[3].push_back(number(s.low));
    columns[4].push_back(number(s.lowAt));
    columns[5].push_back(number(s.high));
    columns[6].push_back(number(s.highAt));
}

} // namespace

Result<PgAppendOutcome> PgRowWriter::append(pg_conn *handle, const QList<SpooledRow> &offered, bool summary)
{
    PgAppendOutcome outcome;
    if (m_marksKnownOn != handle) {
        m_knownMarks.clear();
        m_marksKnownOn = handle;
    }
    // Rows this connection saw committed need no second offer (a row the writer still had in hand
    // when the tick spooled it): the server would skip them, and they would keep the minutes of
    // the rest from being folded.
    QList<SpooledRow> rows;
    rows.reserve(offered.size());
    for (const SpooledRow &row : offered) {
        if (row.number > m_knownMarks.value(row.session, 0))
            rows.append(row);
    }
    if (rows.isEmpty())
        return outcome;

    std::vector<SessionRun> runs;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (runs.empty() || runs.back().session != rows[i].session)
            runs.push_back({rows[i].session, i, i});
        runs.back().to = i + 1;
    }

    // The minutes of the rows, summarised as the rows come; folded only when they come in time
    // order, each minute once, and from one session (whose mark then says whether any is held).
    QList<MinuteSummary> minutes;
    QList<QTime> firstTimes;
    bool fold = summary && runs.size() == 1;
    {
        QSet<QPair<QDate, QTime>> seen;
        MinuteAccumulator accumulator([&](const MinuteSummary &done) {
            if (seen.contains({done.day, done.minute}))
                fold = false;
            seen.insert({done.day, done.minute});
            minutes.append(done);
        });
        QDateTime previous;
        for (const SpooledRow &row : rows) {
            const QDateTime at(row.row.date, row.row.time);
            if (!row.row.date.isValid() || !row.row.time.isValid() || (previous.isValid() && at < previous))
                fold = false;
            previous = at;
            accumulator.add(row.row);
        }
        accumulator.finish();
        // The first new time of each minute: the rows of a minute are consecutive here.
        QDate day;
        QTime minute;
        for (const SpooledRow &row : rows) {
            const QTime of = minuteOf(row.row.time);
            if (row.row.date != day || of != minute) {
                firstTimes.append(row.row.time);
                day = row.row.date;
                minute = of;
            }
        }
        if (firstTimes.size() != minutes.size())
            fold = false;
    }

    const PipelinedAppendSql &sql = m_dialect.pipelined;
    std::vector<Statement> statements;
    statements.push_back({"BEGIN", {}});
    std::vector<QByteArray> days;
    if (summary) {
        QSet<QDate> locked;
        for (const MinuteSummary &m : std::as_const(minutes)) {
            if (!locked.contains(m.day)) {
                locked.insert(m.day);
                days.push_back(dateText(m.day));
            }
        }
    }
    // The statements are the same for every row: planned once, not once for each of the first rows.
    // The days' locks set that too, a statement fewer.
    if (days.empty())
        statements.push_back({"SET LOCAL plan_cache_mode = force_generic_plan", {}});
    if (m_marksMadeOn != handle) {
        // "already exists, skipping" is no news to anyone.
        statements.push_back({"SET LOCAL client_min_messages = warning", {}});
        statements.push_back({m_dialect.createSpoolMarks.toUtf8(), {}});
    }
    std::vector<QByteArray> minuteDays, minuteStarts;
    for (const MinuteSummary &m : std::as_const(minutes)) {
        minuteDays.push_back(dateText(m.day));
        minuteStarts.push_back(timeText(m.minute));
    }
    if (!days.empty())
        statements.push_back({sql.lockDays.toUtf8(), {arrayOf(days)}, Role::Summary});
    for (size_t r = 0; r < runs.size(); ++r)
        statements.push_back({SqlDialect::numberedParameters(m_dialect.spoolMark),
                              {runs[r].session.toUtf8()},
                              Role::Mark,
                              int(r)});
    if (fold) {
        std::vector<QByteArray> firsts;
        for (const QTime &t : std::as_const(firstTimes))
            firsts.push_back(timeText(t));
        statements.push_back({sql.foldCheck.toUtf8(),
                              {runs[0].session.toUtf8(), number(rows.first().number), arrayOf(minuteDays),
                               arrayOf(minuteStarts), arrayOf(firsts)},
                              Role::Summary});
    }
    for (size_t r = 0; r < runs.size(); ++r) {
        std::vector<QByteArray> numbers, dates, times, smart, digital, temperature;
        for (qsizetype i = runs[r].from; i < runs[r].to; ++i) {
            const SpooledRow &row = rows[i];
            numbers.push_back(number(row.number));
            dates.push_back(dateText(row.row.date));
            times.push_back(timeText(row.row.time));
            smart.push_back(readingText(row.row.smartMeterKwh));
            digital.push_back(readingText(row.row.digitalMeterKwh));
            temperature.push_back(readingText(row.row.temperatureC));
        }
        statements.push_back({sql.insertRows.toUtf8(),
                              {runs[r].session.toUtf8(), arrayOf(numbers), arrayOf(dates), arrayOf(times),
                               arrayOf(smart), arrayOf(digital), arrayOf(temperature)},
                              Role::Insert,
                              int(r)});
    }
    if (fold) {
        std::vector<QByteArray> values{arrayOf(minuteDays), arrayOf(minuteStarts)};
        std::vector<QByteArray> counts;
        for (const MinuteSummary &m : std::as_const(minutes))
            counts.push_back(number(m.rows));
        values.push_back(arrayOf(counts));
        for (int series = 0; series < kSummarySeriesCount; ++series) {
            std::vector<QByteArray> columns[7];
            for (const MinuteSummary &m : std::as_const(minutes)) {
                const SeriesMinute &s = m.series[series];
                appendSeries(columns, s);
            }
            for (const auto &column : columns)
                values.push_back(arrayOf(column));
        }
        statements.push_back({sql.foldMinutes.toUtf8(), values, Role::Summary});

        // Each hour's new rows as one run, its minutes one after the other (they come in time
        // order), with the first new time and how many of the batch's minutes it holds.
        std::vector<QByteArray> hourDays, hourStarts, hourRows, hourFirsts, hourMinutes;
        std::vector<QByteArray> hourColumns[kSummarySeriesCount][7];
        for (qsizetype from = 0; from < minutes.size();) {
            const QDate day = minutes[from].day;
            const QTime hour = hourOf(minutes[from].minute);
            qsizetype to = from;
            while (to < minutes.size() && minutes[to].day == day && hourOf(minutes[to].minute) == hour)
                ++to;
            qint64 rowsOfHour = 0;
            for (qsizetype i = from; i < to; ++i)
                rowsOfHour += minutes[i].rows;
            hourDays.push_back(dateText(day));
            hourStarts.push_back(timeText(hour));
            hourRows.push_back(number(rowsOfHour));
            hourFirsts.push_back(timeText(firstTimes[from]));
            hourMinutes.push_back(number(qint64(to - from)));
            for (int series = 0; series < kSummarySeriesCount; ++series) {
                QList<MinuteRun> runsOfHour;
                for (qsizetype i = from; i < to; ++i)
                    runsOfHour.append({minutes[i].minute, minutes[i].rows, minutes[i].series[series]});
                const SeriesMinute s = combineRuns(runsOfHour, hour).values;
                auto &columns = hourColumns[series];
                appendSeries(columns, s);
            }
            from = to;
        }
        std::vector<QByteArray> hourValues{arrayOf(hourDays), arrayOf(hourStarts), arrayOf(hourRows)};
        for (const auto &series : hourColumns) {
            for (const auto &column : series)
                hourValues.push_back(arrayOf(column));
        }
        hourValues.push_back(arrayOf(hourFirsts));
        hourValues.push_back(arrayOf(hourMinutes));
        hourValues.push_back(arrayOf(minuteDays));
        hourValues.push_back(arrayOf(minuteStarts));
        statements.push_back({sql.keepHours.toUtf8(), hourValues, Role::Clear});
    }

    if (m_preparedOn != handle) {
        m_prepared.clear();
        m_preparedOn = handle;
    }
    // Statements with parameters are prepared once per connection, in the same pipeline as their
    // first run: planning them anew for every row would cost the server more than the row.
    std::vector<Statement> sending;
    sending.reserve(statements.size() + 8);
    for (Statement &statement : statements) {
        if (!statement.values.empty()) {
            auto name = m_prepared.constFind(statement.text);
            if (name == m_prepared.cend()) {
                statement.name =
                    "quorvane_append_" + QByteArray::number(m_prepared.size() + m_preparing.size());
                if (!m_preparing.contains(statement.text)) {
                    m_preparing.insert(statement.text, statement.name);
                    Statement prepare{statement.text, statement.values, Role::Other};
                    prepare.name = statement.name;
                    prepare.prepare = true;
                    sending.push_back(std::move(prepare));
                } else {
                    statement.name = m_preparing.value(statement.text);
                }
            } else {
                statement.name = *name;
            }
        }
        sending.push_back(std::move(statement));
    }
    statements = std::move(sending);

    if (PQenterPipelineMode(handle) != 1)
        return fail(serverText(handle, nullptr));
    bool sent = true;
    for (const Statement &statement : statements) {
        std::vector<const char *> values;
        values.reserve(statement.values.size());
        for (const QByteArray &value : statement.values)
            values.push_back(value.isNull() ? nullptr : value.constData());
        const int count = int(values.size());
        const int done = statement.prepare ? PQsendPrepare(handle, statement.name.constData(),
                                                           statement.text.constData(), count, nullptr)
                         : !statement.name.isEmpty()
                             ? PQsendQueryPrepared(handle, statement.name.constData(), count, values.data(),
                                                   nullptr, nullptr, 0)
                             : PQsendQueryParams(handle, statement.text.constData(), count, nullptr,
                                                 values.data(), nullptr, nullptr, 0);
        if (done != 1) {
            sent = false;
            break;
        }
    }
    // The commit after a sync of its own: after a failure above the server skips to the sync and
    // then ends the failed transaction here with a rollback.
    sent = sent && PQpipelineSync(handle) == 1 &&
           PQsendQueryParams(handle, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
           PQpipelineSync(handle) == 1;
    if (!sent) {
        m_preparing.clear();
        const QString why = serverText(handle, nullptr);
        PQexitPipelineMode(handle);
        return fail(why);
    }

    QString failure;
    bool summaryFailed = false;
    qint64 cleared = -1;
    bool lost = false;
    // One query's result, then the end of its results.
    auto next = [&](ResultHandle *result) {
        result->reset(PQgetResult(handle));
        if (!*result) {
            lost = true;
            return;
        }
        while (PGresult *more = PQgetResult(handle))
            PQclear(more);
    };
    auto sync = [&] {
        for (int i = 0; i < 4; ++i) {
            ResultHandle result(PQgetResult(handle));
            if (result && PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC)
                return true;
            if (!result && PQstatus(handle) == CONNECTION_BAD)
                break;
        }
        lost = true;
        return false;
    };
    for (const Statement &statement : statements) {
        ResultHandle result;
        next(&result);
        if (lost)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_ABORTED)
            continue;
        if (statement.prepare && status == PGRES_COMMAND_OK)
            m_prepared.insert(statement.text, statement.name);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            if (failure.isEmpty()) {
                failure = serverText(handle, result.get());
                summaryFailed = statement.role == Role::Summary || statement.role == Role::Clear;
            }
            continue;
        }
        switch (statement.role) {
        case Role::Mark:
            runs[statement.run].mark = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
            break;
        case Role::Insert:
            runs[statement.run].inserted = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
            break;
        case Role::Clear:
            cleared = QByteArray(PQcmdTuples(result.get())).toLongLong();
            break;
        case Role::Other:
        case Role::Summary:
            break;
        }
    }
    m_preparing.clear();
    bool committed = false;
    if (!lost && sync()) {
        ResultHandle result;
        next(&result);
        if (!lost) {
            committed = PQresultStatus(result.get()) == PGRES_COMMAND_OK &&
                        qstrcmp(PQcmdStatus(result.get()), "COMMIT") == 0;
            if (!committed && failure.isEmpty())
                failure = PQresultStatus(result.get()) == PGRES_COMMAND_OK ? StoreTr::tr("事务已回滚")
                                                                           : serverText(handle, result.get());
            sync();
        }
    }
    if (lost) {
        m_preparing.clear();
        const QString why = serverText(handle, nullptr);
        PQexitPipelineMode(handle);
        return fail(failure.isEmpty() ? why : failure);
    }
    PQexitPipelineMode(handle);
    if (!committed) {
        if (summaryFailed) {
            // The summary alone failed: the rows go without it, their minutes marked as changed.
            qCDebug(lcStore) << "summary not kept with the appended rows:" << failure;
            return append(handle, offered, false);
        }
        return fail(failure);
    }
    m_marksMadeOn = handle;
    for (const SessionRun &run : runs) {
        outcome.written += run.inserted;
        qint64 &known = m_knownMarks[run.session];
        known = std::max(known, run.mark);
        for (qsizetype i = run.from; i < run.to; ++i) {
            if (rows[i].number > run.mark) {
                outcome.appended.append({0, rows[i].row.date, rows[i].row.time});
                known = std::max(known, rows[i].number);
            }
        }
    }
    outcome.summaryKept = fold && cleared == qint64(minutes.size());
    return outcome;
}

} // namespace quorvane
