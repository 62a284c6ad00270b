#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <array>

namespace quorvane {

// The three devices on the line.
enum class PolledDevice
{
    SmartMeter,
    DigitalMeter,
    TemperatureModule
};

inline constexpr std::array<PolledDevice, 3> kPolledDevices{
    PolledDevice::SmartMeter, PolledDevice::DigitalMeter, PolledDevice::TemperatureModule};

// What the polling saw of one device. Each request ends in exactly one of the four outcomes, so
// once its slot is over they add up to the requests sent.
struct DeviceCounters
{
    qint64 requestsSent = 0;
    qint64 goodReplies = 0; // slots answered with a reading
    qint64 badFrames = 0; // slots that got only frames refused for a wrong checksum, CRC, end byte or length
    qint64 errorReplies =
        0; // slots answered with a DL/T 645 error reply (C1h, D1h) or a Modbus exception (83h)
    qint64 missingReplies = 0; // slots that ended with no frame of the device at all
    QDateTime lastGoodReply;   // invalid until the first good reply

    friend bool operator==(const DeviceCounters &, const DeviceCounters &) = default;
};

// Per-device counters of the polling. Pure: the caller reports each event and gives the time, so
// it needs no clock, port or timer. A request opens a slot for its device; the slot is answered by
// a good or an error reply (the first answer decides it), and a slot that ends unanswered (by
// slotEnded or by the device's next request) counts as damaged when a damaged frame took its turn,
// else as missing. Events outside an open slot (a late reply, a second reply) count nothing.
class DeviceDiagnostics
{
public:
    void requestSent(PolledDevice device, const QDateTime &at);
    void goodReply(PolledDevice device, const QDateTime &at);
    void badFrame(PolledDevice device);
    void errorReply(PolledDevice device);
    // The slot of the device's last request is over (the next request of the cycle goes out).
    void slotEnded(PolledDevice device);

    const DeviceCounters &counters(PolledDevice device) const;
    // Whether the device's last request still waits for its answer.
    bool awaiting(PolledDevice device) const;

    // One line for the log, every device with its counters.
    QString summaryLine() const;

private:
    struct Entry
    {
        DeviceCounters counters;
        bool awaiting = false;
        bool damaged = false; // a damaged frame came in the open slot
    };
    void endSlot(Entry &e);
    Entry &entry(PolledDevice device) { return m_entries[static_cast<size_t>(device)]; }
    const Entry &entry(PolledDevice device) const { return m_entries[static_cast<size_t>(device)]; }

    std::array<Entry, 3> m_entries{};
};

// The device's name in the log line.
QString polledDeviceName(PolledDevice device);

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::PolledDevice)
