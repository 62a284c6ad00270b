#pragma once

// The far end of the station's RS-485 line, simulated on a pseudo-terminal: two DL/T 645-1997
// energy meters and one Modbus RTU temperature module sharing one bus.
//
// The station opens devicePath() as if it were a serial port. The simulator keeps the master side
// and runs on a thread of its own, so its pacing never waits on a window or an event loop. A
// pseudo-terminal moves bytes instantly; the simulator restores the real timing: a request counts as
// arrived only after its bytes' line time, the device turns the line around, and the reply's bytes
// are written one character time apart.
//
// Each device answers only under its own line settings (meters 1200 baud 8E1, module 9600 baud 8N1).
// The master side of a pseudo-terminal reports the baud rate the station set on its side at once;
// parity never shows there, so the baud rate alone tells the two settings apart.
//
// The parts: SimLine is the pseudo-terminal and its timing, BusDevices the devices' behaviour as
// plain values; this class holds both and runs the bus thread, which serves the owner's commands
// and polls the line. Every public function may be called from any thread.

#include "BusDevices.h"
#include "Result.h"
#include "SimLog.h"
#include "SiteLineDevices.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace quorvane::sim {

class BusSimulator
{
public:
    // Meter addresses as they travel on the line, A0 first: 202300001234 and 202300005678.
    static QByteArray smartMeterAddress();
    static QByteArray digitalMeterAddress();

    // The start values: 12345.67 kWh, 7654.32 kWh, 25.3 °C, moving.
    static constexpr qint64 kDefaultSmartMeterHundredths = kStartSmartMeterHundredths;
    static constexpr qint64 kDefaultDigitalMeterHundredths = kStartDigitalMeterHundredths;
    static constexpr qint16 kDefaultTemperatureTenths = kStartTemperatureTenths;
    // The pause between a request's last byte and the first byte of the reply.
    static constexpr int kTurnaroundMs = int(kReplyTurnaround.count());

    BusSimulator();
    ~BusSimulator();
    BusSimulator(const BusSimulator &) = delete;
    BusSimulator &operator=(const BusSimulator &) = delete;

    // Opens the pseudo-terminal pair and starts the bus thread; a failure says why. Starting a
    // running simulator does nothing and succeeds.
    Status start();
    // Stops the thread and closes the line; the devices keep their values. Safe to call twice.
    void stop();
    bool isRunning() const;

    // The path the station opens: a symbolic link in a private folder that keeps its name while
    // the line is hung up and reconnected. Empty before the first start.
    QString devicePath() const;
    // The pseudo-terminal the link points at now (/dev/pts/N), empty while hung up.
    QString slavePath() const;

    // True values of the devices. While moving, each value steps on when its device is asked, so
    // the value read back is the one the device's last reply carried.
    void setSmartMeterHundredths(qint64 hundredthsKwh);
    void setDigitalMeterHundredths(qint64 hundredthsKwh);
    void setTemperatureTenths(qint16 tenthsC);
    qint64 smartMeterHundredths() const;
    qint64 digitalMeterHundredths() const;
    qint16 temperatureTenths() const;
    // Energies grow slowly and the temperature drifts between 24.0 and 27.0 °C, across 25.6 °C.
    void setMoving(bool moving);
    bool isMoving() const;
    // FE wake-up bytes a meter sends before its reply (0 to 4; 2 at start).
    void setMeterPreamble(Device meter, int count);

    // Site mode: meters at addresses and protocols of their own, broadcast replies colliding, the
    // module at its own slave and register (see SiteLayout). Nothing restores the default bus.
    // May be set while running; the next request meets it.
    void setSiteLayout(const std::optional<SiteLayout> &layout);
    std::optional<SiteLayout> siteLayout() const;

    // The site's devices on this line, beside the main window's three (or alone, see
    // setLegacyDevices). Each answers after its own latency; two devices answering one request
    // garble each other. May be set while running; the next request meets it.
    void setSiteDevices(SiteLineDevices devices);
    // Runs f on the site's devices under the bus's lock (an empty set before any were given).
    void withSiteDevices(const std::function<void(SiteLineDevices &)> &f);
    // An adapter that echoes what the station sends (off at start).
    void setEcho(bool echo);
    // Whether the main window's three devices are on this line (the first line; true at start).
    void setLegacyDevices(bool present);

    // Faults.
    void setSilent(Device device, bool silent);
    bool isSilent(Device device) const;
    // The device's next reply has one bit of a value byte flipped, so its checksum or CRC fails.
    void corruptNextReply(Device device);
    // The device's next reply stops after half its bytes.
    void truncateNextReply(Device device);
    // Writes the bytes to the station's side of the line now, as a burst of line noise.
    void injectNoise(const QByteArray &bytes);
    // Closes the master side, as a pulled cable: the station's port sees a hang-up. The devices
    // keep their values and the bus thread keeps running.
    void hangUp();
    // Opens a new pseudo-terminal pair and points devicePath() at it.
    Status reconnect();
    bool isConnected() const;

    DeviceCounters counters(Device device) const;
    int requestsSeen(Device device) const { return counters(device).requestsSeen; }
    int repliesSent(Device device) const { return counters(device).repliesSent; }
    int requestsDeclined(Device device) const { return counters(device).requestsDeclined; }
    // Bursts that reached the bus but were a request for none of the devices.
    int unrecognisedRequests() const;
    void resetCounters();

private:
    class Private;
    std::unique_ptr<Private> m_d;
};

} // namespace quorvane::sim
