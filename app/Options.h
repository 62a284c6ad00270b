#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quorvane {

// What the command line asks of the station.
struct Options
{
    enum class Mode
    {
        Window,
        Headless,
        ExportCsv,
        ReportPdf
    };

    Mode mode = Mode::Window;
    QString port; // device path; empty: serial port 1
    bool simulate = false;
    QString database; // empty: text.db in the application folder
    QString outputFile;
    QDateTime from; // start date and start time of the range (export and report)
    QDateTime to;   // end date and end time of the range
};

struct OptionsParse
{
    Options options;
    bool ok = false;
    bool helpRequested = false;
    QString message; // the help text, or why the arguments were refused
};

// Parses the arguments (the first one is the program name). Never exits the process.
OptionsParse parseOptions(const QStringList &arguments);

QString optionsHelpText();

} // namespace quorvane
