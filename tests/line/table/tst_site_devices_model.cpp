// The site's devices and points as the devices window's tables, fed by plain calls as the
// polling reports: which rows a site gives, that a report touches its own row and nothing else,
// sorting and the line filter through a proxy as the window uses them, and the points' ages.

#include "MeterQuantities.h"
#include "OperatorTexts.h"
#include "SiteDevices.h"
#include "SiteDevicesModel.h"
#include "Translations.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

using namespace quorvane;

namespace {

SiteMeter meter(const QString &name, const QString &line, MeterProtocol protocol, const QString &address,
                const QStringList &quantities, const QList<std::pair<QString, QString>> &identifiers = {})
{
    SiteMeter m;
    m.name = name;
    m.line = line;
    m.protocol = protocol;
    m.address = address;
    m.quantities = quantities;
    m.identifiers = identifiers;
    // Resolved as the site file's reader does: the named quantities, then the identifiers.
    for (const QString &quantity : quantities) {
        Result<MeterQuantity> point = namedMeterQuantity(quantity, protocol);
        if (!point)
            qFatal("the fixture's quantity %s: %s", qPrintable(quantity), qPrintable(point.error()));
        m.points.append(*point);
    }
    for (const auto &[identifier, text] : identifiers) {
        Result<MeterQuantity> point = parseMeterIdentifier(identifier, text, protocol);
        if (!point)
            qFatal("the fixture's identifier %s: %s", qPrintable(identifier), qPrintable(point.error()));
        m.points.append(*point);
    }
    return m;
}

SiteModbusDevice modbus(const QString &name, const QString &line, int slave,
                        const QList<std::pair<QString, QString>> &points)
{
    SiteModbusDevice d;
    d.name = name;
    d.line = line;
    d.slave = slave;
    d.points = points;
    for (const auto &point : points) {
        Result<ModbusPoint> parsed = parseModbusPoint(point.second);
        if (!parsed)
            qFatal("the fixture's point \"%s\" does not read: %s", qPrintable(point.second),
                   qPrintable(parsed.error()));
        d.parsedPoints.append(*parsed);
    }
    return d;
}

// Two lines; on "east" a Modbus device is written before a meter, which its poller still asks
// after the meter.
Site twoLines()
{
    Site site;
    site.configured = true;
    site.station = QStringLiteral("plant");
    site.lines = {SiteLine{kFirstLineName, QString(), SiteLine::kDefaultGapMs, false},
                  SiteLine{QStringLiteral("east"), QStringLiteral("/dev/ttyUSB1"), 20, false}};
    site.modbus = {
        modbus("T1", "east", 7,
               {{"temperature", "holding 53 int16 0.1 °C"}, {"humidity", "input 10 uint16 0.1 %RH"}}),
        modbus("P1", kFirstLineName, 12, {{"pressure", "holding 0 float32 bar"}})};
    site.meters = {
        meter("M01", kFirstLineName, MeterProtocol::Dlt645_2007, "000000000101", {"energy", "power"}),
        meter("M02", "east", MeterProtocol::Dlt645_1997, "000000000202", {"energy"},
              {{"demand", "A010 XX.XXXX kW"}})};
    return site;
}

LinePlan legacyPlan()
{
    LinePlan plan;
    plan.smartMeter.address = *MeterAddress::fromDigits(QStringLiteral("123456789012"));
    plan.smartMeter.protocol = MeterProtocol::Dlt645_2007;
    plan.digitalMeter.protocol = MeterProtocol::Dlt645_1997; // no address: read by broadcast
    plan.moduleSlave = 3;
    return plan;
}

QStringList rowTexts(const QAbstractItemModel &model, int row, const QList<int> &columns)
{
    QStringList texts;
    for (const int c : columns)
        texts << model.index(row, c).data().toString();
    return texts;
}

PolledCounts counts(qint64 requests, qint64 replies, qint64 refused, qint64 missing, qint64 lastAtMs = 0,
                    const QString &reason = {})
{
    PolledCounts c;
    c.requests = requests;
    c.replies = replies;
    c.refused = refused;
    c.missing = missing;
    c.lastReplyAtMs = lastAtMs;
    c.lastReason = reason;
    return c;
}

// The rows a dataChanged signal spanned, and its columns.
struct Span
{
    int firstRow, lastRow, firstColumn, lastColumn;
};
Span spanOf(const QList<QVariant> &signal)
{
    const auto topLeft = signal.at(0).value<QModelIndex>();
    const auto bottomRight = signal.at(1).value<QModelIndex>();
    return {topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column()};
}

constexpr qint64 kAt = 1'798'000'000'000; // a moment of the station's clock, Unix ms

// The index a line's poller gives the device: its place among the devices made for the line.
int pollerIndexOf(const Site &site, const QString &line, const QString &name)
{
    Result<std::vector<std::unique_ptr<LineDevice>>> devices = lineDevicesOf(site, line);
    if (!devices)
        qFatal("the fixture's line %s has a device that cannot be made", qPrintable(line));
    for (size_t i = 0; i < devices->size(); ++i) {
        if ((*devices)[i]->name() == name)
            return int(i);
    }
    return -1;
}

int pollerDeviceCount(const Site &site, const QString &line)
{
    return int(lineDevicesOf(site, line)->size());
}

} // namespace

