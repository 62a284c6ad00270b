#pragma once

// The site's devices on one simulated line, as plain values: DL/T 645 meters at their own
// addresses and Modbus RTU devices at their own slaves, each with the points the site file gives
// it, moving values, a reply latency, faults on request, and a record of what it last sent.
//
// As BusDevices, no line, thread or timer lives here: a request is heard under the line settings
// it arrived with and answered after the device's latency under the settings of that moment. A
// device understands only requests in its own baud rate and parity. The parity does not show
// through a pseudo-terminal, so the line takes it from the devices at the baud rate the station
// set (seenAt); the reply goes out with the device's own bits a character.
//
// Not safe to share between threads: the bus holds one under its lock.

#include "BusDevices.h"
#include "PointWalk.h"
#include "SimLineSettings.h"
#include "SitePoints.h"

#include "Result.h"
#include "SiteModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <optional>

namespace quorvane::sim {

class SiteLineDevices
{
public:
    using Clock = std::chrono::steady_clock;

    // A reply's default latency is drawn in this range, once per device.
    static constexpr std::chrono::milliseconds kLeastDefaultLatency{50};
    static constexpr std::chrono::milliseconds kMostDefaultLatency{200};
    // Values kept per point of what was sent, the newest last.
    static constexpr qsizetype kSentKept = 1024;

    // A value as it went out, with the wall-clock times (Unix milliseconds) the reply's first byte
    // was about to go and its last byte was on the line. A reader of the line may take the reply
    // before this thread notes the second, but never before the first.
    struct Sent
    {
        double value = 0;
        qint64 atMs = 0;
        qint64 startedMs = 0;
    };

    struct Reply
    {
        int device = -1;
        QByteArray bytes;
        LineSettings line;
        // DEVICE.QUANTITY and the value the reply carries, for each point it holds whole.
        QList<std::pair<QString, double>> values;
    };

    // The devices of the site on the line named; a point the simulator cannot read is refused with
    // the device and the reason.
    static Result<SiteLineDevices> forLine(const Site &site, const QString &line, Clock::time_point start);

    // The settings a request at `seen`'s baud rate is taken to have come in: the parity of the
    // line's devices at that rate when they share one, else `seen` as it is.
    LineSettings seenAt(LineSettings seen) const;

    bool isEmpty() const { return m_devices.isEmpty(); }
    QStringList deviceNames() const;
    // DEVICE.QUANTITY of every point, devices in file order.
    QStringList pointNames() const;
    // -1 when no device of the line has the name.
    int indexOf(const QString &device) const;
    QString nameOf(int device) const { return m_devices.at(device).name; }

    // The devices a request is meant for that take it up (in file order); the others it is meant
    // for count it as declined (silenced, or another baud rate). `addressed` tells whether any
    // device of the line took it for its own.
    QList<int> hear(const QByteArray &request, LineSettings settings, bool *addressed = nullptr);
    // The reply after the latency, the line now at `settings`; nothing when the device lets it
    // pass after all. The values of its points move on to `now`.
    std::optional<Reply> answer(int device, const QByteArray &request, LineSettings settings,
                                Clock::time_point now);
    // The reply went out in full at `atMs`; an intact one records its values.
    void noteSent(const Reply &reply, qint64 startedMs, qint64 atMs, bool intact);

    std::chrono::milliseconds latency(int device) const { return m_devices.at(device).latency; }
    void setLatency(int device, std::chrono::milliseconds latency) { m_devices[device].latency = latency; }
    void setSilent(int device, bool silent) { m_devices[device].silent = silent; }
    bool isSilent(int device) const { return m_devices.at(device).silent; }
    // Every reply has a bit of its data flipped, so its checksum or CRC fails.
    void setGarbling(int device, bool garbling) { m_devices[device].garbling = garbling; }
    bool isGarbling(int device) const { return m_devices.at(device).garbling; }
    void setMoving(bool moving, Clock::time_point now);
    // The value DEVICE.QUANTITY carries next (held within what its layout holds); false for a
    // point the line does not have.
    bool setValue(const QString &point, double value);
    DeviceCounters counters(int device) const { return m_devices.at(device).counters; }

    // What was last sent for DEVICE.QUANTITY, and the values sent before it (oldest first).
    std::optional<Sent> lastSent(const QString &point) const;
    QList<Sent> sent(const QString &point) const;

private:
    struct MeterPoint
    {
        SimMeterQuantity quantity;
        PointWalk walk;
    };
    struct RegisterPoint
    {
        SimRegisterPoint point;
        PointWalk walk;
    };
    struct SentLog
    {
        QString point;
        std::deque<Sent> values;
    };
    struct Entry
    {
        QString name;
        bool meter = true;
        QByteArray address; // as it travels, A0 first
        bool edition2007 = true;
        int slave = 0;
        LineSettings line;
        std::chrono::milliseconds latency{0};
        bool silent = false;
        bool garbling = false;
        DeviceCounters counters;
        QList<MeterPoint> quantities;
        QList<RegisterPoint> registers;
    };

    bool meantFor(const Entry &device, const QByteArray &request) const;
    Reply meterReply(Entry &device, const QByteArray &request, Clock::time_point now);
    Reply modbusReply(Entry &device, const QByteArray &request, Clock::time_point now);
    SentLog &logOf(const QString &point);

    QList<Entry> m_devices;
    QList<SentLog> m_sent;
};

} // namespace quorvane::sim
