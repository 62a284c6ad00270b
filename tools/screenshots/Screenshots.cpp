// Takes the screenshots of the documentation from a real X server (run it under Xvfb): the main
// window on the simulated bus, before and during automatic mode; the diagnostics window after a
// damaged reply and a spell of a silent module, then with a site of 40 devices of 10 points each;
// the history window with rows; the chart of each
// series; the report as PDF and its preview window; the energy window over a month of three
// meters. Usage: quorvane-screenshots OUTDIR [zh|en]

#include "BusSimulator.h"
#include "DataReport.h"
#include "DiagnosticsWindow.h"
#include "EnergyWindow.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "MeasurementStore.h"
#include "MeterQuantities.h"
#include "RangePickers.h"
#include "SiteDevicesModel.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdio>

using namespace quorvane;

namespace {

void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A grab of the X server's screen where the window lies: what a person at that screen sees.
bool shoot(QWidget *window, const QString &path)
{
    window->raise();
    window->activateWindow();
    pause(600);
    const QRect area = window->frameGeometry();
    const QPixmap pixmap = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool ok = pixmap.save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Three mornings of logged rows, an hour each, a row every ten seconds.
bool fillStore(const QString &file, TimeRange *range)
{
    auto made = MeasurementStore::create(file);
    if (!made) {
        std::fprintf(stderr, "store: %s\n", qPrintable(made.error()));
        return false;
    }
    MeasurementStore *store = made->get();
    if (Status opened = store->open(); !opened) {
        std::fprintf(stderr, "store: %s\n", qPrintable(opened.error()));
        return false;
    }
    const QDate first = QDate::currentDate().addDays(-2);
    qint64 smart = 123456, digital = 76543;
    int tenths = 248;
    for (int day = 0; day < 3; ++day) {
        for (int s = 0; s < 3600; s += 10) {
            const QDateTime stamp(first.addDays(day), QTime(8, 0, 0).addSecs(s));
            smart += 1 + (s % 70 == 0);
            digital += (s % 30 == 0);
            tenths += (s / 600) % 2 == 0 ? 1 : -1;
            const MeasurementRow row{stamp.date(), stamp.time(), QString::number(smart / 10.0, 'f', 1),
                                     QString::number(digital / 10.0, 'f', 1),
                                     " " + QString::number(tenths / 10.0, 'f', 1)};
            if (Status appended = store->append(row); !appended) {
                std::fprintf(stderr, "store: %s\n", qPrintable(appended.error()));
                return false;
            }
        }
    }
    *range = TimeRange{first, first.addDays(2), QTime(8, 0, 0), QTime(9, 0, 0)};
    return true;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// A plant room of two lines: 24 meters and 16 Modbus devices, 10 points each (9 of a 1997 meter).
Site plantRoom()
{
    Site site;
    site.configured = true;
    site.station = QStringLiteral("plant-room");
    site.lines = {
        SiteLine{kFirstLineName, {}, SiteLine::kDefaultGapMs, false},
        SiteLine{QStringLiteral("east"), QStringLiteral("/dev/ttyUSB1"), SiteLine::kDefaultGapMs, false}};
    const QStringList quantities = {"energy",    "energy_t1", "energy_t2", "energy_t3",    "energy_t4",
                                    "voltage_a", "current_a", "power",     "power_factor", "frequency"};
    for (int m = 1; m <= 24; ++m) {
        SiteMeter meter;
        meter.name = QStringLiteral("M%1").arg(m, 2, 10, QChar('0'));
        meter.line = m <= 12 ? kFirstLineName : QStringLiteral("east");
        meter.protocol = m % 3 == 0 ? MeterProtocol::Dlt645_1997 : MeterProtocol::Dlt645_2007;
        meter.address = QStringLiteral("0000%1").arg(20260000 + m, 8, 10, QChar('0'));
        // A 1997 meter has no frequency.
        meter.quantities = meter.protocol == MeterProtocol::Dlt645_1997 ? quantities.first(9) : quantities;
        for (const QString &quantity : std::as_const(meter.quantities))
            meter.points.append(*namedMeterQuantity(quantity, meter.protocol));
        site.meters.append(meter);
    }
    for (int d = 1; d <= 16; ++d) {
        SiteModbusDevice device;
        device.name = QStringLiteral("T%1").arg(d, 2, 10, QChar('0'));
        device.line = d <= 6 ? kFirstLineName : QStringLiteral("east");
        device.slave = 10 + d;
        for (int p = 0; p < 10; ++p) {
            const QString text = p < 5 ? QStringLiteral("holding %1 int16 0.1 °C").arg(100 + p)
                                       : QStringLiteral("input %1 uint16 0.1 %RH").arg(200 + p);
            device.points.append({p < 5 ? QStringLiteral("temperature_%1").arg(p + 1)
                                        : QStringLiteral("humidity_%1").arg(p - 4),
                                  text});
            device.parsedPoints.append(*parseModbusPoint(text));
        }
        site.modbus.append(device);
    }
    return site;
}

// The window with the plant room as its pollers would report it after some minutes: counts,
// two dead devices (one backed off), and each point's reading of the last seconds.
bool shootSite(DiagnosticsWindow *window, const QString &path)
{
    const Site site = plantRoom();
    // As the station opens it: given the site before it is shown.
    window->showSite(site);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<Reading> readings;
    int serial = 0;
    for (const QString &line : {kFirstLineName, QStringLiteral("east")}) {
        int device = 0;
        auto report = [&](const QString &name, const QStringList &points, bool dead, bool meter) {
            ++serial;
            PolledCounts counts;
            counts.requests = 1800 + 37 * serial;
            counts.missing = dead ? counts.requests - 40 : serial % 5;
            counts.refused = serial % 7 == 0 ? 2 : 0;
            counts.replies = counts.requests - counts.missing - counts.refused;
            counts.lastReplyAtMs = dead ? now - 600'000 : now - 150 * serial;
            counts.lastReason = dead || counts.missing ? QStringLiteral("no reply") : QString();
            const DeviceHealth health =
                !dead ? DeviceHealth::Answering
                      : (serial % 2 ? DeviceHealth::BackedOff : DeviceHealth::NotAnswering);
            window->deviceChanged(line, device++, health, counts);
            for (int p = 0; p < points.size(); ++p) {
                // Energies, then voltage, current, power, power factor and frequency; the
                // modules' temperatures, then humidities.
                const double meterValues[] = {12000.0 + 431.27 * serial + 97.3 * p,
                                              221.4 + serial % 9 * 0.7,
                                              12.35 + serial % 5,
                                              2.71 + 0.13 * (serial % 7),
                                              0.93,
                                              50.02};
                const double value = meter ? meterValues[p < 5 ? 0 : p - 4]
                                           : (p < 5 ? 21.0 + 0.3 * p + serial % 4 : 40.0 + 2.5 * p);
                readings.append(
                    {name + '.' + points[p], dead ? now - 600'000 : now - 150 * serial - 40 * p, value});
            }
        };
        for (const SiteMeter &meter : site.meters) {
            if (meter.line == line)
                report(meter.name, meter.quantities, meter.name == u"M07", true);
        }
        for (const SiteModbusDevice &modbus : site.modbus) {
            if (modbus.line != line)
                continue;
            QStringList points;
            for (const auto &point : modbus.points)
                points << point.first;
            report(modbus.name, points, modbus.name == u"T11", false);
        }
    }
    window->readingsTaken(readings);
    // One meter chosen: its points under the table.
    auto *devices = window->findChild<QTableView *>(QStringLiteral("siteDevicesTable"));
    devices->selectRow(4);
    window->show();
    pause(1500);
    return shoot(window, path);
}

// The energy window over last month of three meters read every ten minutes, their load higher
// in the working hours and lower at night, the second meter's line down for half a day.
bool shootEnergy(const QString &path)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("energy.db"));
    Site site;
    site.configured = true;
    site.station = QStringLiteral("plant-room");
    site.lines = {SiteLine{kFirstLineName, {}, SiteLine::kDefaultGapMs, false}};
    for (const char *name : {"M01", "M02", "M03"}) {
        SiteMeter meter;
        meter.name = QLatin1String(name);
        meter.line = kFirstLineName;
        meter.quantities = {QStringLiteral("energy")};
        meter.points = {*namedMeterQuantity(QStringLiteral("energy"), meter.protocol)};
        site.meters.append(meter);
    }
    site.energy.zone = QTimeZone(QByteArrayLiteral("Asia/Shanghai"));
    Tariff tariff;
    tariff.base.spans[size_t(TariffPeriod::Peak)] = {{8 * 60, 11 * 60}, {18 * 60, 21 * 60}};
    tariff.base.spans[size_t(TariffPeriod::Valley)] = {{23 * 60, 7 * 60}};
    tariff.base.prices = {1.2, 0.8, 0.4};
    tariff.currency = QStringLiteral("元");
    site.energy.tariff = tariff;

    const QDate today = QDate::currentDate();
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    const qint64 fromMs = QDateTime(first, QTime(0, 0), site.energy.zone).toMSecsSinceEpoch();
    const qint64 toMs = QDateTime(first.addMonths(1), QTime(0, 0), site.energy.zone).toMSecsSinceEpoch();
    const qint64 outageFrom = fromMs + 17 * 86'400'000LL + 6 * 3'600'000LL;
    QList<StationReading> readings;
    std::array<double, 3> counters{12034.5, 8812.25, 30410.0};
    for (qint64 at = fromMs; at <= toMs; at += 600'000) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(at, site.energy.zone);
        const int hour = local.time().hour();
        const bool weekend = local.date().dayOfWeek() >= 6;
        const double load = (hour >= 8 && hour < 21 ? (weekend ? 0.6 : 1.0) : 0.35) *
                            (1.0 + 0.15 * std::sin(double(local.date().day()) * 0.9));
        for (int m = 0; m < 3; ++m) {
            counters[size_t(m)] += load * (18.0 + 9.0 * m) / 6.0;
            if (m == 1 && at > outageFrom && at < outageFrom + 12 * 3'600'000LL)
                continue;
            readings.append(
                {site.station, {site.meters[m].name + QStringLiteral(".energy"), at, counters[size_t(m)]}});
        }
    }
    {
        auto made = MeasurementStore::create(file);
        const Status opened = made ? (*made)->open() : Status(made.failure());
        const Result<qsizetype> stored =
            opened ? (*made)->appendReadings(readings) : Result<qsizetype>(opened.failure());
        if (!stored) {
            std::fprintf(stderr, "energy store: %s\n", qPrintable(stored.error()));
            return false;
        }
    }
    const StoreFactory factory = [file] { return MeasurementStore::create(file); };
    EnergyWindow *window = EnergyWindow::showSingle(factory, site, {"M01", "M02", "M03"});
    window->chooseMonth(first);
    window->query();
    const bool read = waitFor([window] { return !window->isQuerying(); }, 60000);
    pause(1000);
    const bool ok = read && shoot(window, path);
    window->close();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString language = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("zh");
    if (argc < 2 || argc > 3 || (language != u"zh" && language != u"en")) {
        std::fprintf(stderr, "usage: %s OUTDIR [zh|en]\n", argv[0]);
        return 2;
    }
    if (!installTranslations(&app, language == u"en" ? Language::English : Language::Chinese))
        return 1;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    bool ok = true;

    sim::BusSimulator bus;
    if (const Status started = bus.start(); !started) {
        std::fprintf(stderr, "simulated bus: %s\n", qPrintable(started.error()));
        return 1;
    }

    Form1 station;
    station.startUp(bus.devicePath());
    pause(1500);
    ok &= shoot(&station, out.filePath("form1.png"));

    station.findChild<QPushButton *>("Command6")->click();
    pause(9000);
    ok &= shoot(&station, out.filePath("form1-automatic.png"));

    // A few more cycles with a damaged meter reply and the module silent for a while, so every
    // kind of answer has a count.
    bus.corruptNextReply(sim::Device::SmartMeter);
    bus.setSilent(sim::Device::TemperatureModule, true);
    pause(5000);
    bus.setSilent(sim::Device::TemperatureModule, false);
    pause(4500);
    station.showDiagnostics();
    pause(1500);
    // A line-silent warning of the module's spell is not what this picture is about.
    if (auto *warning = station.findChild<QMessageBox *>("warningBox"); warning && warning->isVisible())
        warning->hide();
    ok &= shoot(station.diagnosticsWindow(), out.filePath("diagnostics.png"));
    station.findChild<QPushButton *>("Command7")->click();
    station.diagnosticsWindow()->close();
    {
        DiagnosticsWindow site(station.station());
        ok &= shootSite(&site, out.filePath("devices-window.png"));
    }

    QTemporaryDir dir;
    TimeRange range;
    const QString file = dir.filePath("history.db");
    if (!fillStore(file, &range))
        return 1;
    const StoreFactory factory = [file] { return MeasurementStore::create(file); };

    Form2 *history = Form2::showSingle(factory);
    history->findChild<RangePickers *>("Frame1")->setRange(range);
    history->findChild<QPushButton *>("Command1")->click();
    pause(1500);
    ok &= shoot(history, out.filePath("form2.png"));

    Form3 *chart = Form3::showSingle(factory);
    chart->pickers()->setRange(range);
    const char *names[] = {"form3-smart.png", "form3-digital.png", "form3-temperature.png"};
    for (int option = 1; option <= 3; ++option) {
        chart->findChild<QRadioButton *>(QString("Option%1").arg(option))->setChecked(true);
        chart->findChild<QPushButton *>("Command1")->click();
        ok &= waitFor([chart] { return !chart->isQuerying(); }, 30000);
        pause(800);
        ok &= shoot(chart, out.filePath(names[option - 1]));
    }

    // The report of the same range, as PDF; the script turns its first page into a picture.
    MadeStore store = factory();
    const Status opened = store ? (*store)->open() : Status(store.failure());
    if (!opened)
        std::fprintf(stderr, "store: %s\n", qPrintable(opened.error()));
    if (opened) {
        const Status written = writeReportPdf(**store, range, out.filePath("report.pdf"));
        if (!written)
            std::fprintf(stderr, "report: %s\n", qPrintable(written.error()));
        ok &= written.ok();
    }

    // "打印预览" on the history window: the report's preview window with its first page.
    history->findChild<QPushButton *>("Command2")->click();
    ok &= waitFor([] { return DataReport::existing() && DataReport::existing()->previewWindow(); }, 30000);
    if (ReportPreview *preview = DataReport::existing() ? DataReport::existing()->previewWindow() : nullptr) {
        pause(800);
        ok &= shoot(preview, out.filePath("report-preview.png"));
        preview->close();
    }

    ok &= shootEnergy(out.filePath("energy-window.png"));

    chart->close();
    history->close();
    bus.stop();
    return ok ? 0 : 1;
}
