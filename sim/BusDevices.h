#pragma once

// The devices on the simulated bus, as plain values: two DL/T 645-1997 energy meters and one
// Modbus RTU temperature module, their readings, their faults and their counters.
//
// No line, thread or timer lives here. A request is heard with the line settings it arrived under,
// and answered after the turnaround with the settings the line has then; the time is given by the
// caller, so the readings move with it. A device answers only under its own settings and only a
// request meant for it (its address, the meters' broadcast, or slave 3).
//
// Not safe to share between threads: the bus holds one under its lock.

#include "SimLineSettings.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <optional>

namespace quorvane::sim {

enum class Device
{
    SmartMeter,       // 智能表: answers a broadcast read first
    DigitalMeter,     // 数字表: answers right after the smart meter
    TemperatureModule // Modbus slave 3
};

struct DeviceCounters
{
    // Requests meant for the device (its address or the broadcast) that fully arrived, under any settings.
    int requestsSeen = 0;
    // Replies written to the line in full, normal, error, corrupted or truncated alike.
    int repliesSent = 0;
    // Requests the device let pass: line settings not its own (at arrival or before replying), or silenced.
    int requestsDeclined = 0;
};

// The start values: 12345.67 kWh, 7654.32 kWh, 25.3 °C.
inline constexpr qint64 kStartSmartMeterHundredths = 1234567;
inline constexpr qint64 kStartDigitalMeterHundredths = 765432;
inline constexpr qint16 kStartTemperatureTenths = 253;
// The module's slave and first register unless a site layout says otherwise.
inline constexpr int kTemperatureSlaveDefault = 3;
inline constexpr int kTemperatureFirstRegisterDefault = 0x0035;
// The pause between a request's last byte and the first byte of the reply.
inline constexpr std::chrono::milliseconds kReplyTurnaround{20};

// The DL/T 645 edition a meter of a site layout speaks.
enum class MeterProtocol
{
    Dlt1997,
    Dlt2007
};

// One meter of a real line: its address as it travels on the line (A0 first, six BCD bytes) and
// its protocol.
struct SiteMeter
{
    QByteArray address;
    MeterProtocol protocol = MeterProtocol::Dlt1997;
};

// The devices of a real line, the opt-in "site" mode. The first meter plays the smart meter, the
// second (if any) the digital meter; each answers only its own protocol's reads to its own address
// or to the broadcast (99..99 or AA..AA), where the replies of two meters collide on the pair. The
// module answers at its own slave and registers.
struct SiteLayout
{
    QList<SiteMeter> meters;
    int slave = kTemperatureSlaveDefault;
    int firstRegister = kTemperatureFirstRegisterDefault;
};

class BusDevices
{
public:
    using Clock = std::chrono::steady_clock;

    // What a device makes of a request: the total energy, another identifier (an error reply), or
    // a Modbus request for the module.
    enum class Request
    {
        ReadEnergy,
        OtherRead,
        ReadAddress,
        Modbus
    };

    // A request a device took up when it arrived, to be answered after the turnaround.
    struct Heard
    {
        Device device;
        Request request;
    };

    // A reply, to go on the line at the device's own settings.
    struct Reply
    {
        Device device;
        QByteArray bytes;
        LineSettings line;
    };

    // Meter addresses as they travel on the line, A0 first: 202300001234 and 202300005678.
    static QByteArray meterAddress(Device meter);
    // The settings a device answers under.
    static LineSettings lineOf(Device device);
    static const char *nameOf(Device device);

    // Readings start moving from `start`.
    explicit BusDevices(Clock::time_point start);

