#pragma once

#include "MeasurementStore.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quorvane {

class ReadingDrain;
class ReadingFlow;
class ReadingSpool;
class RowSpool;
class StoreWriter;
struct ReadingNotice;
struct ReadingNotices;
struct WriterMailbox;
struct WriterOutcome;

// The logging of Timer2: one row of the latest readings per tick into table data, losing none
// while the store is down and never holding up the tick.
//
// The store's connection lives on a writer thread of its own; the tick only hands its row over.
// A row carries the local date and time of its tick, taken once by the station, wherever it goes:
// written at once while the store is healthy, or, while it refuses writes (locked, read-only,
// full, server down or hung) or is still busy with an earlier call, committed to the spool, a small
// SQLite file of its own (synchronous=FULL), before it counts as waiting; the writer drains the
// spool oldest first once the store takes rows again, rows of an earlier run first. A kill or a
// power cut thus loses at most the row being written.
//
// No row is written twice: every row carries a number in the session (this run) that logged it,
// and the store's transaction that appends rows also keeps the highest number it holds per
// session, skipping any row at or below it. A row offered again after a commit whose reply was
// lost, or spooled while its direct write was still under way, is so written once.
//
// Only when the spool itself cannot be written does a row wait in memory (announced by
// spoolFailed()). That queue holds `capacity` rows (by default a day of ticks); when it is full the
// oldest row is given up for the new one, counted in dropped() and announced by rowsDropped().
//
// Readings of the site's points (logReadings()) take the same writer and its connection into table
// reading: the caller only queues them (a bounded queue, drops counted and announced); a thread of
// their own commits them in batches to a spool of their own beside the rows' spool, and the writer
// drains that spool oldest first, a batch per transaction, between the rows. A reading the table
// holds already is skipped by its key (station, point, time), so one offered again after a lost
// commit reply is stored once.
//
// Signals are emitted on the thread of the logger (the window's).
class MeasurementLogger : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultCapacity = 86400;
    // How long flush() waits for the store at exit: a hung server must not hold the stop.
    static constexpr int kExitBudgetMs = 1000;
    // Readings that wait in memory at most (while the spool refuses them): minutes of a large site.
    static constexpr qsizetype kDefaultReadingCapacity = 200000;

    // The spool is the store's spoolPath() unless spoolPath names another file.
    explicit MeasurementLogger(std::unique_ptr<LoggingStore> store, qsizetype capacity = kDefaultCapacity,
                               QObject *parent = nullptr);
    MeasurementLogger(std::unique_ptr<LoggingStore> store, const QString &spoolPath,
                      qsizetype capacity = kDefaultCapacity, QObject *parent = nullptr);
    ~MeasurementLogger() override;

    // The row texts of one tick: the energies as shown, the temperature after one space; a
    // reading never received is an empty text (so before any reply: "", "", " ").
    static MeasurementRow rowOf(const QString &smartKwh, const QString &digitalKwh,
                                const QString &temperatureC);

    // Where the rows go, for the operator: "文件 /path/text.db" or "服务器 host:5432/db".
    QString where() const { return m_where; }
    QString spoolPath() const;
    // Rows waiting for the store: in the spool, in memory, or handed over and not yet written.
    qsizetype pending() const;
    // Of them, the rows that only memory holds.
    qsizetype inMemory() const { return qsizetype(m_memory.size()); }
    qsizetype capacity() const { return m_capacity; }
    // Rows given up because the memory queue was full, since the start.
    qint64 dropped() const { return m_dropped; }
    // Between failed() and recovered().
    bool isFailing() const { return m_failing; }
    // No call of the writer is under way (its outcome taken in the logger's event loop).
    bool isIdle() const { return !m_busy; }

    // The station's name, stored with each reading (by default the host's name); set before the
    // first readings.
    void setStation(const QString &station) { m_station = station; }
    QString station() const { return m_station; }
    // How many readings may wait in memory; set before the first readings.
    void setReadingCapacity(qsizetype capacity) { m_readingCapacity = std::max<qsizetype>(capacity, 1); }
    // Readings waiting for table reading: in memory, in the spool, or on their way.
    qsizetype readingsPending() const;
    // Readings given up because the memory queue was full, since the start.
    qint64 readingsDropped() const;
    // Readings the spool took since the start: a kill loses none of them.
    qint64 readingsSpooled() const;
    // Readings never queued because the store could not keep them (see isStorableReading()).
    qint64 readingsRefused() const { return m_readingsRefused; }
    QString readingSpoolPath() const;

    // Runs work with the writer's connection on the writer's thread and waits for it (to set a
    // store up, or look at it); not while the store may hang.
    void withStore(const std::function<void(LoggingStore &)> &work);

