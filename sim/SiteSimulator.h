#pragma once

// The simulated site: one simulated line per line of the site file, each a BusSimulator on a
// pseudo-terminal of its own. The first line keeps the main window's three devices (the bus the
// station has always had) and takes the site's devices configured on it; every further line holds
// its site devices alone. A line whose adapter echoes (echo=yes) sends every request back.
//
// Devices are told by their names in the site file, points as DEVICE.QUANTITY. Every public
// function may be called from any thread.

#include "BusSimulator.h"
#include "Result.h"
#include "SiteLineDevices.h"
#include "SiteModel.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::sim {

class SiteSimulator
{
public:
    using Sent = SiteLineDevices::Sent;

    // The lines and devices of the site (without a configured site: the first line alone, with
    // the main window's devices). A point the simulator cannot read is refused with its reason.
    static Result<std::unique_ptr<SiteSimulator>> create(const Site &site);
    ~SiteSimulator();
    SiteSimulator(const SiteSimulator &) = delete;
    SiteSimulator &operator=(const SiteSimulator &) = delete;

    // Opens every line's pseudo-terminal and starts its thread; the first failure says which
    // line and why, and leaves none running.
    Status start();
    void stop();

    // The first line: the main window's devices and its own faults and values.
    BusSimulator &firstLine() { return *m_lines.front().bus; }
    // The site's lines by name, the first line ("line") first.
    QStringList lineNames() const;
    // The path a station opens for the line; empty for a line that is not known or not started.
    QString devicePath(const QString &line) const;

    QStringList deviceNames() const;
    QStringList pointNames() const;
    bool hasDevice(const QString &device) const;
    // The line a site device is on; empty when not known.
    QString lineOf(const QString &device) const;

    // Faults and timing per device; false for a device the site does not have.
    bool setSilent(const QString &device, bool silent);
    bool setGarbling(const QString &device, bool garbling);
    bool setLatency(const QString &device, std::chrono::milliseconds latency);
    std::optional<std::chrono::milliseconds> latency(const QString &device) const;
    std::optional<DeviceCounters> counters(const QString &device) const;
    // Every value moves (the start), or every value of every line stays where it is.
    void setMoving(bool moving);
    // The value DEVICE.QUANTITY carries next; false for a point the site does not have.
    bool setValue(const QString &point, double value);

    // What the device last sent for DEVICE.QUANTITY in an intact reply, with when its last byte
    // was on the line; the values before it, oldest first.
    std::optional<Sent> lastSent(const QString &point) const;
    QList<Sent> sent(const QString &point) const;

private:
    struct Line
    {
        QString name;
        std::unique_ptr<BusSimulator> bus;
        QStringList devices;
    };

    SiteSimulator() = default;
    // Runs f on the site devices of the line holding `device`, with its index there.
    template <typename F> bool onDevice(const QString &device, F &&f) const;
    template <typename F> bool onPoint(const QString &point, F &&f) const;

    std::vector<Line> m_lines;
};

} // namespace quorvane::sim