using Rows = QList<QStringList>;

class SiteDevicesModelTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldListEveryDeviceOfTheSite_data();
    void shouldListEveryDeviceOfTheSite();
    void shouldListEveryPointWithItsUnit();
    void shouldChangeOnlyTheReportedDevicesRow_data();
    void shouldChangeOnlyTheReportedDevicesRow();
    void shouldTellTheMainWindowsDevicesFromTheirCounters_data();
    void shouldTellTheMainWindowsDevicesFromTheirCounters();
    void shouldChangeOnlyTheRowsOfTheReadPoints_data();
    void shouldChangeOnlyTheRowsOfTheReadPoints();
    void shouldTellEachPointsAgeFromItsReadingsTime_data();
    void shouldTellEachPointsAgeFromItsReadingsTime();
    void shouldGreyTheAgeOfAStalePoint_data();
    void shouldGreyTheAgeOfAStalePoint();
    void shouldSortColumnsByWhatTheyMean_data();
    void shouldSortColumnsByWhatTheyMean();
    void shouldFilterByLine_data();
    void shouldFilterByLine();
    void shouldTellStatesAndAgesInEnglish_data();
    void shouldTellStatesAndAgesInEnglish();
};

void SiteDevicesModelTest::shouldListEveryDeviceOfTheSite_data()
{
    QTest::addColumn<bool>("withSite");
    QTest::addColumn<Rows>("rows");
    const Rows legacy = {{"smart_meter", "line", "DL/T 645-2007", "123456789012", "未知", "0", "从未"},
                         {"digital_meter", "line", "DL/T 645-1997", "广播", "未知", "0", "从未"},
                         {"temperature_module", "line", "Modbus RTU", "3", "未知", "0", "从未"}};
    QTest::newRow("the main window's devices alone") << false << legacy;
    // Line by line, and on each line the meters before the Modbus devices, as the pollers count.
    QTest::newRow("two lines")
        << true
        << legacy + Rows{{"M01", "line", "DL/T 645-2007", "000000000101", "未知", "0", "从未"},
                         {"P1", "line", "Modbus RTU", "12", "未知", "0", "从未"},
                         {"M02", "east", "DL/T 645-1997", "000000000202", "未知", "0", "从未"},
                         {"T1", "east", "Modbus RTU", "7", "未知", "0", "从未"}};
}

void SiteDevicesModelTest::shouldListEveryDeviceOfTheSite()
{
    QFETCH(bool, withSite);
    QFETCH(Rows, rows);
    SiteDevicesModel model;
    model.setSite(withSite ? twoLines() : Site{}, legacyPlan());
    QCOMPARE(model.rowCount(), rows.size());
    QCOMPARE(model.columnCount(), int(SiteDevicesModel::ColumnCount));
    const QList<int> columns = {SiteDevicesModel::NameColumn,     SiteDevicesModel::LineColumn,
                                SiteDevicesModel::ProtocolColumn, SiteDevicesModel::AddressColumn,
                                SiteDevicesModel::StateColumn,    SiteDevicesModel::RequestsColumn,
                                SiteDevicesModel::LastReplyColumn};
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(rowTexts(model, r, columns), rows[r]);
    const QStringList lines = withSite ? QStringList{"line", "east"} : QStringList{"line"};
    QCOMPARE(model.lines(), lines);
    // Each device its poller numbers is found at its own row, whatever the order the poller asks.
    const Site site = withSite ? twoLines() : Site{};
    for (const QString &line : lines) {
        Result<std::vector<std::unique_ptr<LineDevice>>> polled = lineDevicesOf(site, line);
        QVERIFY(polled);
        for (size_t i = 0; i < polled->size(); ++i) {
            const int r = model.rowOf(line, int(i));
            QVERIFY2(r >= 0, qPrintable(line));
            QCOMPARE(model.index(r, SiteDevicesModel::NameColumn).data().toString(), (*polled)[i]->name());
            QCOMPARE(model.index(r, SiteDevicesModel::LineColumn).data().toString(), line);
        }
        QCOMPARE(model.rowOf(line, int(polled->size())), -1);
        QCOMPARE(model.rowOf(line, -1), -1);
    }
    QCOMPARE(model.rowOf(u"west"_qs, 0), -1);
}

