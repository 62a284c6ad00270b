#pragma once

#include <QElapsedTimer>
#include <QString>

namespace quorvane {

// What the service manager is told of a headless station started as a notify service: ready once
// logging runs, and the watchdog kept alive from the logging path, so that a station whose logging
// tick no longer runs is restarted. Started by anything else (no NOTIFY_SOCKET), it says nothing.
class ServiceNotifier
{
public:
    ServiceNotifier();

    // A row has been handed to the logger: READY=1 the first time; WATCHDOG=1 when the service has
    // a watchdog, at most every quarter of its interval.
    void rowHandedOn();
    // A line for "systemctl status" while the station is not ready or stops.
    void status(const QString &text);
    void stopping();

private:
    bool m_ready = false;
    qint64 m_pingEveryNs = 0; // 0: no watchdog
    QElapsedTimer m_sincePing;
};

} // namespace quorvane
