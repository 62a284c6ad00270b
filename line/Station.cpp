#include "Station.h"

#include "HexConvert.h"
#include "MSComm.h"
#include "OperatorTexts.h"
#include "Requests.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcStation, "quorvane.station", QtWarningMsg)

namespace quorvane {

namespace {

constexpr int kPollIntervalMs = 500;
// Timer2 rests at a second; running, it is aimed anew at each next second.
constexpr int kLogIntervalMs = 1000;
constexpr int kWatchdogIntervalMs = 1000;

constexpr int kBufferSize = 1024;
constexpr int kBinaryInput = 1;
constexpr int kReadLimit = 50;

QTimer *makeTimer(QObject *parent, const char *name, int intervalMs)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

Station::Station(QObject *parent)
    : QObject(parent)
    , m_comm(new MSComm(this))
    , m_timer1(makeTimer(this, "Timer1", kPollIntervalMs))
    , m_timer2(makeTimer(this, "Timer2", kLogIntervalMs))
    , m_timer3(makeTimer(this, "Timer3", kWatchdogIntervalMs))
    , m_reconnect(makeTimer(this, "ReconnectTimer", kReconnectIntervalMs))
{
    m_comm->setObjectName(QStringLiteral("MSComm1"));
    // A coarse one-second timer drifts within the second and now and then skips one; a precise
    // single shot aimed at each next second gives every second its row.
    m_timer2->setSingleShot(true);
    m_timer2->setTimerType(Qt::PreciseTimer);
    connect(m_timer1, &QTimer::timeout, this, &Station::pollTick);
    connect(m_timer2, &QTimer::timeout, this, &Station::logTick);
    connect(m_timer3, &QTimer::timeout, this, &Station::watchdogTick);
    connect(m_reconnect, &QTimer::timeout, this, &Station::tryReconnect);
    connect(m_comm, &MSComm::onComm, this, &Station::handleComm);
    connect(m_comm, &MSComm::portLost, this, &Station::handlePortLost);
}

Station::~Station() = default;

Status Station::shareLine(int gapMs, bool echo, std::vector<std::unique_ptr<LineDevice>> devices)
{
    if (devices.empty()) {
        m_site.reset();
        return {};
    }
    Result<std::unique_ptr<FirstLineSite>> made =
        FirstLineSite::create(m_comm, gapMs, echo, std::move(devices));
    if (!made)
        return made.failure();
    m_site = std::move(*made);
    return {};
}

void Station::configurePort(const QString &deviceOverride)
{
    m_comm->setCommPort(1);
    if (!deviceOverride.isEmpty())
        m_comm->setDevice(deviceOverride);
    if (const Status set = m_comm->setSettings(QString::fromLatin1(MeterLineSettings)); !set)
        qCWarning(lcStation) << "meter settings:" << set.error();
    m_comm->setInBufferSize(kBufferSize);
    m_comm->setOutBufferSize(kBufferSize);
    m_comm->setInputMode(kBinaryInput);
    m_comm->setInputLen(kReadLimit);
    m_comm->setSThreshold(1);
    m_comm->setRThreshold(0);
    m_comm->setInBufferCount(0);
    m_comm->setOutBufferCount(0);
}

Status Station::openPort()
{
    if (m_comm->portOpen())
        return {};
    if (Status opened = m_comm->setPortOpen(true); !opened)
        return opened;
    // A frame half read before the line went away would otherwise be glued to the next reply.
    m_decoder.reset();
    m_meterReader.reset();
    if (m_site)
        m_site->lineReset();
    m_reopenWanted = false;
    m_reconnect->stop();
    return {};
}

void Station::reopenUntilOpen()
{
    if (m_comm->portOpen())
        return;
    m_reopenWanted = true;
    m_reconnect->start();
}

void Station::closePort()
{
    m_reconnect->stop();
    m_reopenWanted = false;
    if (m_site)
        m_site->lineReset();
    if (m_comm->portOpen())
        (void)m_comm->setPortOpen(false); // closing cannot fail
}

void Station::setLinePlan(const LinePlan &plan)
{
    m_plan = plan;
    m_decoder = ReplyDecoder(plan.moduleSlave);
    m_meterReader.reset();
    m_nextMeter = PolledDevice::SmartMeter;
    m_broadcastSlot = {};
    m_watch = {};
    m_broadcastAddress = {};
}

bool Station::portOpen() const
{
    return m_comm->portOpen();
}

QString Station::device() const
{
    return m_comm->device();
}

void Station::setAutomatic(bool on)
{
    if (on) {
        m_timer1->start();
        if (!m_logSchedule.running()) {
            const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
            m_logSchedule.start(nowMs);
            aimLogTick(nowMs);
        }
        m_timer3->start();
        if (m_reopenWanted)
            m_reconnect->start();
    } else {
        // A second that has begun while automatic mode ran has its row, even when its tick is
        // late on a busy machine and the stop comes first.
        if (m_logSchedule.running())
            writeDueRows(QDateTime::currentMSecsSinceEpoch());
        m_timer1->stop();
        m_timer2->stop();
        m_logSchedule.stop();
        m_timer3->stop();
        if (m_site)
            m_site->handBack();
        // Reopening a lost port by itself belongs to automatic mode; in manual mode the operator
        // reopens it with the port button.
        m_reconnect->stop();
    }
}

bool Station::automatic() const
{
    return m_timer1->isActive();
}

bool Station::reconnecting() const
{
    return m_reconnect->isActive();
}

Status Station::send(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    return m_comm->output(bytes);
}

Status Station::switchSettings(const QString &settings)
{
    return m_comm->setSettings(settings);
}

int Station::waitingBytes() const
{
    return m_comm->inBufferCount();
}

QByteArray Station::readWaiting()
{
    return m_comm->input();
}

void Station::pollTick()
{
    const PollingCycle::Request request = m_cycle.tick();
    emit triggerTextChanged(texts::trigger(m_cycle.triggerCount()));
    if (request == PollingCycle::Request::None || !m_comm->portOpen())
        return;
    // The site's devices have the line only until the walk's next request.
    if (m_site)
        m_site->handBack();

    // The settings go with the request in the same tick, so each request leaves under its own.
    const bool meter = request == PollingCycle::Request::Meter;
    if (const Status switched =
            m_comm->setSettings(QString::fromLatin1(meter ? MeterLineSettings : TempLineSettings));
        !switched) {
        // Sent under the wrong settings the request would only garble the line.
        qCWarning(lcStation) << "request not sent:" << switched.error();
        return;
    }
    // The module; both meters by the one broadcast read; or the meter whose slot it is.
    QList<PolledDevice> asked{PolledDevice::TemperatureModule};
    if (meter && m_plan.pairedMeters()) {
        asked = {PolledDevice::SmartMeter, PolledDevice::DigitalMeter};
    } else if (meter) {
        asked = {m_nextMeter};
        m_nextMeter =
            m_nextMeter == PolledDevice::SmartMeter ? PolledDevice::DigitalMeter : PolledDevice::SmartMeter;
    }
    const QByteArray frame = meter ? m_plan.meterRequest(asked.first()) : m_plan.moduleRequest();
    // A failed write on a line that went away is reported as the loss; any other is a skipped turn.
    if (const Status sent = m_comm->output(frame); !sent) {
        qCWarning(lcStation) << "request not sent:" << sent.error();
        return;
    }
    if (meter)
        m_lastMeterAsked = asked.first();
    m_askedBefore = m_askedLast;
    m_askedLast = asked;
    const QDateTime now = QDateTime::currentDateTime();
    for (const PolledDevice device : std::as_const(m_askedLast))
        m_diagnostics.requestSent(device, now);
    if (m_site && m_timer1->isActive())
        m_site->walkRequestSent(msToNextWalkRequest());
}

qint64 Station::msToNextWalkRequest() const
{
    // The ticks until the counter holds a count that asks: the ticks between send nothing.
    PollingCycle ahead = m_cycle;
    int ticks = 1;
    while (ahead.tick() == PollingCycle::Request::None && ticks <= PollingCycle::kTriggerMax)
        ++ticks;
    return qMax(0, m_timer1->remainingTime()) + qint64(ticks - 1) * m_timer1->interval();
}

void Station::endAnsweredSlot()
{
    // The read after a request's write finds the reply to the request before it; once that read
    // is decoded, that request's slot is over. The read of both meters is one slot for the two.
    if (m_plan.pairedMeters() && m_askedBefore.contains(PolledDevice::SmartMeter)) {
        watchBroadcastSlot(PolledDevice::SmartMeter);
    } else {
        for (const PolledDevice device : std::as_const(m_askedBefore)) {
            if (broadcastSlot(device))
                watchBroadcastSlot(device);
        }
    }
    for (const PolledDevice device : std::as_const(m_askedBefore))
        m_diagnostics.slotEnded(device);
    m_askedBefore.clear();
}

bool Station::broadcastSlot(PolledDevice meter) const
{
    if (meter == PolledDevice::TemperatureModule)
        return false;
    return m_plan.pairedMeters() || !m_plan.meter(meter).address;
}

void Station::watchBroadcastSlot(PolledDevice meter)
{
    const BroadcastSlot slot = std::exchange(m_broadcastSlot, {});
    BroadcastWatch &watch = m_watch[static_cast<size_t>(meter)];
    const bool paired = m_plan.pairedMeters();
    if (paired ? slot.paired : slot.answered) {
        watch = {};
        return;
    }
    // The read of both meters answered by one address never pairs; a meter's own broadcast read
    // answered by the meter already read as the other one gives it nothing of its own.
    const bool lone = paired ? slot.addresses.size() == 1 : slot.lone;
    if (slot.garbled) {
        ++watch.garbledSlots;
        watch.loneSlots = 0;
    } else if (lone) {
        ++watch.loneSlots;
        watch.garbledSlots = 0;
    } else {
        // A silent line, or two whole replies that will pair: nothing to tell yet.
        watch = {};
    }
    if (m_troubleTold)
        return;
    if (watch.garbledSlots >= kTroubledSlots || watch.loneSlots >= kTroubledSlots) {
        m_troubleTold = true;
        const BroadcastTrouble trouble = watch.garbledSlots >= kTroubledSlots
                                             ? BroadcastTrouble::GarbledReplies
                                             : BroadcastTrouble::LoneMeter;
        qCInfo(lcStation) << "broadcast read of the meters fails:" << trouble << "in the slot of"
                          << polledDeviceName(meter);
        emit meterAddressesNeeded(trouble);
    }
}

void Station::logTick()
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (!m_logSchedule.running()) {
        emit logRequested(QDateTime::fromSecsSinceEpoch(nowMs / 1000), m_latest);
        return;
    }
    writeDueRows(nowMs);
    if (m_logSchedule.running())
        aimLogTick(QDateTime::currentMSecsSinceEpoch());
}

void Station::writeDueRows(qint64 nowMs)
{
    const QList<qint64> due = m_logSchedule.due(nowMs);
    if (due.size() > 1)
        qCInfo(lcStation) << "logging tick" << due.size() - 1 << "s late; each second missed gets its row";
    // Each second missed is written with the readings there are now: the readings of those
    // seconds were never taken apart from these.
    for (const qint64 second : due) {
        if (!m_logSchedule.running()) // a row's receiver ended automatic mode
            return;
        emit logRequested(QDateTime::fromSecsSinceEpoch(second), m_latest);
    }
}

void Station::aimLogTick(qint64 nowMs)
{
    m_timer2->start(m_logSchedule.nextTickInMs(nowMs));
}

void Station::watchdogTick()
{
    m_cycle.watchdogTick();
}

void Station::handleComm()
{
    // A write of the site's devices: their replies are theirs, not the walk's.
    if (m_site && m_site->claimWriteDone())
        return;
    if (m_comm->inBufferCount() <= 0) {
        endAnsweredSlot();
        if (m_cycle.warnsOnNoData())
            emit lineSilent();
        return;
    }

    const QByteArray bytes = m_comm->input();
    emit rawReceived(BytesToUnpaddedHex(bytes));

    const DecodedReplies decoded = m_decoder.feed(bytes);
    const int faultsBefore = m_meterReader.faults().total();
    const QList<MeterFrame> meterFrames = m_meterReader.feed(bytes);
    const int damagedMeterFrames = m_meterReader.faults().total() - faultsBefore;
    const QDateTime now = QDateTime::currentDateTime();
    const bool paired = m_plan.pairedMeters();
    // Meter frames are judged by the pairing decoder in the broadcast read, else by the frame
    // reader; the module's always by the decoder.
    for (const PolledDevice device : decoded.badFrames) {
        if (paired || device == PolledDevice::TemperatureModule)
            m_diagnostics.badFrame(device);
    }
    for (const PolledDevice device : decoded.errorReplies) {
        if (paired || device == PolledDevice::TemperatureModule)
            m_diagnostics.errorReply(device);
    }
    if (paired) {
        takeMeterPair(decoded, now);
        for (const MeterFrame &frame : meterFrames) {
            if (frame.kind == MeterFrameKind::Energy && !m_broadcastSlot.addresses.contains(frame.address))
                m_broadcastSlot.addresses << frame.address;
        }
        if (damagedMeterFrames > 0 ||
            std::any_of(decoded.badFrames.begin(), decoded.badFrames.end(),
                        [](PolledDevice d) { return d != PolledDevice::TemperatureModule; }))
            m_broadcastSlot.garbled = true;
    } else {
        takeAddressedMeters(meterFrames, damagedMeterFrames, now);
    }
    if (decoded.temperature) {
        m_diagnostics.goodReply(PolledDevice::TemperatureModule, now);
        const QString celsius = formatTenths(decoded.temperature->tenthsC);
        m_latest.TemperatureC = celsius;
        emit temperatureDecoded(temperatureTraceDigits(*decoded.temperature), celsius);
        emit readingDecoded(PolledDevice::TemperatureModule, celsius);
        emit valueRead(PolledDevice::TemperatureModule, decoded.temperature->tenthsC / 10.0, now);
    }
    endAnsweredSlot();
}

void Station::takeMeterPair(const DecodedReplies &decoded, const QDateTime &now)
{
    if (!decoded.smartMeter || !decoded.digitalMeter)
        return;
    m_broadcastSlot.paired = true;
    m_diagnostics.goodReply(PolledDevice::SmartMeter, now);
    m_diagnostics.goodReply(PolledDevice::DigitalMeter, now);
    const QString smartKwh = formatHundredthsAsTenths(decoded.smartMeter->hundredthsKwh);
    const QString digitalKwh = formatHundredthsAsTenths(decoded.digitalMeter->hundredthsKwh);
    m_latest.SmartMeterKwh = smartKwh;
    m_latest.DigitalMeterKwh = digitalKwh;
    const QString smartTrace = meterTraceDigits(*decoded.smartMeter);
    const QString digitalTrace = meterTraceDigits(*decoded.digitalMeter);
    emit metersDecoded(smartTrace, smartKwh, digitalTrace, digitalKwh);
    emit meterDecoded(PolledDevice::SmartMeter, smartTrace, smartKwh);
    emit meterDecoded(PolledDevice::DigitalMeter, digitalTrace, digitalKwh);
    emit readingDecoded(PolledDevice::SmartMeter, smartKwh);
    emit readingDecoded(PolledDevice::DigitalMeter, digitalKwh);
    emit valueRead(PolledDevice::SmartMeter, decoded.smartMeter->hundredthsKwh / 100.0, now);
    emit valueRead(PolledDevice::DigitalMeter, decoded.digitalMeter->hundredthsKwh / 100.0, now);
}

void Station::takeAddressedMeters(const QList<MeterFrame> &frames, int damaged, const QDateTime &now)
{
    // A damaged frame took the turn of the meter whose slot this read ends (else the last asked).
    PolledDevice inSlot = m_lastMeterAsked;
    for (const PolledDevice device : std::as_const(m_askedBefore)) {
        if (device != PolledDevice::TemperatureModule)
            inSlot = device;
    }
    for (int i = 0; i < damaged; ++i)
        m_diagnostics.badFrame(inSlot);
    const bool broadcast = broadcastSlot(inSlot);
    const PolledDevice other =
        inSlot == PolledDevice::SmartMeter ? PolledDevice::DigitalMeter : PolledDevice::SmartMeter;
    if (broadcast && damaged > 0)
        m_broadcastSlot.garbled = true; // every meter on the pair that speaks the edition answered
    for (const MeterFrame &frame : frames) {
        if (frame.kind != MeterFrameKind::Energy && frame.kind != MeterFrameKind::Error)
            continue;
        const std::optional<PolledDevice> meter = meterOfFrame(m_plan, frame, inSlot);
        if (!meter) {
            qCInfo(lcStation) << "reply of a meter not configured:" << frame.address;
            continue;
        }
        if (broadcast && *meter == other) {
            // The meter at the other meter's address answered this meter's broadcast: its reading
            // is its own, and this meter is not on the line in that edition.
            m_broadcastSlot.lone = true;
        } else if (broadcast) {
            QString &claimed = m_broadcastAddress[static_cast<size_t>(inSlot)];
            if (m_broadcastAddress[static_cast<size_t>(other)] == frame.address) {
                // The one meter that answers both broadcasts is read as the other meter already.
                qCInfo(lcStation) << "broadcast of the" << polledDeviceName(inSlot) << "answered by"
                                  << frame.address << ", read as the" << polledDeviceName(other);
                m_broadcastSlot.lone = true;
                continue;
            }
            claimed = frame.address;
            m_broadcastSlot.answered = true;
        }
        if (frame.kind == MeterFrameKind::Error) {
            m_diagnostics.errorReply(*meter);
            continue;
        }
        takeMeter(*meter, energyTraceDigits(frame.hundredthsKwh), frame.hundredthsKwh, now);
    }
}

void Station::takeMeter(PolledDevice meter, const QString &trace, qint64 hundredthsKwh, const QDateTime &now)
{
    m_diagnostics.goodReply(meter, now);
    const QString kwh = formatHundredthsAsTenths(hundredthsKwh);
    (meter == PolledDevice::SmartMeter ? m_latest.SmartMeterKwh : m_latest.DigitalMeterKwh) = kwh;
    emit meterDecoded(meter, trace, kwh);
    emit readingDecoded(meter, kwh);
    emit valueRead(meter, hundredthsKwh / 100.0, now);
}

void Station::handlePortLost(const QString &reason)
{
    qCInfo(lcStation) << "port lost:" << reason;
    if (m_site)
        m_site->lineReset();
    m_reopenWanted = true;
    if (automatic())
        m_reconnect->start();
    emit portLost(reason);
}

void Station::tryReconnect()
{
    if (m_comm->portOpen()) {
        m_reconnect->stop();
        return;
    }
    if (const Status opened = m_comm->setPortOpen(true); !opened) {
        qCInfo(lcStation) << "reopening failed:" << opened.error();
        emit reopenFailed(opened.error());
        return;
    }
    m_reconnect->stop();
    m_reopenWanted = false;
    m_decoder.reset();
    m_meterReader.reset();
    if (m_site)
        m_site->lineReset();
    // The port opens with the settings last asked for; the next polling tick switches them
    // again before its request, so the cycle resumes where it stands.
    if (const Status set = m_comm->setSettings(m_comm->settings()); !set)
        qCInfo(lcStation) << "settings on the reopened port:" << set.error();
    qCInfo(lcStation) << "port reopened:" << m_comm->device();
    emit portRestored();
}

} // namespace quorvane