void SiteDevicesModelTest::shouldListEveryPointWithItsUnit()
{
    SiteDevicesModel model;
    model.setSite(twoLines(), legacyPlan());
    const SitePointsModel &points = *model.points();
    const Rows expected = {{"smart_meter", "energy", "kWh", "line"},
                           {"digital_meter", "energy", "kWh", "line"},
                           {"temperature_module", "temperature", "°C", "line"},
                           // A named quantity's unit is the quantity table's; a data
                           // identifier's is written with it.
                           {"M01", "energy", "kWh", "line"},
                           {"M01", "power", "kW", "line"},
                           {"P1", "pressure", "bar", "line"},
                           {"M02", "energy", "kWh", "east"},
                           {"M02", "demand", "kW", "east"},
                           {"T1", "temperature", "°C", "east"},
                           {"T1", "humidity", "%RH", "east"}};
    QCOMPARE(points.rowCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        QStringList shown = rowTexts(
            points, r,
            {SitePointsModel::DeviceColumn, SitePointsModel::QuantityColumn, SitePointsModel::UnitColumn});
        shown << points.index(r, 0).data(SitePointsModel::LineRole).toString();
        QCOMPARE(shown, expected[r]);
        QCOMPARE(points.index(r, SitePointsModel::ValueColumn).data().toString(), QString());
        QCOMPARE(points.index(r, SitePointsModel::AgeColumn).data().toString(), u"从未"_qs);
        QCOMPARE(points.rowOf(expected[r][0] + '.' + expected[r][1]), r);
    }
    QCOMPARE(points.rowOf(u"T1.pressure"_qs), -1);
}

void SiteDevicesModelTest::shouldChangeOnlyTheReportedDevicesRow_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("device"); // empty: an index past the line's devices
    QTest::addColumn<DeviceHealth>("health");
    QTest::addColumn<PolledCounts>("reported");
    QTest::addColumn<int>("changedRow");    // -1: no row changes
    QTest::addColumn<QStringList>("shown"); // state, requests, replies, refused, missing, reason

    QTest::newRow("first line, answering")
        << u"line"_qs << u"P1"_qs << DeviceHealth::Answering << counts(4, 4, 0, 0, kAt) << 4
        << QStringList{"通讯正常", "4", "4", "0", "0", ""};
    QTest::newRow("further line, not answering")
        << u"east"_qs << u"T1"_qs << DeviceHealth::NotAnswering
        << counts(3, 0, 1, 2, 0, "no reply within 200 ms") << 6
        << QStringList{"无响应", "3", "0", "1", "2", "no reply within 200 ms"};
    QTest::newRow("backed off") << u"east"_qs << u"T1"_qs << DeviceHealth::BackedOff << counts(9, 0, 0, 9)
                                << 6 << QStringList{"已退避", "9", "0", "0", "9", ""};
    QTest::newRow("a device the line does not have")
        << u"east"_qs << QString() << DeviceHealth::Answering << counts(1, 1, 0, 0) << -1 << QStringList{};
    QTest::newRow("a line the site does not have")
        << u"west"_qs << QString() << DeviceHealth::Answering << counts(1, 1, 0, 0) << -1 << QStringList{};
}

