#include "MeasurementLogger.h"

#include "LeftBehind.h"
#include "ReadingFlow.h"
#include "RowSpool.h"
#include "StoreLog.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>

#include <atomic>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Rows per transaction when the spool drains: one commit (one fsync with SQLite) per batch, and
// on a server one round trip; an hour of rows in a few of them.
constexpr int kBatchRows = 600;
// How long the logger's end waits for the writer thread to close its connection; a thread still
// inside a call to a hung server after that is left to the end of the process.
constexpr unsigned long kWriterStopMs = 200;

// Moves the rows of the store's other spools into this one, oldest first: rows spooled by an
// earlier version under another name, or beside a file whose folder takes a spool again. A row
// copied and not yet removed there is offered twice, and the store skips it by its number.
void takeOtherSpools(RowSpool &spool, const QStringList &paths)
{
    for (const QString &path : paths) {
        RowSpool other(path);
        if (Status opened = other.open(); !opened) {
            qCWarning(lcStore) << "rows of the spool" << path << "not taken:" << opened.error();
            continue;
        }
        qsizetype taken = 0;
        while (other.size() > 0) {
            const auto batch = other.oldest(kBatchRows);
            if (!batch || batch->isEmpty())
                break;
            QList<SpooledRow> rows;
            rows.reserve(batch->size());
            for (const auto &[place, row] : *batch)
                rows.append(row);
            if (Status added = spool.add(rows); !added) {
                qCWarning(lcStore) << "rows of the spool" << path << "not taken:" << added.error();
                break;
            }
            taken += rows.size();
            if (Status removed = other.removeThrough(batch->last().first); !removed) {
                qCWarning(lcStore) << "rows taken stay in the spool" << path << ":" << removed.error();
                break;
            }
        }
        if (taken > 0)
            qCInfo(lcStore) << taken << "rows taken from the spool" << path << "into" << spool.path();
    }
}

} // namespace

// What the writer thread reports back to the logger.
struct WriterOutcome
{
    enum class Kind
    {
        Direct,   // the row of a tick written as it came
        Progress, // a batch of the spool written, more may follow
        Drained,  // the end of a drain
    };
    Kind kind = Kind::Direct;
    bool ok = true;
    QString why;
    // Rows that reached table data.
    qsizetype written = 0;
    // A drain: the rows of memory up to this number reached table data.
    qint64 memoryThrough = 0;
};

// Where the writer leaves its outcomes: the logger takes them in its event loop, or at once while
// flush() waits for them.
struct WriterMailbox
{
    QMutex mutex;
    QWaitCondition arrived;
    std::deque<WriterOutcome> outcomes;
    MeasurementLogger *logger = nullptr;
};

// The store's connection, on the writer thread. Each call runs to its end (bounded by the
// connection's own time-outs); the tick side never waits for one.
class StoreWriter : public QObject
{
public:
    StoreWriter(std::unique_ptr<LoggingStore> store, std::shared_ptr<RowSpool> spool,
                std::shared_ptr<WriterMailbox> mailbox)
        : m_store(std::move(store))
        , m_spool(std::move(spool))
        , m_mailbox(std::move(mailbox))
    {}

    LoggingStore &store() { return *m_store; }
    std::atomic<bool> stopping{false};

    void writeNow(const SpooledRow &row)
    {
        WriterOutcome outcome;
        // The row's own time, never the engine's clock: the outputs show the same second.
        const Result<qsizetype> appended = m_store->appendNumbered({row});
        outcome.ok = appended.ok();
        outcome.why = appended.error();
        outcome.written = appended.valueOr(0);
        if (!outcome.ok)
            m_store->close();
        post(std::move(outcome));
    }

