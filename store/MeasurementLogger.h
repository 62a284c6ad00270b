#pragma once

#include "MeasurementStore.h"

#include <QObject>

#include <deque>
#include <memory>

namespace quorvane {

// The logging of Timer2: one row of the latest readings per tick into table data, losing none
// while the store is down. A row whose insert fails keeps the local date and time of its tick
// and waits in memory, in order; every later tick first writes what waits, then its own row.
// A row leaves the queue only once the transaction that inserted it has committed, so none is
// written twice: SQLite reports an error only for a transaction it rolled back, and so does
// PostgreSQL, except when the connection breaks after the server committed and before its reply
// arrived; such a row, seen as failed, is written again. The connection stays open between ticks
// and is opened anew after any failure.
//
// The queue holds `capacity` rows (by default a day of ticks). When it is full the oldest row
// is given up for the new one, counted in dropped() and announced by rowsDropped(): after a day
// without a store the most recent day is what is kept.
class MeasurementLogger : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultCapacity = 86400;

    explicit MeasurementLogger(std::unique_ptr<MeasurementStore> store, qsizetype capacity = kDefaultCapacity,
                               QObject *parent = nullptr);
    ~MeasurementLogger() override;

    // The row texts of one tick: the energies as shown, the temperature after one space; a
    // reading never received is an empty text (so before any reply: "", "", " ").
    static MeasurementRow rowOf(const QString &smartKwh, const QString &digitalKwh,
                                const QString &temperatureC);

    MeasurementStore &store() const { return *m_store; }
    // Where the rows go, for the operator: "文件 /path/text.db" or "服务器 host:5432/db".
    QString where() const;
    // Rows waiting for the store.
    qsizetype pending() const { return qsizetype(m_waiting.size()); }
    qsizetype capacity() const { return m_capacity; }
    // Rows given up because the queue was full, since the start.
    qint64 dropped() const { return m_dropped; }
    // Between failed() and recovered().
    bool isFailing() const { return m_failing; }

public slots:
    // One tick of Timer2.
    void log(const QString &smartKwh, const QString &digitalKwh, const QString &temperatureC);
    // Writes everything that waits (at exit); true when nothing waits any more.
    bool flush();

signals:
    // Once, when writing starts to fail: where (kind and location of the store) and why (the
    // driver's text).
    void failed(const QString &where, const QString &why);
    // Once the waiting rows are all written again.
    void recovered();
    // For every row that reached table data, waiting rows included.
    void rowWritten();
    // The queue was full and its oldest row was given up; total counts every such row.
    void rowsDropped(qint64 total);

private:
    bool ensureOpen(QString *why);
    // Writes waiting rows in order, in transactions of a bounded size, for about budgetMs
    // (negative: until none waits). False on a store failure.
    bool drain(qint64 budgetMs, QString *why);
    void enqueue(MeasurementRow row, const QDateTime &tick);
    void fail(const QString &why);
    void succeed();

    std::unique_ptr<MeasurementStore> m_store;
    qsizetype m_capacity;
    std::deque<MeasurementRow> m_waiting;
    bool m_open = false;
    bool m_failing = false;
    bool m_dropReported = false;
    qint64 m_dropped = 0;
};

} // namespace quorvane
