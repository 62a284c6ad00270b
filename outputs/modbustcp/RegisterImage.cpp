#include "RegisterImage.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace quorvane::modbustcp {

namespace {

void putUint32(QList<quint16> &image, quint16 address, quint32 value)
{
    image[address] = quint16(value >> 16);
    image[address + 1] = quint16(value & 0xFFFF);
}

void putFloat(QList<quint16> &image, quint16 address, float value)
{
    putUint32(image, address, std::bit_cast<quint32>(value));
}

} // namespace

float readingValue(const QString &text)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok); // the C locale: a point, never a comma
    return ok ? value : std::numeric_limits<float>::quiet_NaN();
}

QList<quint16> registerImage(const FeedSnapshot &snapshot)
{
    QList<quint16> image(kRegisterCount, 0);
    putFloat(image, kSmartMeterKwh, readingValue(snapshot.reading(PolledDevice::SmartMeter).text));
    putFloat(image, kDigitalMeterKwh, readingValue(snapshot.reading(PolledDevice::DigitalMeter).text));
    putFloat(image, kTemperatureC, readingValue(snapshot.reading(PolledDevice::TemperatureModule).text));
    // A tick before 1970 or after 2106 has no uint32 Unix time; 0 says "none", as before the first row.
    const qint64 at = snapshot.lastRowAt.isValid() ? snapshot.lastRowAt.toSecsSinceEpoch() : 0;
    putUint32(image, kLastRowAt, at > 0 && at <= qint64(UINT32_MAX) ? quint32(at) : 0);
    // A counter register wraps as a SCADA's counter points expect.
    putUint32(image, kRowsWritten, quint32(quint64(snapshot.rowsWritten) & 0xFFFFFFFFu));
    return image;
}

} // namespace quorvane::modbustcp