    void drain(const QList<SpooledRow> &memory)
    {
        WriterOutcome done;
        done.kind = WriterOutcome::Kind::Drained;
        while (!stopping) {
            const auto batch = m_spool->oldest(kBatchRows);
            if (!batch && m_spool->size() == 0) {
                // A spool that cannot be opened holds no row known to this run: the rows of
                // memory go on their own.
                break;
            }
            if (!batch) {
                done.ok = false;
                done.why = batch.error();
                post(std::move(done));
                return;
            }
            if (batch->isEmpty())
                break;
            QList<SpooledRow> rows;
            rows.reserve(batch->size());
            for (const auto &[place, row] : *batch)
                rows.append(row);
            const std::optional<qsizetype> appended = appendOrEnd(rows, done);
            if (!appended)
                return;
            // Should the removal fail, the rows are offered again and the store skips them.
            if (Status removed = m_spool->removeThrough(batch->last().first); !removed)
                qCWarning(lcStore) << "written rows stay in the spool:" << removed.error();
            qCDebug(lcStore) << "wrote" << *appended << "spooled rows," << m_spool->size() << "still wait";
            WriterOutcome progress;
            progress.kind = WriterOutcome::Kind::Progress;
            progress.written = *appended;
            post(std::move(progress));
        }
        if (!memory.isEmpty() && !stopping) {
            const std::optional<qsizetype> appended = appendOrEnd(memory, done);
            if (!appended)
                return;
            done.written = *appended;
            done.memoryThrough = memory.last().number;
        }
        post(std::move(done));
    }

    // On the writer thread, before it ends: the connection is closed where it was opened.
    void finish() { m_store.reset(); }

private:
    // Appends rows of a drain; on a failure closes the connection and posts the drain's end, done,
    // with the reason.
    std::optional<qsizetype> appendOrEnd(const QList<SpooledRow> &rows, WriterOutcome &done)
    {
        const Result<qsizetype> appended = m_store->appendNumbered(rows);
        if (appended)
            return *appended;
        m_store->close();
        done.ok = false;
        done.why = appended.error();
        post(std::move(done));
        return std::nullopt;
    }

    void post(WriterOutcome outcome)
    {
        QMutexLocker lock(&m_mailbox->mutex);
        m_mailbox->outcomes.push_back(std::move(outcome));
        m_mailbox->arrived.wakeAll();
        if (m_mailbox->logger)
            QMetaObject::invokeMethod(m_mailbox->logger, &MeasurementLogger::takeOutcomes,
                                      Qt::QueuedConnection);
    }

    std::unique_ptr<LoggingStore> m_store;
    std::shared_ptr<RowSpool> m_spool;
    std::shared_ptr<WriterMailbox> m_mailbox;
};

MeasurementLogger::MeasurementLogger(std::unique_ptr<LoggingStore> store, qsizetype capacity, QObject *parent)
    : MeasurementLogger(std::move(store), QString(), capacity, parent)
{}

