#include "MeasurementLogger.h"

#include "StoreLog.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Rows per transaction when the queue drains: one commit (one fsync with SQLite) per batch.
constexpr qsizetype kBatchRows = 1000;
// A tick spends at most about this long on waiting rows, so a day of them does not freeze the
// window; the rest follows at the next ticks, the tick's own row behind them.
constexpr qint64 kTickBudgetMs = 200;

} // namespace

MeasurementLogger::MeasurementLogger(std::unique_ptr<MeasurementStore> store, qsizetype capacity,
                                     QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_capacity(std::max<qsizetype>(capacity, 1))
{}

MeasurementLogger::~MeasurementLogger()
{
    if (!m_waiting.empty())
        qCWarning(lcStore) << m_waiting.size() << "rows never reached" << where();
    m_store->close();
}

MeasurementRow MeasurementLogger::rowOf(const QString &smartKwh, const QString &digitalKwh,
                                        const QString &temperatureC)
{
    return {{}, {}, smartKwh, digitalKwh, u" "_s + temperatureC};
}

QString MeasurementLogger::where() const
{
    return m_store->kind() + u' ' + m_store->location();
}

void MeasurementLogger::log(const QString &smartKwh, const QString &digitalKwh, const QString &temperatureC)
{
    const QDateTime tick = QDateTime::currentDateTime();
    MeasurementRow row = rowOf(smartKwh, digitalKwh, temperatureC);
    QString why;
    if (!drain(kTickBudgetMs, &why)) {
        enqueue(std::move(row), tick);
        fail(why);
        return;
    }
    if (!m_waiting.empty()) {
        // Rows still wait after this tick's share: this one goes behind them.
        enqueue(std::move(row), tick);
        return;
    }
    if (!ensureOpen(&why) || !m_store->append(row, std::nullopt, &why)) {
        m_store->close();
        m_open = false;
        enqueue(std::move(row), tick);
        fail(why);
        return;
    }
    emit rowWritten();
    succeed();
}

bool MeasurementLogger::flush()
{
    QString why;
    if (!drain(-1, &why)) {
        fail(why);
        return false;
    }
    succeed();
    return true;
}

bool MeasurementLogger::ensureOpen(QString *why)
{
    if (!m_open)
        m_open = m_store->open(why);
    return m_open;
}

bool MeasurementLogger::drain(qint64 budgetMs, QString *why)
{
    if (m_waiting.empty())
        return true;
    if (!ensureOpen(why))
        return false;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!m_waiting.empty()) {
        const qsizetype count = std::min<qsizetype>(kBatchRows, qsizetype(m_waiting.size()));
        const QList<MeasurementRow> batch(m_waiting.begin(), m_waiting.begin() + count);
        if (!m_store->appendWaiting(batch, why)) {
            m_store->close();
            m_open = false;
            return false;
        }
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + count);
        qCDebug(lcStore) << "wrote" << count << "waiting rows," << m_waiting.size() << "still wait";
        for (qsizetype i = 0; i < count; ++i)
            emit rowWritten();
        if (budgetMs >= 0 && elapsed.elapsed() >= budgetMs)
            break;
    }
    return true;
}

void MeasurementLogger::enqueue(MeasurementRow row, const QDateTime &tick)
{
    row.date = tick.date();
    row.time = tick.time();
    if (qsizetype(m_waiting.size()) >= m_capacity) {
        m_waiting.pop_front();
        ++m_dropped;
        if (!m_dropReported) {
            m_dropReported = true;
            qCWarning(lcStore) << "queue of" << m_capacity
                               << "rows full: the oldest waiting rows are given up";
        }
        emit rowsDropped(m_dropped);
    }
    m_waiting.push_back(std::move(row));
}

void MeasurementLogger::fail(const QString &why)
{
    if (m_failing) {
        qCDebug(lcStore) << "still failing:" << why << "," << m_waiting.size() << "rows wait";
        return;
    }
    m_failing = true;
    qCWarning(lcStore) << "writing to" << where() << "failed:" << why;
    emit failed(where(), why);
}

void MeasurementLogger::succeed()
{
    if (!m_failing || !m_waiting.empty())
        return;
    m_failing = false;
    m_dropReported = false;
    qCInfo(lcStore) << "writing to" << where() << "works again";
    emit recovered();
}

} // namespace quorvane
