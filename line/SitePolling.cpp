#include "SitePolling.h"

#include "SiteDevices.h"

namespace quorvane {

SitePolling::SitePolling(QObject *parent)
    : QObject(parent)
{}

SitePolling::~SitePolling()
{
    stop();
}

Status SitePolling::start(const Site &site, const PortOf &portOf)
{
    stop();
    std::vector<std::pair<const SiteLine *, std::vector<std::unique_ptr<LineDevice>>>> made;
    for (const SiteLine &line : site.lines) {
        if (line.name == kFirstLineName)
            continue;
        Result<std::vector<std::unique_ptr<LineDevice>>> devices = lineDevicesOf(site, line.name);
        if (!devices)
            return devices.failure();
        if (!devices->empty())
            made.emplace_back(&line, std::move(*devices));
    }
    for (auto &[line, devices] : made) {
        auto *thread = new QThread(this);
        thread->setObjectName("line " + line->name);
        auto *poller = new LinePoller(line->name, portOf(*line), line->gapMs, line->echo, std::move(devices));
        poller->moveToThread(thread);
        connect(thread, &QThread::started, poller, &LinePoller::start);
        connect(thread, &QThread::finished, poller, &QObject::deleteLater);
        connect(poller, &LinePoller::readingsTaken, this, &SitePolling::readingsTaken);
        const QString name = line->name;
        connect(poller, &LinePoller::deviceChanged, this,
                [this, name](int device, DeviceHealth health, const PolledCounts &counts) {
                    emit deviceChanged(name, device, health, counts);
                });
        connect(poller, &LinePoller::portChanged, this,
                [this, name](bool open, const QString &reason) { emit portChanged(name, open, reason); });
        m_lines.push_back({thread, poller});
        thread->start();
    }
    return {};
}

void SitePolling::stop()
{
    for (Running &line : m_lines) {
        line.thread->quit();
        line.thread->wait();
        delete line.thread;
    }
    m_lines.clear();
}

} // namespace quorvane
