#include "BackupSchedule.h"

#include "StoreBackup.h"
#include "StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace quorvane {

namespace {

constexpr char kStampFormat[] = "yyyyMMdd-HHmmss";
// The timer is armed at most this far ahead and the due time looked at again, so that a clock set
// forward or back meanwhile moves the copy with it.
constexpr qint64 kLongestWaitMs = 60 * 60 * 1000;

QString stem(const QString &store)
{
    return QFileInfo(store).completeBaseName();
}

} // namespace

BackupSchedule::BackupSchedule(const QString &store, qint64 periodMs, int keep, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_periodMs(std::max<qint64>(periodMs, 1000))
    , m_keep(std::max(keep, 1))
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("BackupTimer"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &BackupSchedule::due);
}

BackupSchedule::~BackupSchedule()
{
    stop();
}

QString BackupSchedule::copyAt(const QDateTime &at) const
{
    const QFileInfo store(m_store);
    return store.dir().filePath(QString("%1-backup-%2.db").arg(stem(m_store), at.toString(kStampFormat)));
}

QStringList BackupSchedule::copies() const
{
    const QFileInfo store(m_store);
    const QRegularExpression named(
        QString("^%1-backup-[0-9]{8}-[0-9]{6}\\.db$").arg(QRegularExpression::escape(stem(m_store))));
    QStringList found;
    for (const QFileInfo &entry :
         store.dir().entryInfoList({stem(m_store) + "-backup-*.db"}, QDir::Files, QDir::Name)) {
        if (!entry.isSymLink() && named.match(entry.fileName()).hasMatch())
            found << entry.absoluteFilePath();
    }
    return found;
}

void BackupSchedule::start()
{
    // A copy of an earlier run that was killed half-way left its temporary file: removed by name,
    // never opened, only when it is this schedule's own.
    const QFileInfo store(m_store);
    const QRegularExpression partial(
        QString("^\\.%1-backup-[0-9]{8}-[0-9]{6}\\.db\\.[0-9a-f]{16}\\.partial(-journal|-wal|-shm)?$")
            .arg(QRegularExpression::escape(stem(m_store))));
    for (const QFileInfo &entry :
         store.dir().entryInfoList({"." + stem(m_store) + "-backup-*"}, QDir::Files | QDir::Hidden)) {
        if (!entry.isSymLink() && partial.match(entry.fileName()).hasMatch())
            QFile::remove(entry.absoluteFilePath());
    }
    const QStringList made = copies();
    QDateTime newest;
    if (!made.isEmpty()) {
        const QString name = QFileInfo(made.constLast()).completeBaseName();
        newest = QDateTime::fromString(name.right(15), kStampFormat);
    }
    const QDateTime now = QDateTime::currentDateTime();
    m_next = newest.isValid() && newest <= now ? newest.addMSecs(m_periodMs) : now;
    arm();
}

void BackupSchedule::stop()
{
    m_timer->stop();
    m_stop->store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void BackupSchedule::arm()
{
    const qint64 wait = std::clamp<qint64>(QDateTime::currentDateTime().msecsTo(m_next), 0, kLongestWaitMs);
    m_timer->start(int(wait));
}

void BackupSchedule::due()
{
    if (m_running || m_stop->load())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (now < m_next) {
        arm();
        return;
    }
    if (m_thread.joinable())
        m_thread.join(); // the last copy's thread, ended
    m_running = true;
    const QString copy = copyAt(now);
    const QString store = m_store;
    const std::shared_ptr<std::atomic<bool>> stopFlag = m_stop;
    BackupSchedule *self = this;
    qCDebug(lcStore) << "backup of" << store << "to" << copy;
    m_thread = std::thread([self, store, copy, stopFlag] {
        const Status made = backupStore(store, copy, stopFlag.get());
        if (stopFlag->load())
            return;
        const QString failure = made ? QString() : made.error();
        // The object outlives the thread (its destructor joins it); a call still queued when it
        // goes is dropped with it.
        QMetaObject::invokeMethod(
            self, [self, copy, failure] { self->finished(copy, failure); }, Qt::QueuedConnection);
    });
}

void BackupSchedule::finished(const QString &copy, const QString &failure)
{
    m_running = false;
    if (m_stop->load())
        return; // stopped meanwhile: no next copy
    m_next = QDateTime::currentDateTime().addMSecs(m_periodMs);
    arm();
    if (!failure.isEmpty()) {
        emit failed(copy, failure);
        return;
    }
    prune();
    emit backedUp(copy);
}

void BackupSchedule::prune()
{
    const QStringList made = copies();
    for (qsizetype i = 0; i + m_keep < made.size(); ++i) {
        // Removed by name, never opened.
        if (!QFile::remove(made[i]))
            emit failed(made[i], StoreTr::tr("无法删除旧的备份"));
    }
}

} // namespace quorvane
