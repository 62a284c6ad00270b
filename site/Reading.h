#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace quorvane {

// One value of one point, at the time its reply was complete (Unix milliseconds, taken once when
// the last byte was read and handed on unchanged to the store, the outputs and the windows). A
// failed poll gives none: a gap is a gap, never an old value again.
struct Reading
{
    QString point; // "DEVICE.QUANTITY": "M01.energy", "T1.temperature"
    qint64 atMs = 0;
    double value = 0;

    friend bool operator==(const Reading &, const Reading &) = default;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::Reading)
