// The store's appends: a tick's row, the rows that waited, and the logger's numbered rows with
// their session's mark, each in one transaction with the summary of their minutes.
#include "SqlMeasurementStore.h"

#include "StoreLog.h"

#include <QHash>
#include <QSqlError>

using namespace Qt::StringLiterals;

namespace quorvane {

Status SqlMeasurementStore::insert(const MeasurementRow &row, QList<AppendedRow> *appended)
{
    std::optional<QSqlQuery> &cached = m_insert;
    if (!cached) {
        cached.emplace(m_db);
        cached->setForwardOnly(true);
        if (!cached->prepare(m_dialect.insert + m_dialect.returningKey)) {
            const QString why = sqlErrorText(cached->lastError());
            cached.reset();
            return fail(why);
        }
    }
    int i = 0;
    cached->bindValue(i++, SqlDialect::dateValue(row.date));
    cached->bindValue(i++, SqlDialect::timeValue(row.time));
    // A reading never received is an empty text in the row, never NULL: a null QString would bind
    // as NULL, which readers of the table comparing with '' would not find.
    const auto text = [](const QString &reading) { return reading.isNull() ? u""_s : reading; };
    cached->bindValue(i++, text(row.smartMeterKwh));
    cached->bindValue(i++, text(row.digitalMeterKwh));
    cached->bindValue(i++, text(row.temperatureC));
    if (!cached->exec())
        return fail(sqlErrorText(cached->lastError()));
    if (cached->next()) {
        appended->append({cached->value(0).toLongLong(), SqlDialect::toDate(cached->value(1)),
                          SqlDialect::toTime(cached->value(2))});
    }
    cached->finish();
    return {};
}

Status SqlMeasurementStore::insertAll(const QList<MeasurementRow> &rows)
{
    if (rows.isEmpty())
        return {};
    if (Status opened = ensureOpen(); !opened)
        return opened;
    // One transaction: the rows are all written or none, and their minutes' summary with them
    // at the cost of the one commit the row needs anyway.
    const bool transaction = rows.size() > 1 || m_summary.available();
    if (transaction && !m_db.transaction())
        return dropConnection(sqlErrorText(m_db.lastError()));
    QList<AppendedRow> appended;
    appended.reserve(rows.size());
    for (const MeasurementRow &row : rows) {
        if (Status inserted = insert(row, &appended); !inserted) {
            if (transaction)
                m_db.rollback();
            return dropConnection(inserted.error());
        }
    }
    if (!transaction)
        return {};
    m_summary.rowsAppended(appended);
    if (!m_db.commit()) {
        const QString why = sqlErrorText(m_db.lastError());
        m_db.rollback();
        return dropConnection(why);
    }
    return {};
}

Status SqlMeasurementStore::append(const MeasurementRow &row)
{
    return insertAll({row});
}

Status SqlMeasurementStore::appendWaiting(const QList<MeasurementRow> &rows)
{
    return insertAll(rows);
}

Result<qsizetype> SqlMeasurementStore::appendNumbered(const QList<SpooledRow> &rows)
{
    if (rows.isEmpty())
        return qsizetype(0);
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    if (pg_conn *handle = postgresHandleOf(m_db)) {
        // A server: the whole transaction in one round trip.
        const Result<PgAppendOutcome> outcome = m_pgWriter.append(handle, rows, m_summary.available());
        if (!outcome)
            return dropConnection(outcome.error()).failure();
        if (m_summary.available() && !outcome->summaryKept && !outcome->appended.isEmpty()) {
            qCDebug(lcStore) << "summary of" << outcome->appended.size() << "rows computed apart";
            keepSummaryApart(outcome->appended);
        }
        return outcome->written;
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // The write lock from the start: the marks read below stay true until the commit.
    if (Status begun = exec(query, m_dialect.beginWrite); !begun)
        return begun.failure();
    auto failed = [&](const QString &why) -> Failure {
        // Before the statements are freed: a server refuses all but the rollback in a failed
        // transaction.
        m_db.rollback();
        query = QSqlQuery();
        return dropConnection(why).failure();
    };
    if (!m_spoolMarksReady) {
        if (!query.exec(m_dialect.createSpoolMarks))
            return failed(sqlErrorText(query.lastError()));
        m_spoolMarksReady = true;
    }
    // Prepared once per connection, as the inserts are: the logger runs them for every row.
    for (auto [cached, text] : {std::pair{&m_readSpoolMark, &m_dialect.spoolMark},
                                std::pair{&m_writeSpoolMark, &m_dialect.setSpoolMark}}) {
        if (*cached)
            continue;
        cached->emplace(m_db);
        (*cached)->setForwardOnly(true);
        if (!(*cached)->prepare(*text)) {
            const QString why = sqlErrorText((*cached)->lastError());
            cached->reset();
            return failed(why);
        }
    }
    // The highest number data holds, per session: the stored mark, then each row appended here.
    QHash<QString, qint64> held;
    QHash<QString, qint64> marked;
    for (const SpooledRow &spooled : rows) {
        if (held.contains(spooled.session))
            continue;
        QSqlQuery &read = *m_readSpoolMark;
        read.bindValue(0, spooled.session);
        if (!read.exec())
            return failed(sqlErrorText(read.lastError()));
        held.insert(spooled.session, read.next() ? read.value(0).toLongLong() : 0);
        read.finish();
    }
    QList<AppendedRow> appended;
    qsizetype count = 0;
    for (const SpooledRow &spooled : rows) {
        qint64 &last = held[spooled.session];
        if (spooled.number <= last)
            continue;
        if (Status inserted = insert(spooled.row, &appended); !inserted)
            return failed(inserted.error());
        last = spooled.number;
        marked.insert(spooled.session, last);
        ++count;
    }
    for (auto it = marked.cbegin(); it != marked.cend(); ++it) {
        QSqlQuery &write = *m_writeSpoolMark;
        write.bindValue(0, it.key());
        write.bindValue(1, it.value());
        if (!write.exec())
            return failed(sqlErrorText(write.lastError()));
        write.finish();
    }
    m_summary.rowsAppended(appended);
    if (!m_db.commit())
        return failed(sqlErrorText(m_db.lastError()));
    return count;
}

void SqlMeasurementStore::keepSummaryApart(const QList<AppendedRow> &appended)
{
    if (!m_db.transaction()) {
        qCDebug(lcStore) << "summary left to the catch-up:" << sqlErrorText(m_db.lastError());
        return;
    }
    QSqlQuery lock(m_db);
    lock.setForwardOnly(true);
    QDate locked;
    bool ok = lock.prepare(m_dialect.lockDay);
    // A step of the rebuild holds one day at a time, so the order of these cannot deadlock with it.
    for (const AppendedRow &row : appended) {
        if (!ok || !row.date.isValid() || row.date == locked)
            continue;
        lock.bindValue(0, SqlDialect::dateValue(row.date));
        ok = lock.exec();
        lock.finish();
        locked = row.date;
    }
    if (!ok) {
        qCDebug(lcStore) << "summary left to the catch-up:" << sqlErrorText(lock.lastError());
        lock = QSqlQuery();
        m_db.rollback();
        return;
    }
    lock = QSqlQuery();
    m_summary.rowsAppended(appended);
    if (!m_db.commit()) {
        qCDebug(lcStore) << "summary left to the catch-up:" << sqlErrorText(m_db.lastError());
        m_db.rollback();
    }
}

} // namespace quorvane