public slots:
    // The row of one second of Timer2: at is its local date and time, as the tick gave it.
    void log(const QDateTime &at, const QString &smartKwh, const QString &digitalKwh,
             const QString &temperatureC);
    // Writes what waits, waiting at most budgetMs for the store (at exit), and stops at the first
    // failure; true when nothing waits any more. What is left stays in the spool for the next run.
    bool flush(int budgetMs = kExitBudgetMs);
    // Readings of the site's points, each with the time of its reply, handed over without waiting.
    void logReadings(const QList<quorvane::Reading> &readings);

signals:
    // Once, when writing starts to fail: where (kind and location of the store) and why (the
    // driver's text).
    void failed(const QString &where, const QString &why);
    // Once the waiting rows are all written again.
    void recovered();
    // For every row that reached table data, waiting rows included.
    void rowWritten();
    // The memory queue was full and its oldest row was given up; total counts every such row.
    void rowsDropped(qint64 total);
    // Once, when the spool cannot be written and rows start to wait in memory only.
    void spoolFailed(const QString &spool, const QString &why);
    // A batch of readings reached table reading: offered of them, stored new (the rest it held
    // already), and how long its transaction took.
    void readingsWritten(qsizetype offered, qsizetype stored, qint64 microseconds);
    // Once, when table reading starts to refuse readings, and once it takes them again.
    void readingsFailed(const QString &where, const QString &why);
    void readingsRecovered();
    // The readings' memory queue was full and its oldest were given up; total counts them all.
    void readingsGivenUp(qint64 total);
    // Once, when the readings' spool cannot be written and readings wait in memory only.
    void readingSpoolFailed(const QString &spool, const QString &why);

private:
    friend class StoreWriter;

    void takeOutcomes();
    // The readings' spool, its drain on the writer's thread and the queue before it, made at the
    // first readings (or at the start, when readings of an earlier run wait).
    void startReadings();
    void takeReadingNotice(const ReadingNotice &notice);
    // At the end: what waits in memory goes to the spool, and no notice comes any more.
    void stopReadings();
    void handle(const WriterOutcome &outcome);
    bool nothingWaits() const;
    void startDrain();
    // Commits the rows held in memory and then row (if any) to the spool, or holds them all in
    // memory when it cannot be written.
    void keep(const SpooledRow *row);
    void holdInMemory(const SpooledRow &row);
    void wroteRows(qsizetype count);
    void fail(const QString &why);
    void succeed();

    QString m_where;
    qsizetype m_capacity;
    std::shared_ptr<RowSpool> m_spool;
    std::shared_ptr<WriterMailbox> m_mailbox;
    QThread *m_thread = nullptr;
    StoreWriter *m_writer = nullptr;
    QString m_session;
    qint64 m_nextNumber = 1;
    // The row of the last tick while the writer writes it directly, and whether it is in the spool
    // (or memory) too, for the case the writer does not come back.
    std::optional<SpooledRow> m_inHand;
    bool m_inHandKept = false;
    bool m_busy = false;
    std::deque<SpooledRow> m_memory;
    bool m_failing = false;
    bool m_spoolFailing = false;
    bool m_dropReported = false;
    qint64 m_dropped = 0;

    LoggingStore *m_readingStore = nullptr; // the writer's, used on its thread only
    QString m_station;
    qsizetype m_readingCapacity = kDefaultReadingCapacity;
    std::shared_ptr<ReadingSpool> m_readingSpool;
    // The readings' spools of the store an earlier run left in another place, taken in first.
    QStringList m_otherReadingSpools;
    QList<std::shared_ptr<ReadingSpool>> m_leftBehindReadings;
    std::shared_ptr<ReadingNotices> m_readingNotices;
    ReadingDrain *m_readingDrain = nullptr;
    std::shared_ptr<ReadingFlow> m_readingFlow;
    bool m_readingsFailing = false;
    bool m_readingSpoolFailing = false;
    qint64 m_readingsRefused = 0;
    qint64 m_readingDropsAnnounced = 0;
};

} // namespace quorvane
