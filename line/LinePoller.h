#pragma once

#include "DevicePoll.h"
#include "LineDevice.h"
#include "LineTimer.h"
#include "MSComm.h"
#include "Reading.h"

#include <QObject>

#include <memory>
#include <vector>

namespace quorvane {

// One line of the site: its port, owned here, and its devices, asked by a DevicePoll one request
// at a time as the line's LineScheduler decides. Lives on a thread of its own (see SitePolling):
// every call of the port is made here, so a slow or silent device never holds up another line or
// the windows.
class LinePoller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReopenMs = 3000;
    // How long a newly opened line is left to go quiet before the first request, at most.
    static constexpr int kMostSettleMs = 2000;

    LinePoller(QString lineName, QString port, int gapMs, bool echo,
               std::vector<std::unique_ptr<LineDevice>> devices, QObject *parent = nullptr);
    ~LinePoller() override;

    const QString &lineName() const { return m_lineName; }
    int deviceCount() const { return m_poll.deviceCount(); }

public slots:
    // Opens the port and starts asking; on the poller's thread.
    void start();

signals:
    void readingsTaken(const QList<quorvane::Reading> &readings);
    void deviceChanged(int device, quorvane::DeviceHealth health, const quorvane::PolledCounts &counts);
    // The port opened (reason empty) or could not be opened or went away (the reason).
    void portChanged(bool open, const QString &reason);

private:
    void openPort();
    void takeBytes();
    void losePort(const QString &reason);

    QString m_lineName;
    QString m_port;
    DevicePoll m_poll;
    MSComm *m_comm = nullptr;
    LineTimer m_timer; // the port's reopening and the quiet after it opened
    bool m_open = false;
};

} // namespace quorvane
