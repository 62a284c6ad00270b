#pragma once

// One run of the station executable to its end, for the suites of its one-shot modes; the suite's
// target defines QUORVANE_STATION_BIN.

#include <QProcess>
#include <QString>
#include <QStringList>

struct Run
{
    bool finished = false; // ended by itself, within the bound, not by a signal
    int exitCode = -1;
    QString output;
    QString errors;
};

inline Run runStation(const QStringList &arguments)
{
    QProcess station;
    station.setProcessChannelMode(QProcess::SeparateChannels);
    station.start(QUORVANE_STATION_BIN, arguments);
    Run run;
    run.finished = station.waitForFinished(120'000) && station.exitStatus() == QProcess::NormalExit;
    run.exitCode = station.exitCode();
    run.output = QString::fromUtf8(station.readAllStandardOutput());
    run.errors = QString::fromUtf8(station.readAllStandardError());
    return run;
}
