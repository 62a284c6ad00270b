#pragma once

#include "DeviceDiagnostics.h"
#include "FirstLineSite.h"
#include "LatestReadings.h"
#include "LinePlan.h"
#include "LogSchedule.h"
#include "MeterFrames.h"
#include "PollingCycle.h"
#include "ReplyDecoder.h"
#include "Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QTimer;

namespace quorvane {

class MSComm;

// The station without its window: the serial line MSComm1, the three timers of automatic mode
// (Timer1 500 ms polling cycle, Timer2 the logging tick just after each second, Timer3 1 s
// watchdog), the reply decoder and LatestReadings. The main window and the headless logger both drive one of
// these and show what it reports; it holds no widget.
class Station : public QObject
{
    Q_OBJECT
public:
    enum class BroadcastTrouble
    {
        GarbledReplies, // replies damaged where a meter frame starts: meters answering at once
        LoneMeter       // one meter answers the broadcast read: no pair is ever complete, or the
                        // meter that answers is already read as the other one
    };
    Q_ENUM(BroadcastTrouble)

    explicit Station(QObject *parent = nullptr);
    ~Station() override;

    MSComm *comm() const { return m_comm; }
    QTimer *timer1() const { return m_timer1; }
    QTimer *timer2() const { return m_timer2; }
    QTimer *timer3() const { return m_timer3; }
    const PollingCycle &cycle() const { return m_cycle; }
    const LatestReadings &latestReadings() const { return m_latest; }
    // What is asked of each device: by default the broadcast read of both meters and the module at
    // slave 3, register 0035h. A new plan starts reading afresh (nothing half read is kept).
    void setLinePlan(const LinePlan &plan);
    const LinePlan &linePlan() const { return m_plan; }
    // What the polling saw of each device: requests, good, damaged, error and missing replies.
    const DeviceDiagnostics &diagnostics() const { return m_diagnostics; }

    // The site's devices on this line, asked in automatic mode between the walk's requests (see
    // FirstLineSite). Refused, with nothing changed, when their schedule cannot be made. None
    // given: the walk has the line to itself, as it always had.
    Status shareLine(int gapMs, bool echo, std::vector<std::unique_ptr<LineDevice>> devices);
    FirstLineSite *siteDevices() const { return m_site.get(); }

    // Start-up configuration of the port: port 1 (or the device override), the meters' line
    // settings, 1024-byte buffers, binary reads of at most 50 bytes, an event after each write
    // and none for arriving bytes, both buffers emptied.
    void configurePort(const QString &deviceOverride = QString());
    // Opens the port, or says why it cannot be opened.
    Status openPort();
    // Tries to open a closed port every kReconnectIntervalMs until it opens (portRestored) or
    // automatic mode is switched off; each failed try is reported (reopenFailed). A port lost in
    // automatic mode is reopened this way by itself.
    void reopenUntilOpen();
    void closePort();
    bool portOpen() const;
    // The device the port opens (the override, else the device of port 1).
    QString device() const;

    // Automatic mode: Timer1, Timer2 and Timer3 on (in this order) or off. The counters go on
    // from where they were.
    void setAutomatic(bool on);
    bool automatic() const;
    // Whether a closed port is being reopened every kReconnectIntervalMs.
    bool reconnecting() const;

    // Writes bytes as typed by the operator (the send button).
    Status send(const QByteArray &bytes);
    // Switches the line settings (the two setting buttons).
    Status switchSettings(const QString &settings);
    // The receive button: the count of received bytes waiting, and one read of at most 50 of them.
    int waitingBytes() const;
    QByteArray readWaiting();

    // One tick of each timer, also callable directly by tests that drive the clock themselves.
    void pollTick();
    // The rows due now: in automatic mode one for each second since the last tick (a late tick
    // writes the seconds it missed, each once), else one of the clock's current second.
    void logTick();
    // The rows of every second due at nowMs, oldest first.
    void writeDueRows(qint64 nowMs);
    void watchdogTick();