MeasurementLogger::MeasurementLogger(std::unique_ptr<LoggingStore> store, const QString &spoolPath,
                                     qsizetype capacity, QObject *parent)
    : QObject(parent)
    , m_where(store->kind() + u' ' + store->location())
    , m_capacity(std::max<qsizetype>(capacity, 1))
    , m_spool(std::make_shared<RowSpool>(spoolPath.isEmpty() ? store->spoolPath() : spoolPath))
    , m_mailbox(std::make_shared<WriterMailbox>())
    , m_session(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_readingStore(store.get())
    , m_station(QSysInfo::machineHostName())
{
    store->setBoundedWaits();
    const QStringList otherSpools = spoolPath.isEmpty() ? store->otherSpoolPaths() : QStringList();
    if (spoolPath.isEmpty())
        m_otherReadingSpools = store->otherReadingSpoolPaths();
    m_mailbox->logger = this;
    m_thread = new QThread;
    m_thread->setObjectName(u"quorvane.store.writer"_s);
    m_writer = new StoreWriter(std::move(store), m_spool, m_mailbox);
    m_writer->moveToThread(m_thread);
    m_thread->start();

    if (Status opened = m_spool->open(); !opened) {
        qCWarning(lcStore) << "spool not available:" << opened.error();
    } else if (takeOtherSpools(*m_spool, otherSpools); m_spool->size() > 0) {
        // Rows of an earlier run go first.
        qCInfo(lcStore) << m_spool->size() << "rows of an earlier run wait in" << m_spool->path();
        startDrain();
    }
    // Readings of an earlier run go to the store whether or not this run brings any.
    if (QFileInfo::exists(readingSpoolPath()) || !m_otherReadingSpools.isEmpty())
        startReadings();
}

MeasurementLogger::~MeasurementLogger()
{
    {
        QMutexLocker lock(&m_mailbox->mutex);
        m_mailbox->logger = nullptr;
    }
    if (m_inHand && !m_inHandKept)
        keep(&*m_inHand);
    if (!m_memory.empty())
        qCWarning(lcStore) << m_memory.size() << "rows never reached" << where() << "nor the spool";
    stopReadings();
    m_writer->stopping = true;
    StoreWriter *writer = m_writer;
    ReadingDrain *readingDrain = m_readingDrain;
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(
        writer,
        [writer, readingDrain] {
            // The drain uses the writer's connection: it goes first.
            delete readingDrain;
            writer->finish();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (thread->wait(kWriterStopMs)) {
        delete writer;
        delete thread;
        return;
    }
    // Still inside a call to a server that does not answer: every row it holds is in the spool,
    // so the thread is left to end with the process rather than hold up the stop.
    qCWarning(lcStore) << "the store's writer is still waiting for" << where() << "; left behind";
    noteThreadLeftBehind();
    static auto *leftBehind = new std::vector<std::pair<QThread *, StoreWriter *>>;
    leftBehind->emplace_back(thread, writer);
}

MeasurementRow MeasurementLogger::rowOf(const QString &smartKwh, const QString &digitalKwh,
                                        const QString &temperatureC)
{
    return {{}, {}, smartKwh, digitalKwh, u" "_s + temperatureC};
}

QString MeasurementLogger::spoolPath() const
{
    return m_spool->path();
}

qsizetype MeasurementLogger::pending() const
{
    return m_spool->size() + qsizetype(m_memory.size()) + (m_inHand && !m_inHandKept ? 1 : 0);
}

void MeasurementLogger::withStore(const std::function<void(LoggingStore &)> &work)
{
    StoreWriter *writer = m_writer;
    QMetaObject::invokeMethod(
        writer, [writer, &work] { work(writer->store()); }, Qt::BlockingQueuedConnection);
}

void MeasurementLogger::log(const QDateTime &at, const QString &smartKwh, const QString &digitalKwh,
                            const QString &temperatureC)
{
    SpooledRow row{m_session, m_nextNumber++, rowOf(smartKwh, digitalKwh, temperatureC)};
    // A row stands for a whole second: an engine that rounds a fraction would move it to the next.
    const QDateTime local = at.toLocalTime();
    const QTime time = local.time();
    row.row.date = local.date();
    row.row.time = QTime(time.hour(), time.minute(), time.second());
    if (!m_busy && nothingWaits()) {
        m_inHand = row;
        m_inHandKept = false;
        m_busy = true;
        StoreWriter *writer = m_writer;
        QMetaObject::invokeMethod(
            writer, [writer, row] { writer->writeNow(row); }, Qt::QueuedConnection);
        return;
    }
    // The writer is busy or rows wait: this row goes behind them, and the row still in the
    // writer's hands goes before it, in case the writer does not come back.
    if (m_inHand && !m_inHandKept) {
        keep(&*m_inHand);
        m_inHandKept = true;
    }
    keep(&row);
    if (!m_busy)
        startDrain();
}

bool MeasurementLogger::flush(int budgetMs)
{
    const QDeadlineTimer deadline(budgetMs);
    bool attempted = false;
    for (;;) {
        takeOutcomes();
        if (!m_busy && nothingWaits()) {
            succeed();
            return true;
        }
        if (!m_busy) {
            if (attempted && m_failing)
                break;
            startDrain();
            attempted = true;
        }
        QMutexLocker lock(&m_mailbox->mutex);
        if (m_mailbox->outcomes.empty() && !m_mailbox->arrived.wait(&m_mailbox->mutex, deadline))
            break;
    }
    takeOutcomes();
    if (m_inHand && !m_inHandKept) {
        keep(&*m_inHand);
        m_inHandKept = true;
    } else if (!m_memory.empty()) {
        keep(nullptr);
    }
    return false;
}

void MeasurementLogger::takeOutcomes()
{
    for (;;) {
        WriterOutcome outcome;
        {
            QMutexLocker lock(&m_mailbox->mutex);
            if (m_mailbox->outcomes.empty())
                break;
            outcome = std::move(m_mailbox->outcomes.front());
            m_mailbox->outcomes.pop_front();
        }
        handle(outcome);
    }
}

void MeasurementLogger::handle(const WriterOutcome &outcome)
{
    switch (outcome.kind) {
    case WriterOutcome::Kind::Progress:
        wroteRows(outcome.written);
        return;
    case WriterOutcome::Kind::Direct:
        m_busy = false;
        if (outcome.ok) {
            wroteRows(outcome.written);
        } else {
            if (m_inHand && !m_inHandKept)
                keep(&*m_inHand);
            fail(outcome.why);
        }
        m_inHand.reset();
        break;
    case WriterOutcome::Kind::Drained:
        m_busy = false;
        while (!m_memory.empty() && m_memory.front().session == m_session &&
               m_memory.front().number <= outcome.memoryThrough)
            m_memory.pop_front();
        wroteRows(outcome.written);
        if (!outcome.ok)
            fail(outcome.why);
        break;
    }
    if (m_busy)
        return;
    if (nothingWaits())
        succeed();
    else if (!m_failing)
        // Rows came in while the writer was busy; a failing store is tried again at the next tick.
        startDrain();
}

bool MeasurementLogger::nothingWaits() const
{
    return m_spool->size() == 0 && m_memory.empty();
}

void MeasurementLogger::startDrain()
{
    m_busy = true;
    const QList<SpooledRow> memory(m_memory.begin(), m_memory.end());
    StoreWriter *writer = m_writer;
    QMetaObject::invokeMethod(
        writer, [writer, memory] { writer->drain(memory); }, Qt::QueuedConnection);
}

void MeasurementLogger::keep(const SpooledRow *row)
{
    // The spool takes the rows of memory first: the store skips a row numbered below one it holds,
    // so a session's rows must reach it in their order.
    QList<SpooledRow> rows(m_memory.begin(), m_memory.end());
    if (row)
        rows.append(*row);
    const Status added = m_spool->add(rows);
    if (added) {
        m_memory.clear();
        if (m_spoolFailing) {
            m_spoolFailing = false;
            qCInfo(lcStore) << "the spool" << m_spool->path() << "takes rows again";
        }
        return;
    }
    if (row)
        holdInMemory(*row);
    if (!m_spoolFailing) {
        m_spoolFailing = true;
        qCWarning(lcStore) << "spool not writable, rows wait in memory:" << added.error();
        emit spoolFailed(m_spool->path(), added.error());
    }
}

void MeasurementLogger::holdInMemory(const SpooledRow &row)
{
    if (qsizetype(m_memory.size()) >= m_capacity) {
        m_memory.pop_front();
        ++m_dropped;
        if (!m_dropReported) {
            m_dropReported = true;
            qCWarning(lcStore) << "queue of" << m_capacity
                               << "rows full: the oldest waiting rows are given up";
        }
        emit rowsDropped(m_dropped);
    }
    m_memory.push_back(row);
}

void MeasurementLogger::wroteRows(qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        emit rowWritten();
}

void MeasurementLogger::fail(const QString &why)
{
    if (m_failing) {
        qCDebug(lcStore) << "still failing:" << why << "," << pending() << "rows wait";
        return;
    }
    m_failing = true;
    qCWarning(lcStore) << "writing to" << where() << "failed:" << why;
    emit failed(where(), why);
}

void MeasurementLogger::succeed()
{
    if (!m_failing || !nothingWaits() || m_busy)
        return;
    m_failing = false;
    m_dropReported = false;
    qCInfo(lcStore) << "writing to" << where() << "works again";
    emit recovered();
}

} // namespace quorvane
