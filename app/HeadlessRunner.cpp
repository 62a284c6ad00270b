#include "HeadlessRunner.h"

#include "MeasurementLogger.h"
#include "Station.h"

#include <QDateTime>
#include <QTimer>

#include <cstdio>

namespace quorvane {

namespace {

// False when the line did not get out: the reader closed its end of the pipe (EPIPE, SIGPIPE
// being ignored) or the stream is gone.
bool writeLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
                         static_cast<size_t>(bytes.size());
    return std::fflush(stream) == 0 && written;
}

QString now()
{
    return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

QString droppedRowsText(qint64 total)
{
    return QString("内存中等待的数据已满一天，最早的 %1 行已丢弃").arg(total);
}

QString memoryOnlyText(const QString &spool, const QString &why)
{
    return QString("缓存文件 %1 无法写入（%2），等待的数据只在内存中，停止或断电即丢失").arg(spool, why);
}

HeadlessRunner::HeadlessRunner(Station *station, MeasurementLogger *logger, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_logger(logger)
    , m_retry(new QTimer(this))
{
    m_retry->setInterval(kRetryIntervalMs);
    connect(m_retry, &QTimer::timeout, this, &HeadlessRunner::tryOpen);

    connect(m_station, &Station::metersDecoded, this,
            [this](const QString &, const QString &smart, const QString &, const QString &digital) {
                printReading("智能表", smart, "kWh");
                printReading("数字表", digital, "kWh");
            });
    connect(m_station, &Station::temperatureDecoded, this,
            [this](const QString &, const QString &celsius) { printReading("温度", celsius, "°C"); });
    connect(m_station, &Station::lineSilent, this,
            [this] { printProblem("缓冲区没有数据,请检查线路是否短线!"); });
    connect(m_station, &Station::portLost, this,
            [this](const QString &reason) { printProblem("串口已断开: " + reason + "; reconnecting"); });
    connect(m_station, &Station::portRestored, this, [this] { printProblem("串口已打开: line restored"); });
    connect(m_station, &Station::logRequested, m_logger, [this](const LatestReadings &readings) {
        m_logger->log(readings.SmartMeterKwh, readings.DigitalMeterKwh, readings.TemperatureC);
    });
    connect(m_logger, &MeasurementLogger::failed, this, [this](const QString &where, const QString &why) {
        printProblem(QString("store failure at %1: %2; rows wait in the spool %3")
                         .arg(where, why, m_logger->spoolPath()));
    });
    connect(m_logger, &MeasurementLogger::spoolFailed, this,
            [this](const QString &spool, const QString &why) { printProblem(memoryOnlyText(spool, why)); });
    connect(m_logger, &MeasurementLogger::rowsDropped, this,
            [this](qint64 total) { printProblem(droppedRowsText(total)); });
    connect(m_logger, &MeasurementLogger::recovered, this,
            [this] { printProblem("store is back: every waiting row is written"); });
}

void HeadlessRunner::start(const QString &deviceOverride)
{
    m_station->configurePort(deviceOverride);
    tryOpen();
}

void HeadlessRunner::tryOpen()
{
    QString error;
    if (m_station->openPort(&error)) {
        m_retry->stop();
        if (!m_lastOpenError.isEmpty())
            printProblem("串口已打开");
        m_lastOpenError.clear();
        m_station->setAutomatic(true);
        return;
    }
    // One message per distinct failure, not one every few seconds.
    if (error != m_lastOpenError)
        printProblem(
            QString("串口打开失败: %1; retrying every %2 s").arg(error).arg(kRetryIntervalMs / 1000));
    m_lastOpenError = error;
    if (!m_retry->isActive())
        m_retry->start();
}

void HeadlessRunner::stop()
{
    m_retry->stop();
    m_station->setAutomatic(false);
    if (!m_logger->flush())
        printProblem(QString("%1 rows could not be written before the stop; %2 of them stay in the spool %3")
                         .arg(qint64(m_logger->pending()))
                         .arg(qint64(m_logger->pending() - m_logger->inMemory()))
                         .arg(m_logger->spoolPath()));
}

void HeadlessRunner::printReading(const QString &device, const QString &value, const QString &unit)
{
    if (!m_printing)
        return;
    if (writeLine(stdout, QString("%1 %2 %3 %4").arg(now(), device, value, unit)))
        return;
    // Whoever read the lines is gone; the rows are still wanted.
    m_printing = false;
    printProblem("standard output is closed: readings are no longer printed, logging goes on");
}

void HeadlessRunner::printProblem(const QString &text)
{
    writeLine(stderr, QString("%1 %2").arg(now(), text));
}

} // namespace quorvane