void SiteDevicesModelTest::shouldChangeOnlyTheReportedDevicesRow()
{
    QFETCH(QString, line);
    QFETCH(QString, device);
    QFETCH(DeviceHealth, health);
    QFETCH(PolledCounts, reported);
    QFETCH(int, changedRow);
    QFETCH(QStringList, shown);

    const Site site = twoLines();
    const int index = device.isEmpty() ? pollerDeviceCount(site, line) : pollerIndexOf(site, line, device);
    QVERIFY(index >= 0);
    SiteDevicesModel model;
    model.setSite(site, legacyPlan());
    const int rows = model.rowCount();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::layoutChanged);
    model.deviceChanged(line, index, health, reported);

    QCOMPARE(reset.size(), 0);
    QCOMPARE(moved.size(), 0);
    QCOMPARE(model.rowCount(), rows);
    if (changedRow < 0) {
        QCOMPARE(changed.size(), 0);
        return;
    }
    QCOMPARE(model.index(changedRow, SiteDevicesModel::NameColumn).data().toString(), device);
    QCOMPARE(changed.size(), 1);
    const Span span = spanOf(changed.first());
    QCOMPARE(span.firstRow, changedRow);
    QCOMPARE(span.lastRow, changedRow);
    QVERIFY(span.firstColumn <= SiteDevicesModel::StateColumn);
    QVERIFY(span.lastColumn >= SiteDevicesModel::ReasonColumn);
    QCOMPARE(rowTexts(model, changedRow,
                      {SiteDevicesModel::StateColumn, SiteDevicesModel::RequestsColumn,
                       SiteDevicesModel::RepliesColumn, SiteDevicesModel::RefusedColumn,
                       SiteDevicesModel::MissingColumn, SiteDevicesModel::ReasonColumn}),
             shown);
    QCOMPARE(model.health(changedRow), health);
    const QString last = model.index(changedRow, SiteDevicesModel::LastReplyColumn).data().toString();
    QCOMPARE(last, reported.lastReplyAtMs ? texts::moment(QDateTime::fromMSecsSinceEpoch(kAt)) : u"从未"_qs);
    // Every other row as it was.
    for (int r = 0; r < rows; ++r) {
        if (r != changedRow)
            QCOMPARE(model.index(r, SiteDevicesModel::StateColumn).data().toString(), u"未知"_qs);
    }

    // The same report again is no news.
    model.deviceChanged(line, index, health, reported);
    QCOMPARE(changed.size(), 1);
}

using CountersList = QList<DeviceCounters>;

void SiteDevicesModelTest::shouldTellTheMainWindowsDevicesFromTheirCounters_data()
{
    QTest::addColumn<CountersList>("looks");  // the station's counters of the smart meter, look by look
    QTest::addColumn<QStringList>("states");  // after each look
    QTest::addColumn<QStringList>("lastRow"); // requests, replies, refused, missing after the last

    const QDateTime at = QDateTime::fromMSecsSinceEpoch(kAt);
    const DeviceCounters sent{1, 0, 0, 0, 0, {}};
    const DeviceCounters good{1, 1, 0, 0, 0, at};
    const DeviceCounters missed{2, 1, 0, 0, 1, at};
    const DeviceCounters damaged{3, 1, 1, 0, 1, at};
    const DeviceCounters refused{4, 1, 1, 1, 1, at};
    const DeviceCounters again{5, 2, 1, 1, 1, at.addSecs(2)};
    QTest::newRow("asked, not yet answered")
        << CountersList{sent} << QStringList{"未知"} << QStringList{"1", "0", "0", "0"};
    QTest::newRow("answered") << CountersList{sent, good} << QStringList{"未知", "通讯正常"}
                              << QStringList{"1", "1", "0", "0"};
    QTest::newRow("a miss, a damaged frame, an error reply, then an answer")
        << CountersList{good, missed, damaged, refused, again}
        << QStringList{"通讯正常", "无响应", "无响应", "无响应", "通讯正常"}
        << QStringList{"5", "2", "2", "1"};
}

