#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quorvane {

// One alarm as the configuration gives it: [alarm.NAME], or one the station always has.
struct AlarmRule
{
    enum class Kind
    {
        Point,        // point= with above= and/or below=
        SilentDevice, // device= with silent_for=
        PortLost,     // built in: a line's port cannot be used
        StoreFailing, // built in: the store refuses rows
        Backlog,      // built in: rows waiting for the store past above=
    };

    QString name;
    Kind kind = Kind::Point;
    QString point; // "DEVICE.QUANTITY"
    QString unit;  // the point's, for the texts
    std::optional<double> above;
    std::optional<double> below;
    // The value a fired alarm must pass back over to clear; none: the limit itself.
    std::optional<double> clear;
    qint64 forMs = 0; // how long the condition must hold before the alarm fires
    QString device;   // a silent device's name; a lost port's line
    qint64 silentForMs = 0;
    QString onAlarm; // the program run at each change; empty: none

    // The value back inside the limits, past clear= where given.
    bool insideAt(double value) const;
    // The value beyond a limit.
    bool beyondAt(double value) const;
};

} // namespace quorvane
