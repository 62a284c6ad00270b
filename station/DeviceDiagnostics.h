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

// What the polling saw of one device.
struct DeviceCounters
{
    qint64 requestsSent = 0;
    qint64 goodReplies = 0;
    qint64 badFrames = 0;      // refused for a wrong checksum, CRC, end byte or length
    qint64 errorReplies = 0;   // DL/T 645 error reply (C1h, D1h) or Modbus exception (83h)
    qint64 missingReplies = 0; // slots that ended with neither a good nor an error reply
    QDateTime lastGoodReply;   // invalid until the first good reply

    friend bool operator==(const DeviceCounters &, const DeviceCounters &) = default;
};

// Per-device counters of the polling. Pure: the caller reports each event and gives the time, so
// it needs no clock, port or timer. A request opens a slot for its device; the slot is answered by
// a good or an error reply, and a slot that ends unanswered (by slotEnded or by the device's next
// request) counts one missing reply.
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
    };
    Entry &entry(PolledDevice device) { return m_entries[static_cast<size_t>(device)]; }
    const Entry &entry(PolledDevice device) const { return m_entries[static_cast<size_t>(device)]; }

    std::array<Entry, 3> m_entries{};
};

// The device's name in the log line.
QString polledDeviceName(PolledDevice device);

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::PolledDevice)
