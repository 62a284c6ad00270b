#include "HeadlessRunner.h"

#include "ConsoleLine.h"
#include "MeasurementLogger.h"
#include "OperatorTexts.h"
#include "Station.h"

#include <QDateTime>
#include <QTimer>

namespace quorvane {

namespace {

constexpr int kDiagnosticsIntervalMs = 60 * 1000;

QString now()
{
    return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

HeadlessRunner::HeadlessRunner(Station *station, MeasurementLogger *logger, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_logger(logger)
    , m_diagnosticsTimer(new QTimer(this))
{
    m_diagnosticsTimer->setObjectName(QStringLiteral("DiagnosticsTimer"));
    m_diagnosticsTimer->setInterval(kDiagnosticsIntervalMs);
    connect(m_diagnosticsTimer, &QTimer::timeout, this, [this] {
        QString line = m_station->diagnostics().summaryLine();
        for (const auto &part : m_diagnostics)
            line += QStringLiteral("; ") + part();
        writeLine(stderr, QString("%1 %2").arg(now(), line));
    });
    connect(m_station, &Station::meterDecoded, this,
            [this](PolledDevice meter, const QString &, const QString &kwh) {
                printReading(meter == PolledDevice::SmartMeter ? texts::smartMeter() : texts::digitalMeter(),
                             kwh, "kWh");
            });
    connect(m_station, &Station::temperatureDecoded, this, [this](const QString &, const QString &celsius) {
        printReading(texts::temperature(), celsius, "°C");
    });
    connect(m_station, &Station::lineSilent, this, [this] { printProblem(texts::lineSilent()); });
    connect(m_station, &Station::meterAddressesNeeded, this, [this](Station::BroadcastTrouble trouble) {
        printProblem(texts::meterAddressesNeeded(trouble == Station::BroadcastTrouble::GarbledReplies,
                                                 m_station->linePlan().pairedMeters()));
    });
    connect(m_station, &Station::portLost, this, [this](const QString &reason) {
        printProblem(texts::lostWarning(m_station->device(), reason, m_station->reconnecting()));
    });
    connect(m_station, &Station::reopenFailed, this, &HeadlessRunner::openFailed);
    connect(m_station, &Station::portRestored, this, [this] {
        m_lastOpenError.clear();
        if (m_station->automatic()) {
            printProblem(texts::restored(m_station->device()));
            return;
        }
        // Opened at last after failing at the start.
        printProblem(texts::portOpened());
        startAutomatic();
    });
    connect(m_station, &Station::logRequested, m_logger,
            [this](const QDateTime &at, const LatestReadings &readings) {
                m_logger->log(at, readings.SmartMeterKwh, readings.DigitalMeterKwh, readings.TemperatureC);
                // Only after the row is with the logger (written, spooled or held): a tick that hangs
                // on the way there stops the pings.
                m_service.rowHandedOn();
            });
    connect(m_logger, &MeasurementLogger::failed, this, [this](const QString &where, const QString &why) {
        // Rows are held in memory only once the spool has refused them: then they are not in it.
        const QString spool = m_logger->spoolPath();
        printProblem(texts::storeProblem(where, why) + '\n' +
                     (m_logger->inMemory() > 0 ? texts::rowsOnlyInMemory(spool) : texts::rowsWaitIn(spool)));
    });
    connect(
        m_logger, &MeasurementLogger::spoolFailed, this,
        [this](const QString &spool, const QString &why) { printProblem(texts::memoryOnly(spool, why)); });
    connect(m_logger, &MeasurementLogger::rowsDropped, this,
            [this](qint64 total) { printProblem(texts::droppedRows(total)); });
    connect(m_logger, &MeasurementLogger::recovered, this, [this] { printProblem(texts::storeRecovered()); });
}

void HeadlessRunner::start(const QString &deviceOverride)
{
    m_station->configurePort(deviceOverride);
    if (const Status opened = m_station->openPort(); !opened) {
        openFailed(opened.error());
        m_station->reopenUntilOpen();
        return;
    }
    startAutomatic();
}

void HeadlessRunner::addDiagnostics(std::function<QString()> part)
{
    m_diagnostics.push_back(std::move(part));
}

void HeadlessRunner::startAutomatic()
{
    m_station->setAutomatic(true);
    m_diagnosticsTimer->start();
}

void HeadlessRunner::openFailed(const QString &reason)
{
    // One message per distinct failure, not one every few seconds.
    if (reason != m_lastOpenError) {
        const QString text =
            texts::openRetrying(m_station->device(), reason, Station::kReconnectIntervalMs / 1000);
        printProblem(text);
        m_service.status(texts::oneLine(text));
    }
    m_lastOpenError = reason;
}

void HeadlessRunner::stop()
{
    m_service.stopping();
    m_station->setAutomatic(false);
    m_diagnosticsTimer->stop();
    if (!m_logger->flush())
        printProblem(texts::rowsLeftAtStop(qint64(m_logger->pending()),
                                           qint64(m_logger->pending() - m_logger->inMemory()),
                                           m_logger->spoolPath()));
}

void HeadlessRunner::printReading(const QString &device, const QString &value, const QString &unit)
{
    if (!m_printing)
        return;
    if (writeLine(stdout, QString("%1 %2 %3 %4").arg(now(), device, value, unit)))
        return;
    // Whoever read the lines is gone; the rows are still wanted.
    m_printing = false;
    printProblem(texts::outputClosed());
}

void HeadlessRunner::printAlarm(const AlarmEvent &event)
{
    const QString at = QDateTime::fromMSecsSinceEpoch(event.atMs).toString("yyyy-MM-dd HH:mm:ss");
    const QString value = event.value ? QString::number(*event.value, 'g', 12) : QStringLiteral("-");
    writeLine(stderr, QString("%1 %2 %3 %4 %5 %6")
                          .arg(at, texts::alarmWord(), event.alarm, alarmChangeName(event.state), value,
                               texts::oneLine(event.text)));
}

void HeadlessRunner::printProblem(const QString &text)
{
    writeLine(stderr, QString("%1 %2").arg(now(), texts::oneLine(text)));
}

} // namespace quorvane