    static constexpr int kReconnectIntervalMs = 3000;
    static constexpr int kTroubledSlots = 3;

signals:
    // Every read that found bytes: the bytes rendered without leading zeros (Text2).
    void rawReceived(const QString &unpaddedHex);
    // A pair of meter replies: the trace digits and the value text of each meter.
    void metersDecoded(const QString &smartTrace, const QString &smartKwh, const QString &digitalTrace,
                       const QString &digitalKwh);
    // One meter's reading (each meter of a pair too): the trace digits and the value text.
    void meterDecoded(quorvane::PolledDevice meter, const QString &trace, const QString &kwh);
    // A temperature reply: the register's hex digits and the value text.
    void temperatureDecoded(const QString &trace, const QString &celsius);
    // Every reading taken, device by device, with its text as shown ("1234.6", "26.0").
    void readingDecoded(quorvane::PolledDevice device, const QString &text);
    // The same reading as its value (kWh to the hundredth, °C to the tenth) and the time its reply
    // was taken, for the site's points of the three devices.
    void valueRead(quorvane::PolledDevice device, double value, const QDateTime &at);
    // The text of the cycle counter line after each Timer1 tick ("触发器：2").
    void triggerTextChanged(const QString &text);
    // A read found the line silent while the watchdog counter held 10.
    void lineSilent();
    // One row to log: the second it stands for (local time, taken once here and handed on to the
    // store and every output) and the readings of the tick.
    void logRequested(const QDateTime &second, const quorvane::LatestReadings &readings);
    // The port went away, or came back by itself in automatic mode.
    void portLost(const QString &reason);
    void portRestored();
    // A try at reopening the closed port failed.
    void reopenFailed(const QString &reason);
    // A broadcast read cannot work on this line (the read of both meters, or that of a meter
    // without an address); said once a run, after kTroubledSlots of one meter's broadcast slots in
    // a row failed the same way. The remedy is the meters' addresses.
    void meterAddressesNeeded(quorvane::Station::BroadcastTrouble trouble);

private:
    void handleComm();
    qint64 msToNextWalkRequest() const;
    void aimLogTick(qint64 nowMs);
    void endAnsweredSlot();
    void takeMeterPair(const DecodedReplies &decoded, const QDateTime &now);
    void takeAddressedMeters(const QList<MeterFrame> &frames, int damaged, const QDateTime &now);
    void takeMeter(PolledDevice meter, const QString &trace, qint64 hundredthsKwh, const QDateTime &now);
    bool broadcastSlot(PolledDevice meter) const;
    void watchBroadcastSlot(PolledDevice meter);
    void handlePortLost(const QString &reason);
    void tryReconnect();

    MSComm *m_comm = nullptr;
    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
    QTimer *m_timer3 = nullptr;
    QTimer *m_reconnect = nullptr;
    PollingCycle m_cycle;
    LogSchedule m_logSchedule;
    LinePlan m_plan;
    ReplyDecoder m_decoder;
    // Meter frames of both editions, known by their address; in the paired read it only watches
    // whether the broadcast can work (replies garbled, or a lone meter).
    MeterFrameReader m_meterReader;
    LatestReadings m_latest;
    DeviceDiagnostics m_diagnostics;
    std::unique_ptr<FirstLineSite> m_site;
    // The devices asked by the last request sent, and by the one before it: the reply to that one
    // is what the read after the last request's write finds, and that read ends its slot.
    QList<PolledDevice> m_askedLast;
    QList<PolledDevice> m_askedBefore;
    PolledDevice m_nextMeter = PolledDevice::SmartMeter; // whose slot the next meter turn is
    PolledDevice m_lastMeterAsked = PolledDevice::SmartMeter;
    bool m_reopenWanted = false; // closed, but not by the operator: lost, or not opened yet
    // The broadcast read's slot under way (meter slots never overlap), and per meter the slots in
    // a row it failed the same way (the read of both meters keeps its count under the smart meter).
    struct BroadcastSlot
    {
        QStringList addresses; // of the meters whose energy reply came whole
        bool garbled = false;
        bool paired = false;   // the read of both meters: a pair was decoded
        bool answered = false; // a meter's own broadcast read: its reply was taken
        bool lone = false;     // a meter's own broadcast read: answered by the meter read as the other
    } m_broadcastSlot;
    struct BroadcastWatch
    {
        int garbledSlots = 0;
        int loneSlots = 0;
    };
    std::array<BroadcastWatch, 2> m_watch{};
    // Of each meter without an address, read by a broadcast of its own: the address that answered
    // it first. A meter answering the other one's broadcast too is one meter, not two.
    std::array<QString, 2> m_broadcastAddress{};
    bool m_troubleTold = false;
};

} // namespace quorvane