    // A request that fully arrived under `settings`: the devices it is meant for count it, and
    // those that take it up, in the order they answer (smart meter, digital meter, module).
    // Silenced devices and those whose settings differ let it pass.
    QList<Heard> hear(const QByteArray &request, LineSettings settings);
    // The reply of a device that took the request up, the turnaround over and the line now at
    // `settings`; nothing when the device lets it pass after all (silenced or settings changed).
    // Takes up a pending corruption or truncation.
    std::optional<Reply> answer(const Heard &heard, const QByteArray &request, LineSettings settings,
                                Clock::time_point now);
    // hear() and answer() at once, as when the settings hold through the turnaround.
    QList<Reply> feed(const QByteArray &request, LineSettings settings, Clock::time_point now);
    // Whether the replies to what was heard meet on the pair: two meters or more of a site layout
    // answering one broadcast.
    bool collide(const QList<Heard> &heard) const;
    // The replies of colliding meters as the station's receiver sees them: the frames laid over
    // each other from their first byte, each byte the AND of the bytes on the pair at that moment
    // (open-collector receivers read a 0 when any driver pulls low). The checksum never holds.
    static Reply collided(const QList<Reply> &replies);
    // The reply went out in full.
    void noteReplySent(Device device);

    void setSmartMeterHundredths(qint64 hundredthsKwh) { m_smartHundredths = hundredthsKwh; }
    void setDigitalMeterHundredths(qint64 hundredthsKwh) { m_digitalHundredths = hundredthsKwh; }
    void setTemperatureTenths(qint16 tenthsC) { m_temperatureTenths = tenthsC; }
    qint64 smartMeterHundredths() const { return m_smartHundredths; }
    qint64 digitalMeterHundredths() const { return m_digitalHundredths; }
    qint16 temperatureTenths() const { return m_temperatureTenths; }
    // Energies grow by a hundredth of a kWh (smart meter every 700 ms, digital meter every 1.1 s)
    // and the temperature drifts by a tenth a second between 24.0 and 27.0 °C; each value steps on
    // when its device answers. Moving again starts counting from `now`.
    void setMoving(bool moving, Clock::time_point now);
    bool isMoving() const { return m_moving; }
    // FE wake-up bytes a meter sends before its reply, 0 to 4; the module has none.
    void setMeterPreamble(Device meter, int count);

    void setSilent(Device device, bool silent) { m_devices[index(device)].silent = silent; }
    bool isSilent(Device device) const { return m_devices[index(device)].silent; }
    // The next reply has one bit of a value byte flipped, so its checksum or CRC fails.
    void corruptNextReply(Device device) { m_devices[index(device)].corruptNext = true; }
    // The next reply stops after half its bytes.
    void truncateNextReply(Device device) { m_devices[index(device)].truncateNext = true; }

    // Site mode; nothing restores the fixed addresses and slave 3 of the default bus. At most two
    // meters count.
    void setSiteLayout(const std::optional<SiteLayout> &layout) { m_site = layout; }
    const std::optional<SiteLayout> &siteLayout() const { return m_site; }

    DeviceCounters counters(Device device) const { return m_devices[index(device)].counters; }
    // Requests that were meant for none of the devices.
    int unrecognisedRequests() const { return m_unrecognised; }
    // The last request counted as meant for none was another device's on the line after all.
    void takeBackUnrecognised() { m_unrecognised = qMax(0, m_unrecognised - 1); }
    void resetCounters();

private:
    struct State
    {
        DeviceCounters counters;
        bool silent = false;
        bool corruptNext = false;
        bool truncateNext = false;
        int preamble = 2;
    };

    static std::size_t index(Device device) { return static_cast<std::size_t>(device); }
    void advance(Device device, Clock::time_point now);
    // The meter of the site layout playing the device, or nothing (default mode, or not fitted).
    const SiteMeter *siteMeter(Device device) const;
    std::optional<Request> classifySiteRequest(const QByteArray &bytes, const SiteMeter &meter) const;
    QByteArray siteReply(Device device, Request request, int preamble) const;

    qint64 m_smartHundredths = kStartSmartMeterHundredths;
    qint64 m_digitalHundredths = kStartDigitalMeterHundredths;
    qint16 m_temperatureTenths = kStartTemperatureTenths;
    quint16 m_secondRegister = 0;
    int m_temperatureDirection = 1;
    bool m_moving = true;
    Clock::time_point m_smartSince;
    Clock::time_point m_digitalSince;
    Clock::time_point m_temperatureSince;
    std::array<State, 3> m_devices;
    int m_unrecognised = 0;
    std::optional<SiteLayout> m_site;
};

} // namespace quorvane::sim
