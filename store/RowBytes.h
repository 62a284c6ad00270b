#pragma once

#include "MeasurementStore.h"
#include "StoredDateTime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>

namespace quorvane {

// The texts of RowTexts made from the bytes an engine hands over, each as MeasurementRow's value
// would print: what already is that text goes over as it is, without a copy.
namespace rowBytes {

inline QByteArray dateText(const QDate &day)
{
    return day.toString(u"yyyy-MM-dd").toUtf8();
}

// A stored "HH:mm:ss" that names a time of day, else nothing (as an invalid QTime prints).
inline QByteArrayView timeText(QByteArrayView stored)
{
    if (!storedText::time(stored.data(), stored.size()).isValid())
        return {};
    return stored;
}

// Plain ASCII as it is; anything else as QString would give it back (a byte that is not UTF-8
// becomes U+FFFD), kept in scratch.
inline QByteArrayView utf8Text(QByteArrayView stored, QByteArray &scratch)
{
    unsigned char high = 0;
    for (const char c : stored)
        high |= static_cast<unsigned char>(c);
    if (high < 0x80)
        return stored;
    scratch = QString::fromUtf8(stored).toUtf8();
    return scratch;
}

// The three readings of a row of texts, each as utf8Text() gives it, with the scratch each needs
// until the next row.
class Readings
{
public:
    void setInto(RowTexts &row, QByteArrayView smart, QByteArrayView digital, QByteArrayView temperature)
    {
        row.smartMeterKwh = utf8Text(smart, m_scratch[0]);
        row.digitalMeterKwh = utf8Text(digital, m_scratch[1]);
        row.temperatureC = utf8Text(temperature, m_scratch[2]);
    }

private:
    QByteArray m_scratch[3];
};

} // namespace rowBytes

} // namespace quorvane
