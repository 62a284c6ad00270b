#include "SiteMetrics.h"

#include "Exposition.h"

#include <QLocale>

#include <cmath>

namespace quorvane {

namespace {

// The fewest digits that read back as the same double: 231.5, 0.1, not 0.10000000000000001.
QByteArray shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
}

QByteArray seconds(qint64 ms)
{
    return QByteArray::number(double(ms) / 1000.0, 'f', 3);
}

QByteArray pointLabels(const QString &station, const SitePointState &point)
{
    return label("station", station) + ',' + label("device", point.device) + ',' +
           label("quantity", point.quantity) + ',' + label("unit", point.unit);
}

QByteArray deviceLabels(const QString &station, const SiteDeviceState &device)
{
    return label("station", station) + ',' + label("device", device.name) + ',' + label("line", device.line);
}

} // namespace

QByteArray siteMetricsText(const SiteSnapshot &site)
{
    Exposition out;
    out.family("quorvane_point_value", "gauge",
               "Latest reading of a point of the site, in its unit; no sample while the point is stale "
               "(its device has missed its polls for three of its periods, at least 10 s) or never read.");
    for (const SitePointState &point : site.points) {
        if (point.hasValue && !point.freshness.stale && std::isfinite(point.value))
            out.sample("quorvane_point_value", pointLabels(site.station, point), shortest(point.value));
    }
    out.family("quorvane_point_age_seconds", "gauge",
               "Seconds since the point's latest reading was taken; no sample before its first.");
    for (const SitePointState &point : site.points) {
        if (point.hasValue && point.freshness.ageMs >= 0)
            out.sample("quorvane_point_age_seconds", pointLabels(site.station, point),
                       seconds(point.freshness.ageMs));
    }

    out.family("quorvane_site_device_requests_total", "counter", "Requests sent to a device of the site.");
    for (const SiteDeviceState &device : site.devices)
        out.sample("quorvane_site_device_requests_total", deviceLabels(site.station, device),
                   device.counts.requests);
    out.family("quorvane_site_device_replies_total", "counter",
               "Ended requests of a device of the site by outcome: a good reply, a reply refused (an error "
               "reply, another address, a damaged frame) or none within the timeout.");
    for (const SiteDeviceState &device : site.devices) {
        const QByteArray which = deviceLabels(site.station, device);
        out.sample("quorvane_site_device_replies_total", which + ',' + label("result", QStringLiteral("ok")),
                   device.counts.replies);
        out.sample("quorvane_site_device_replies_total",
                   which + ',' + label("result", QStringLiteral("refused")), device.counts.refused);
        out.sample("quorvane_site_device_replies_total",
                   which + ',' + label("result", QStringLiteral("missing")), device.counts.missing);
    }
    out.family("quorvane_site_device_answering", "gauge",
               "1 while the device answers, 0 while it does not or is asked less often for missing its "
               "replies; no sample before its first request ended.");
    for (const SiteDeviceState &device : site.devices) {
        if (device.health != DeviceHealth::Unknown)
            out.sample("quorvane_site_device_answering", deviceLabels(site.station, device),
                       device.health == DeviceHealth::Answering ? 1 : 0);
    }
    out.family("quorvane_site_device_last_reply_timestamp_seconds", "gauge",
               "When the device's last good reply arrived, in seconds since the Unix epoch.");
    for (const SiteDeviceState &device : site.devices) {
        if (device.counts.lastReplyAtMs > 0)
            out.sample("quorvane_site_device_last_reply_timestamp_seconds",
                       deviceLabels(site.station, device), seconds(device.counts.lastReplyAtMs));
    }
    return out.text();
}

} // namespace quorvane