void SiteDevicesModelTest::shouldTellTheMainWindowsDevicesFromTheirCounters()
{
    QFETCH(CountersList, looks);
    QFETCH(QStringList, states);
    QFETCH(QStringList, lastRow);
    SiteDevicesModel model;
    model.setSite(twoLines(), legacyPlan());
    const int row = SiteDevicesModel::rowOf(PolledDevice::SmartMeter);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < looks.size(); ++i) {
        model.legacyChanged(PolledDevice::SmartMeter, looks[i]);
        QCOMPARE(model.index(row, SiteDevicesModel::StateColumn).data().toString(), states[i]);
        // The same counters at the next look: nothing to tell.
        model.legacyChanged(PolledDevice::SmartMeter, looks[i]);
    }
    QCOMPARE(changed.size(), looks.size());
    for (const QList<QVariant> &signal : std::as_const(changed)) {
        QCOMPARE(spanOf(signal).firstRow, row);
        QCOMPARE(spanOf(signal).lastRow, row);
    }
    QCOMPARE(rowTexts(model, row,
                      {SiteDevicesModel::RequestsColumn, SiteDevicesModel::RepliesColumn,
                       SiteDevicesModel::RefusedColumn, SiteDevicesModel::MissingColumn}),
             lastRow);
    QCOMPARE(model.index(SiteDevicesModel::rowOf(PolledDevice::DigitalMeter), SiteDevicesModel::StateColumn)
                 .data()
                 .toString(),
             u"未知"_qs);
}

using Readings = QList<Reading>;
using Spans = QList<QList<int>>; // first and last row of each dataChanged, in order

void SiteDevicesModelTest::shouldChangeOnlyTheRowsOfTheReadPoints_data()
{
    QTest::addColumn<Readings>("before");
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<Spans>("spans");
    QTest::addColumn<QStringList>("values"); // of every point after them, in row order

    const QStringList none(10, QString());
    auto with = [&none](std::initializer_list<std::pair<int, QString>> set) {
        QStringList v = none;
        for (const auto &[row, text] : set)
            v[row] = text;
        return v;
    };
    QTest::newRow("one device's reply")
        << Readings{} << Readings{{"T1.temperature", kAt, 21.9}, {"T1.humidity", kAt, 45.5}} << Spans{{8, 9}}
        << with({{8, "21.9"}, {9, "45.5"}});
    QTest::newRow("points of two lines in one batch")
        << Readings{}
        << Readings{{"M02.demand", kAt, 1.2345},
                    {"P1.pressure", kAt, 2.5},
                    {"smart_meter.energy", kAt, 12345.67}}
        << Spans{{0, 0}, {5, 5}, {7, 7}} << with({{0, "12345.67"}, {5, "2.5"}, {7, "1.2345"}});
    // A float32 register's value shown as it was meant, not with the float's last digits.
    QTest::newRow("a float32 value") << Readings{} << Readings{{"P1.pressure", kAt, double(21.9f)}}
                                     << Spans{{5, 5}} << with({{5, "21.9"}});
    QTest::newRow("a newer reading replaces the older")
        << Readings{{"T1.temperature", kAt, 21.9}} << Readings{{"T1.temperature", kAt + 1000, 22.1}}
        << Spans{{8, 8}} << with({{8, "22.1"}});
    QTest::newRow("an older reading is no news")
        << Readings{{"T1.temperature", kAt, 21.9}} << Readings{{"T1.temperature", kAt - 1000, 20.0}}
        << Spans{} << with({{8, "21.9"}});
    QTest::newRow("a point the site does not have")
        << Readings{} << Readings{{"T9.temperature", kAt, 1.0}} << Spans{} << none;
    QTest::newRow("no readings") << Readings{} << Readings{} << Spans{} << none;
}

void SiteDevicesModelTest::shouldChangeOnlyTheRowsOfTheReadPoints()
{
    QFETCH(Readings, before);
    QFETCH(Readings, readings);
    QFETCH(Spans, spans);
    QFETCH(QStringList, values);
    SiteDevicesModel model;
    model.setSite(twoLines(), legacyPlan());
    model.readingsTaken(before);
    SitePointsModel &points = *model.points();
    QSignalSpy changed(&points, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&points, &QAbstractItemModel::modelReset);
    QSignalSpy devices(&model, &QAbstractItemModel::dataChanged);
    model.readingsTaken(readings);

    QCOMPARE(reset.size(), 0);
    QCOMPARE(devices.size(), 0);
    Spans seen;
    for (const QList<QVariant> &signal : std::as_const(changed)) {
        const Span span = spanOf(signal);
        seen.append({span.firstRow, span.lastRow});
        QCOMPARE(span.firstColumn, int(SitePointsModel::ValueColumn));
        QCOMPARE(span.lastColumn, int(SitePointsModel::AgeColumn));
    }
    QCOMPARE(seen, spans);
    QStringList shown;
    for (int r = 0; r < points.rowCount(); ++r)
        shown << points.index(r, SitePointsModel::ValueColumn).data().toString();
    QCOMPARE(shown, values);
    // The reading kept is the reading handed in, its own time with it.
    for (const Reading &reading : std::as_const(readings)) {
        const int r = points.rowOf(reading.point);
        if (r >= 0 && points.latest(r)->atMs == reading.atMs)
            QCOMPARE(*points.latest(r), reading);
    }
}

