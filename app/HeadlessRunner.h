#pragma once

#include "AlarmEvent.h"
#include "ServiceNotifier.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

namespace quorvane {

class Station;
class MeasurementLogger;

// The station without a window, for unattended use: automatic mode from the start, one line on
// standard output per decoded reading, failures on standard error. A port that cannot be opened is
// retried by the station every few seconds, as a service would. Once standard output cannot be
// written (its reader went away) the readings are no longer printed, but logging goes on. Run as a
// notify service, it tells the service manager when logging runs and keeps its watchdog alive
// from each row handed to the logger.
class HeadlessRunner : public QObject
{
    Q_OBJECT
public:
    HeadlessRunner(Station *station, MeasurementLogger *logger, QObject *parent = nullptr);

    // Configures the port (device override when not empty) and opens it, or starts retrying.
    void start(const QString &deviceOverride);
    // Stops polling and writes what still waits in the logger's queue.
    void stop();
    // One more part of the once-a-minute diagnostics line (an output's counters).
    void addDiagnostics(std::function<QString()> part);
    // One line on standard error for a change of an alarm: its time, name, state, value and text.
    void printAlarm(const AlarmEvent &event);

private:
    void startAutomatic();
    void openFailed(const QString &reason);
    void printReading(const QString &device, const QString &value, const QString &unit);
    void printProblem(const QString &text);

    Station *m_station;
    MeasurementLogger *m_logger;
    QTimer *m_diagnosticsTimer; // the polling diagnostics to standard error once a minute
    std::vector<std::function<QString()>> m_diagnostics;
    ServiceNotifier m_service;
    QString m_lastOpenError;
    bool m_printing = true;
};

} // namespace quorvane
