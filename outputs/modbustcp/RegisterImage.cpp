#include "RegisterImage.h"

#include <bit>
#include <cstdint>
#include <limits>

#include <QHash>

using namespace Qt::StringLiterals;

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

QList<SitePoint> mappedPoints(const Site &site)
{
    QHash<QString, SitePoint> byName;
    for (const SitePoint &point : sitePoints(site))
        byName.insert(point.name, point);
    QList<SitePoint> mapped;
    for (const QString &name : site.registerMap) {
        if (const auto found = byName.constFind(name); found != byName.constEnd())
            mapped << *found;
    }
    return mapped;
}

QList<MappedRegister> registerMap(const QList<SitePoint> &mapped)
{
    QList<MappedRegister> map{
        {kSmartMeterKwh, u"float32"_s, u"smart_meter.energy"_s, u"kWh"_s},
        {kDigitalMeterKwh, u"float32"_s, u"digital_meter.energy"_s, u"kWh"_s},
        {kTemperatureC, u"float32"_s, u"temperature_module.temperature"_s, u"°C"_s},
        {kLastRowAt, u"uint32"_s, u"last_row_time"_s, u"s"_s},
        {kRowsWritten, u"uint32"_s, u"rows_written"_s, {}},
    };
    quint16 address = kRegisterCount;
    for (const SitePoint &point : mapped) {
        map.append({address, u"float32"_s, point.name, point.unit});
        address += 2;
    }
    return map;
}

float readingValue(const QString &text)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok); // the C locale: a point, never a comma
    return ok ? value : std::numeric_limits<float>::quiet_NaN();
}

QList<quint16> registerImage(const FeedSnapshot &snapshot, const QList<std::optional<double>> &mapped)
{
    QList<quint16> image(kRegisterCount + 2 * mapped.size(), 0);
    putFloat(image, kSmartMeterKwh, readingValue(snapshot.reading(PolledDevice::SmartMeter).text));
    putFloat(image, kDigitalMeterKwh, readingValue(snapshot.reading(PolledDevice::DigitalMeter).text));
    putFloat(image, kTemperatureC, readingValue(snapshot.reading(PolledDevice::TemperatureModule).text));
    // A tick before 1970 or after 2106 has no uint32 Unix time; 0 says "none", as before the first row.
    const qint64 at = snapshot.lastRowAt.isValid() ? snapshot.lastRowAt.toSecsSinceEpoch() : 0;
    putUint32(image, kLastRowAt, at > 0 && at <= qint64(UINT32_MAX) ? quint32(at) : 0);
    // A counter register wraps as a SCADA's counter points expect.
    putUint32(image, kRowsWritten, quint32(quint64(snapshot.rowsWritten) & 0xFFFFFFFFu));
    quint16 address = kRegisterCount;
    for (const std::optional<double> &value : mapped) {
        putFloat(image, address, value ? float(*value) : std::numeric_limits<float>::quiet_NaN());
        address += 2;
    }
    return image;
}

} // namespace quorvane::modbustcp