void SiteDevicesModelTest::shouldTellEachPointsAgeFromItsReadingsTime_data()
{
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<QString>("temperature"); // T1.temperature, read at kAt
    QTest::addColumn<QString>("energy");      // smart_meter.energy, read at kAt - 61 s

    QTest::newRow("the moment it was read") << kAt << u"0 秒"_qs << u"1 分 1 秒"_qs;
    QTest::newRow("just under a second") << kAt + 999 << u"0 秒"_qs << u"1 分 1 秒"_qs;
    QTest::newRow("59 s") << kAt + 59'999 << u"59 秒"_qs << u"2 分 0 秒"_qs;
    QTest::newRow("an hour and a minute") << kAt + 3'660'000 << u"1 时 1 分"_qs << u"1 时 2 分"_qs;
    // The screen's clock a little behind the line's: an age is never negative.
    QTest::newRow("a clock behind the reading") << kAt - 1500 << u"0 秒"_qs << u"59 秒"_qs;
}

void SiteDevicesModelTest::shouldTellEachPointsAgeFromItsReadingsTime()
{
    QFETCH(qint64, nowMs);
    QFETCH(QString, temperature);
    QFETCH(QString, energy);
    SiteDevicesModel model;
    model.setSite(twoLines(), legacyPlan());
    model.readingsTaken({{"smart_meter.energy", kAt - 61'000, 100.0}, {"T1.temperature", kAt, 21.9}});
    const SitePointsModel &points = *model.points();
    QSignalSpy changed(&points, &QAbstractItemModel::dataChanged);
    model.setNow(nowMs);

    auto age = [&points](const char *point) {
        return points.index(points.rowOf(QString::fromLatin1(point)), SitePointsModel::AgeColumn)
            .data()
            .toString();
    };
    QCOMPARE(age("T1.temperature"), temperature);
    QCOMPARE(age("smart_meter.energy"), energy);
    QCOMPARE(age("T1.humidity"), u"从未"_qs);
    // The clock moves the ages alone, never the values, nor the rows of points never read.
    QCOMPARE(changed.size(), 1);
    const Span span = spanOf(changed.first());
    QCOMPARE(span.firstColumn, int(SitePointsModel::AgeColumn));
    QCOMPARE(span.lastColumn, int(SitePointsModel::AgeColumn));
    QCOMPARE(span.firstRow, points.rowOf(u"smart_meter.energy"_qs));
    QCOMPARE(span.lastRow, points.rowOf(u"T1.temperature"_qs));
    QCOMPARE(points.latest(points.rowOf(u"T1.temperature"_qs))->atMs, kAt);
}

void SiteDevicesModelTest::shouldGreyTheAgeOfAStalePoint_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<qint64>("readAgoMs"); // -1: never read
    QTest::addColumn<bool>("stale");

    // T1 is asked every 5 s: stale after 15 s; the main window's meter as often as the line allows:
    // after 10 s.
    QTest::newRow("T1, 14 s: two polls missed") << u"T1.temperature"_qs << qint64(14'000) << false;
    QTest::newRow("T1, 15.5 s: three missed") << u"T1.temperature"_qs << qint64(15'500) << true;
    QTest::newRow("meter, 9 s") << u"smart_meter.energy"_qs << qint64(9'000) << false;
    QTest::newRow("meter, 11 s") << u"smart_meter.energy"_qs << qint64(11'000) << true;
    QTest::newRow("never read") << u"T1.humidity"_qs << qint64(-1) << true;
}

void SiteDevicesModelTest::shouldGreyTheAgeOfAStalePoint()
{
    QFETCH(QString, point);
    QFETCH(qint64, readAgoMs);
    QFETCH(bool, stale);
    Site site = twoLines();
    site.modbus[0].everyMs = 5000;
    SiteDevicesModel model;
    model.setSite(site, legacyPlan());
    if (readAgoMs >= 0)
        model.readingsTaken({{point, kAt - readAgoMs, 1.5}});
    QSignalSpy changed(model.points(), &QAbstractItemModel::dataChanged);
    model.setNow(kAt);
    const SitePointsModel &points = *model.points();
    const int row = points.rowOf(point);
    QVERIFY(row >= 0);
    const QModelIndex age = points.index(row, SitePointsModel::AgeColumn);
    QCOMPARE(age.data(SitePointsModel::StaleRole).toBool(), stale);
    QCOMPARE(age.data(Qt::ForegroundRole).isValid(), stale);
    QCOMPARE(age.data(Qt::ToolTipRole).toString(), stale ? u"过时"_qs : QString());
    // The value is still shown as it was read, beside its greyed age.
    if (readAgoMs >= 0)
        QCOMPARE(points.index(row, SitePointsModel::ValueColumn).data().toString(), u"1.5"_qs);
    // The clock's notice tells the views that the mark may have moved with the age.
    if (readAgoMs >= 0) {
        QCOMPARE(changed.size(), 1);
        const auto roles = changed.first().at(2).value<QList<int>>();
        QVERIFY(roles.contains(SitePointsModel::StaleRole) && roles.contains(Qt::ForegroundRole));
    }
}

void SiteDevicesModelTest::shouldSortColumnsByWhatTheyMean_data()
{
    QTest::addColumn<bool>("points");
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("names"); // the rows' first column after sorting

    // Counts of 9 and 10 and slaves 7 and 12: as numbers, not as texts.
    QTest::newRow("requests, ascending")
        << false << int(SiteDevicesModel::RequestsColumn) << Qt::AscendingOrder
        << QStringList{"temperature_module", "M01", "M02", "digital_meter", "P1", "smart_meter", "T1"};
    QTest::newRow("requests, descending")
        << false << int(SiteDevicesModel::RequestsColumn) << Qt::DescendingOrder
        << QStringList{"T1", "smart_meter", "P1", "digital_meter", "temperature_module", "M01", "M02"};
    QTest::newRow("state") << false << int(SiteDevicesModel::StateColumn) << Qt::AscendingOrder
                           << QStringList{"temperature_module", "M01", "M02", "smart_meter", "T1",
                                          "digital_meter",      "P1"};
    QTest::newRow("address") << false << int(SiteDevicesModel::AddressColumn) << Qt::AscendingOrder
                             << QStringList{"temperature_module", "T1",           "P1", "M01", "M02",
                                            "smart_meter",        "digital_meter"};
    QTest::newRow("value; points never read last")
        << true << int(SitePointsModel::ValueColumn) << Qt::AscendingOrder
        << QStringList{"T1",  "P1",  "M01", "smart_meter", "digital_meter", "temperature_module",
                       "M01", "M02", "M02", "T1"};
    QTest::newRow("age; points never read last")
        << true << int(SitePointsModel::AgeColumn) << Qt::AscendingOrder
        << QStringList{"P1",  "M01", "T1",  "smart_meter", "digital_meter", "temperature_module",
                       "M01", "M02", "M02", "T1"};
}

void SiteDevicesModelTest::shouldSortColumnsByWhatTheyMean()
{
    QFETCH(bool, points);
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, names);
    SiteDevicesModel model;
    const Site site = twoLines();
    model.setSite(site, legacyPlan());
    model.deviceChanged(kFirstLineName, pollerIndexOf(site, kFirstLineName, u"P1"_qs),
                        DeviceHealth::BackedOff, counts(9, 0, 0, 9));
    model.deviceChanged(u"east"_qs, pollerIndexOf(site, u"east"_qs, u"T1"_qs), DeviceHealth::Answering,
                        counts(100, 100, 0, 0, kAt));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(kAt);
    model.legacyChanged(PolledDevice::SmartMeter, DeviceCounters{10, 10, 0, 0, 0, at});
    model.legacyChanged(PolledDevice::DigitalMeter, DeviceCounters{2, 0, 0, 0, 2, {}});
    model.readingsTaken({{"smart_meter.energy", kAt - 5000, 12345.67},
                         {"M01.energy", kAt - 2000, 9.5},
                         {"P1.pressure", kAt - 1000, 2.5},
                         {"T1.temperature", kAt - 3000, -4.0}});
    model.setNow(kAt);

    QSortFilterProxyModel proxy;
    proxy.setSourceModel(points ? static_cast<QAbstractItemModel *>(model.points()) : &model);
    proxy.setSortRole(points ? int(SitePointsModel::SortRole) : int(SiteDevicesModel::SortRole));
    proxy.sort(column, order);
    QStringList shown;
    for (int r = 0; r < proxy.rowCount(); ++r)
        shown << proxy.index(r, 0).data().toString();
    QCOMPARE(shown, names);
}

void SiteDevicesModelTest::shouldFilterByLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("points");

    QTest::newRow("every line")
        << QString()
        << QStringList{"smart_meter", "digital_meter", "temperature_module", "M01", "P1", "M02", "T1"}
        << QStringList{"smart_meter.energy",
                       "digital_meter.energy",
                       "temperature_module.temperature",
                       "M01.energy",
                       "M01.power",
                       "P1.pressure",
                       "M02.energy",
                       "M02.demand",
                       "T1.temperature",
                       "T1.humidity"};
    QTest::newRow("the first line")
        << u"line"_qs << QStringList{"smart_meter", "digital_meter", "temperature_module", "M01", "P1"}
        << QStringList{
               "smart_meter.energy", "digital_meter.energy", "temperature_module.temperature", "M01.energy",
               "M01.power",          "P1.pressure"};
    QTest::newRow("a further line") << u"east"_qs << QStringList{"M02", "T1"}
                                    << QStringList{"M02.energy", "M02.demand", "T1.temperature",
                                                   "T1.humidity"};
}

void SiteDevicesModelTest::shouldFilterByLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, devices);
    QFETCH(QStringList, points);
    SiteDevicesModel model;
    model.setSite(twoLines(), legacyPlan());
    QSortFilterProxyModel deviceRows, pointRows;
    deviceRows.setSourceModel(&model);
    pointRows.setSourceModel(model.points());
    const QString exactly = line.isEmpty() ? QString() : '^' + QRegularExpression::escape(line) + '$';
    deviceRows.setFilterRole(SiteDevicesModel::LineRole);
    deviceRows.setFilterRegularExpression(exactly);
    pointRows.setFilterRole(SitePointsModel::LineRole);
    pointRows.setFilterRegularExpression(exactly);

    QStringList shownDevices, shownPoints;
    for (int r = 0; r < deviceRows.rowCount(); ++r)
        shownDevices << deviceRows.index(r, SiteDevicesModel::NameColumn).data().toString();
    for (int r = 0; r < pointRows.rowCount(); ++r)
        shownPoints << pointRows.index(r, SitePointsModel::DeviceColumn).data().toString() + '.' +
                           pointRows.index(r, SitePointsModel::QuantityColumn).data().toString();
    QCOMPARE(shownDevices, devices);
    QCOMPARE(shownPoints, points);
}

void SiteDevicesModelTest::shouldTellStatesAndAgesInEnglish_data()
{
    QTest::addColumn<DeviceHealth>("health");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << DeviceHealth::Unknown << u"unknown"_qs;
    QTest::newRow("answering") << DeviceHealth::Answering << u"answering"_qs;
    QTest::newRow("not answering") << DeviceHealth::NotAnswering << u"not answering"_qs;
    QTest::newRow("backed off") << DeviceHealth::BackedOff << u"backed off"_qs;
}

void SiteDevicesModelTest::shouldTellStatesAndAgesInEnglish()
{
    QFETCH(DeviceHealth, health);
    QFETCH(QString, text);
    QVERIFY(installTranslations(QCoreApplication::instance(), Language::English, QtTexts::Untranslated));
    QCOMPARE(SiteDevicesModel::healthText(health), text);
    QCOMPARE(SitePointsModel::ageText(61'000), u"1 min 1 s"_qs);
    QCOMPARE(SitePointsModel::ageText(3'660'000), u"1 h 1 min"_qs);
    QCOMPARE(SitePointsModel::staleText(), u"stale"_qs);
    SiteDevicesModel model;
    model.setSite(twoLines(), legacyPlan());
    QCOMPARE(model.headerData(SiteDevicesModel::StateColumn, Qt::Horizontal).toString(), u"State"_qs);
    QCOMPARE(model.points()->headerData(SitePointsModel::AgeColumn, Qt::Horizontal).toString(), u"Age"_qs);
}

QTEST_GUILESS_MAIN(SiteDevicesModelTest)
#include "tst_site_devices_model.moc"
