#pragma once

#include "LinePoller.h"
#include "SiteModel.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <vector>

namespace quorvane {

// The site's lines beyond the first, each polled by a LinePoller on a thread of its own, and the
// one stream of their readings. The first line stays the main window's Station's, which asks the
// site's devices on it between its own requests and hands their readings and states in here.
class SitePolling : public QObject
{
    Q_OBJECT
public:
    // The line's port as the site names it, or another (a simulated line) by the line's name.
    using PortOf = std::function<QString(const SiteLine &)>;

    explicit SitePolling(QObject *parent = nullptr);
    ~SitePolling() override;

    // Starts a poller for each line of the site but the first that has devices. Refused, with
    // nothing started, when a device cannot be made.
    Status start(const Site &site, const PortOf &portOf);
    void stop();

    int lineCount() const { return int(m_lines.size()); }

public slots:
    // Readings taken elsewhere (the main window's three devices, and the site's devices the
    // Station asks between them on the first line) join the one stream here.
    void joinReadings(const QList<quorvane::Reading> &readings) { emit readingsTaken(readings); }
    void joinDeviceChange(const QString &line, int device, quorvane::DeviceHealth health,
                          const quorvane::PolledCounts &counts)
    {
        emit deviceChanged(line, device, health, counts);
    }

signals:
    void readingsTaken(const QList<quorvane::Reading> &readings);
    void deviceChanged(const QString &line, int device, quorvane::DeviceHealth health,
                       const quorvane::PolledCounts &counts);
    void portChanged(const QString &line, bool open, const QString &reason);

private:
    struct Running
    {
        QThread *thread = nullptr;
        LinePoller *poller = nullptr;
    };
    std::vector<Running> m_lines;
};

} // namespace quorvane
