// The logger's readings: queued by the caller, spooled by a thread of their own, drained into
// table reading by the store's writer.
#include "MeasurementLogger.h"

#include "ReadingFlow.h"
#include "ReadingSpool.h"
#include "RowSpool.h"
#include "StoreLog.h"

#include <QMutex>
#include <QThread>

namespace quorvane {

// Where the readings' threads leave their notices: the logger's event loop, while it lives.
struct ReadingNotices
{
    QMutex mutex;
    MeasurementLogger *logger = nullptr;
};

QString MeasurementLogger::readingSpoolPath() const
{
    return ReadingSpool::besideRows(m_spool->path());
}

qsizetype MeasurementLogger::readingsPending() const
{
    qsizetype leftBehind = 0;
    for (const auto &spool : m_leftBehindReadings)
        leftBehind += spool->size();
    if (m_readingFlow)
        return leftBehind + m_readingFlow->pending();
    return leftBehind + (m_readingSpool ? m_readingSpool->size() : 0);
}

qint64 MeasurementLogger::readingsDropped() const
{
    return m_readingFlow ? m_readingFlow->dropped() : 0;
}

qint64 MeasurementLogger::readingsSpooled() const
{
    return m_readingFlow ? m_readingFlow->spooled() : 0;
}

void MeasurementLogger::startReadings()
{
    if (m_readingFlow)
        return;
    m_readingSpool = std::make_shared<ReadingSpool>(readingSpoolPath());
    if (Status opened = m_readingSpool->open(); !opened)
        qCWarning(lcStore) << "readings' spool not available:" << opened.error();
    else if (m_readingSpool->size() > 0)
        qCInfo(lcStore) << m_readingSpool->size() << "readings of an earlier run wait in"
                        << m_readingSpool->path();
    for (const QString &path : std::as_const(m_otherReadingSpools)) {
        auto other = std::make_shared<ReadingSpool>(path);
        if (Status opened = other->open(); !opened) {
            qCWarning(lcStore) << "readings of the spool" << path << "not taken:" << opened.error();
            continue;
        }
        if (other->size() > 0) {
            qCInfo(lcStore) << other->size() << "readings of an earlier run wait in" << path;
            m_leftBehindReadings.append(std::move(other));
        }
    }
    m_readingNotices = std::make_shared<ReadingNotices>();
    m_readingNotices->logger = this;
    const ReadingNotify notify = [notices = m_readingNotices](const ReadingNotice &notice) {
        QMutexLocker lock(&notices->mutex);
        if (MeasurementLogger *logger = notices->logger) {
            QMetaObject::invokeMethod(
                logger, [logger, notice] { logger->takeReadingNotice(notice); }, Qt::QueuedConnection);
        }
    };
    m_readingDrain = new ReadingDrain(*m_readingStore, m_readingSpool, notify, m_leftBehindReadings);
    m_readingDrain->moveToThread(m_thread);
    ReadingDrain *drain = m_readingDrain;
    m_readingFlow =
        std::make_shared<ReadingFlow>(m_readingSpool, m_readingCapacity, notify, [drain] { drain->ask(); });
    // A refusal of the spool before this is taken up at its next attempt, a second later.
    drain->setFlow(m_readingFlow);
    if (m_readingSpool->size() > 0 || !m_leftBehindReadings.isEmpty())
        drain->ask();
}

void MeasurementLogger::stopReadings()
{
    if (!m_readingFlow)
        return;
    {
        QMutexLocker lock(&m_readingNotices->mutex);
        m_readingNotices->logger = nullptr;
    }
    m_readingDrain->stopping = true;
    // Commits what waits in memory to the spool: the next run drains it.
    m_readingFlow->stop();
    m_readingFlow.reset();
}

void MeasurementLogger::logReadings(const QList<Reading> &readings)
{
    if (readings.isEmpty())
        return;
    startReadings();
    QList<StationReading> queued;
    queued.reserve(readings.size());
    qsizetype refused = 0;
    for (const Reading &reading : readings) {
        StationReading stationReading{m_station, reading};
        if (isStorableReading(stationReading))
            queued.append(std::move(stationReading));
        else
            ++refused;
    }
    if (refused > 0) {
        if (m_readingsRefused == 0)
            qCWarning(lcStore)
                << "readings without a finite value or a usable station or point name are not kept";
        m_readingsRefused += refused;
    }
    if (m_readingFlow->offer(std::move(queued)) > 0)
        takeReadingNotice({ReadingNotice::Kind::SpoolFailed, {}, 0, 0, 0});
}

void MeasurementLogger::takeReadingNotice(const ReadingNotice &notice)
{
    switch (notice.kind) {
    case ReadingNotice::Kind::Written:
        emit readingsWritten(notice.offered, notice.stored, notice.microseconds);
        if (m_readingsFailing) {
            m_readingsFailing = false;
            qCInfo(lcStore) << "readings reach" << where() << "again";
            emit readingsRecovered();
        }
        break;
    case ReadingNotice::Kind::Failed:
        if (!m_readingsFailing) {
            m_readingsFailing = true;
            qCWarning(lcStore) << "writing readings to" << where() << "failed:" << notice.why;
            emit readingsFailed(where(), notice.why);
        }
        break;
    case ReadingNotice::Kind::SpoolFailed:
        if (!notice.why.isEmpty() && !m_readingSpoolFailing) {
            m_readingSpoolFailing = true;
            emit readingSpoolFailed(readingSpoolPath(), notice.why);
        }
        break;
    case ReadingNotice::Kind::SpoolWorks:
        m_readingSpoolFailing = false;
        break;
    }
    if (m_readingFlow && m_readingFlow->dropped() > m_readingDropsAnnounced) {
        m_readingDropsAnnounced = m_readingFlow->dropped();
        qCWarning(lcStore) << "readings' queue of" << m_readingFlow->capacity()
                           << "full: the oldest waiting readings are given up," << m_readingDropsAnnounced
                           << "so far";
        emit readingsGivenUp(m_readingDropsAnnounced);
    }
}

} // namespace quorvane
