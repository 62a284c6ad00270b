#pragma once

#include "Result.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

class QTimer;

namespace quorvane {

// A logging station's backups of its SQLite store: every period a copy beside the store, named
// with its time (text-backup-20240501-083000.db for text.db), made on a thread of its own by
// backupStore() so that neither the logging nor the window waits for it; of those copies the
// newest keep are kept. The first copy is due one period after the newest one found at the
// start (at once when there is none); the temporary files of a copy killed half-way in an earlier
// run are removed at the start. Lives on the thread that starts it; its signals come there.
class BackupSchedule : public QObject
{
    Q_OBJECT

public:
    BackupSchedule(const QString &store, qint64 periodMs, int keep, QObject *parent = nullptr);
    // Stops a copy under way (within one step of it, its temporary file removed) and waits for it.
    ~BackupSchedule() override;

    void start();
    void stop();

    // The copies of the store found beside it, oldest first.
    QStringList copies() const;
    // The name of the copy made at a time.
    QString copyAt(const QDateTime &at) const;

signals:
    void backedUp(const QString &copy);
    void failed(const QString &where, const QString &why);

private:
    void arm();
    void due();
    void finished(const QString &copy, const QString &failure);
    void prune();

    QString m_store;
    qint64 m_periodMs;
    int m_keep;
    QTimer *m_timer;
    QDateTime m_next;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    bool m_running = false;
};

} // namespace quorvane
