// The devices window over a real site polling: a further line on a pseudo-terminal with Modbus
// slaves answering on its far end, the window's tables found by their object names and driven as
// the operator does (the line filter, a device chosen, a header clicked).

#include "DiagnosticsWindow.h"
#include "PtyPair.h"
#include "SiteDevicesModel.h"
#include "SitePolling.h"
#include "Station.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <map>

using namespace quorvane;

namespace {

// Generous bounds for a loaded machine under the sanitizers.
constexpr int kWait = 20000;

// CRC-16/MODBUS bit by bit, apart from the station's table.
quint16 crcOf(const QByteArray &bytes)
{
    // The start value, the reflected polynomial 0xA001 and low-bit-first shifting go together;
    // changing one alone makes every frame mismatch. For a first byte 0x03, 0xFFFF becomes 0xFFFC,
    // then 0x7FFE and 0x3FFF on two clear low bits, then 0x1FFF ^ 0xA001 = 0xBFFE on a set one.
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        // The cast matters where char is signed: 0xFE would otherwise extend to 0xFFFE and disturb
        // the high byte too.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// The far end of the line: slaves that answer function 03 from their holding registers; a slave
// without registers here stays silent.
class FarEnd : public QObject
{
public:
    // The line must be valid already, as its descriptor is read here, and must outlive this
    // object, which keeps a plain pointer to it.
    explicit FarEnd(PtyPair *line)
        : m_line(line)
        , m_notifier(line->masterFd(), QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }

    std::map<int, std::map<int, quint16>> holding; // slave, register, value

private:
    // Runs when the descriptor turns readable, on the test's own thread, so slaves answer only
    // while the test lets events run, as the QTRY macros do.
    void take()
    {
        // A request may arrive in pieces, so bytes gather in m_bytes across calls before the
        // line's own record is cleared.
        m_bytes += m_line->received();
        m_line->forget();
        // A function 03 request has a fixed size of eight bytes: slave, function, two for the
        // first register, two for the count, two for the CRC. Fewer bytes stay for the next call;
        // two requests in one read are both handled.
        while (m_bytes.size() >= 8) {
            const QByteArray request = m_bytes.left(8);
            // Removed before the checks, so that the continue below moves on instead of meeting
            // the same frame again.
            m_bytes.remove(0, 8);
            const auto slave = holding.find(quint8(request[0]));
            // The CRC travels low byte first, unlike the register fields. A damaged frame, another
            // function or an unlisted slave gets no reply at all, which the polling sees as a
            // miss.
            if (crcOf(request.left(6)) != quint16(quint8(request[6]) | quint8(request[7]) << 8) ||
                quint8(request[1]) != 3 || slave == holding.end())
                continue;
            // High byte first: 00 35 gives register 53, where T1 keeps its temperature.
            const int first = quint8(request[2]) << 8 | quint8(request[3]);
            const int count = quint8(request[4]) << 8 | quint8(request[5]);
            QByteArray reply;
            // The third byte counts data bytes, not registers: two registers give 4. It fits in
            // one byte because Modbus limits such a read to 125 registers.
            reply.append(request[0]).append(char(3)).append(char(2 * count));
            for (int r = first; r < first + count; ++r) {
                // A register not listed for an answering slave reads as 0. Using at() after
                // count() leaves the map unchanged, where operator[] would insert an entry.
                const quint16 word = slave->second.count(r) ? slave->second.at(r) : 0;
                reply.append(char(word >> 8)).append(char(word & 0xFF));
            }
            // The CRC covers the slave, function, byte count and data, so it is taken before its
            // own two bytes are appended.
            const quint16 crc = crcOf(reply);
            m_line->write(reply.append(char(crc & 0xFF)).append(char(crc >> 8)));
        }
    }

    PtyPair *m_line;
    QSocketNotifier m_notifier;
    QByteArray m_bytes;
};

// Builds a device whose parsedPoints follow the order of points. Each point's text must parse,
// because the result's value is taken without a check.
SiteModbusDevice modbus(const QString &name, const QString &line, int slave,
                        const QList<std::pair<QString, QString>> &points)
{
    SiteModbusDevice device;
    device.name = name;
    device.line = line;
    device.slave = slave;
    device.timeoutMs = 200;
    device.points = points;
    for (const auto &point : points)
        device.parsedPoints << parseModbusPoint(point.second).value();
    return device;
}

// The first line (the main window's, not polled here) with one Modbus device, and the line
// "north" on the pseudo-terminal: T1 and F1 answer, D1 is silent.
Site northSite()
{
    Site site;
    site.configured = true;
    site.lines << SiteLine{kFirstLineName, {}, 20, false} << SiteLine{"north", "set by the test", 5, false};
    // The tests rely on this order and on these points. With the three devices the window shows
    // besides them, one point each, that makes 7 device rows and 3 + 1 + 2 + 1 + 1 = 8 point rows.
    site.modbus = {
        modbus("P1", kFirstLineName, 12, {{"pressure", "holding 0 int16 0.01 bar"}}),
        modbus("T1", "north", 5,
               {{"temperature", "holding 53 int16 0.1 °C"}, {"humidity", "holding 54 uint16 0.1 %RH"}}),
        modbus("D1", "north", 6, {{"count", "holding 200 uint32"}}),
        modbus("F1", "north", 7, {{"flow", "holding 10 uint16 m³/h"}})};
    return site;
}

// The texts of a view's column, row by row as the view shows them.
QStringList columnOf(const QTableView *view, int column)
{
    QStringList texts;
    // Rows are read through the view's own model, so filtered rows are missing and the sorted
    // order is kept.
    for (int r = 0; r < view->model()->rowCount(); ++r)
        texts << view->model()->index(r, column).data().toString();
    return texts;
}

// The text a view shows in the row whose first column is `name`.
QString cellOf(const QTableView *view, const QString &name, int column)
{
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        if (view->model()->index(r, 0).data().toString() == name)
            return view->model()->index(r, column).data().toString();
    }
    // A name that is absent or filtered out gives an empty text, which toInt() turns into 0, so
    // waiting conditions simply stay false.
    return {};
}

// The points model's text of a point in a column, wherever the view has sorted or filtered it.
QString pointCell(const QTableView *view, const QString &device, const QString &quantity, int column)
{
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        // Both columns must match, since T1 has two point rows.
        if (view->model()->index(r, SitePointsModel::DeviceColumn).data().toString() == device &&
            view->model()->index(r, SitePointsModel::QuantityColumn).data().toString() == quantity)
            return view->model()->index(r, column).data().toString();
    }
    return {};
}

} // namespace

// Each test gets a fresh line, far end, station, window and polling from init(). Replies pass from
// the far end through the polling's signals into the window, and the tests read the result from
// the tables, after waiting on polledEnough() where live values matter.
class SiteDevicesWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldShowEveryDeviceAndPointAsThePollingReports();
    void shouldKeepTheMainWindowsTableWhole();
    void shouldFilterByTheLineAndTheChosenDevice();
    void shouldSortByTheClickedColumn();
    void shouldTickTheAgesFromTheReadingsOwnTime();
    void shouldOpenThePointHistoryWithTheChosenDevicesPoints();
    void shouldOpenTheEnergyWindowWithTheChosenDevice();

private:
    // findChild gives null for an unknown object name; init() checks all three lookups once so the
    // tests can use them directly.
    QTableView *devices() const { return m_window->findChild<QTableView *>(u"siteDevicesTable"_qs); }
    QTableView *points() const { return m_window->findChild<QTableView *>(u"sitePointsTable"_qs); }
    QComboBox *lineFilter() const { return m_window->findChild<QComboBox *>(u"siteLineFilter"_qs); }
    // Until T1 has answered with both points and D1 has missed its replies.
    bool polledEnough() const
    {
        // Register 54 holds 455, shown as 455 × 0.1 = 45.5. The conditions read the visible rows,
        // so call this before a filter hides T1, D1 or F1.
        return cellOf(devices(), u"T1"_qs, SiteDevicesModel::StateColumn) == u"通讯正常" &&
               pointCell(points(), u"T1"_qs, u"humidity"_qs, SitePointsModel::ValueColumn) == u"45.5" &&
               cellOf(devices(), u"D1"_qs, SiteDevicesModel::MissingColumn).toInt() >= 2 &&
               cellOf(devices(), u"F1"_qs, SiteDevicesModel::RepliesColumn).toInt() >= 1;
    }

    // Declared in order of dependence: each object may use those above it, and so they are built
    // downwards and destroyed upwards.
    std::unique_ptr<PtyPair> m_line;
    std::unique_ptr<FarEnd> m_farEnd;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<DiagnosticsWindow> m_window;
    std::unique_ptr<SitePolling> m_polling;
};

void SiteDevicesWindowTest::init()
{
    m_line = std::make_unique<PtyPair>();
    QVERIFY(m_line->isValid());
    m_farEnd = std::make_unique<FarEnd>(m_line.get());
    // The keys are the slave addresses from northSite(). Slave 6 is left out on purpose, which is
    // what makes D1 silent. The cast stores -42 as 0xFFD6, which the int16 point reads back as
    // negative.
    m_farEnd->holding[5] = {{53, quint16(-42)}, {54, 455}}; // -4.2 °C, 45.5 %RH
    m_farEnd->holding[7] = {{10, 18}};
    m_station = std::make_unique<Station>();
    m_window = std::make_unique<DiagnosticsWindow>(m_station.get());
    const Site site = northSite();
    // The tables need their rows before the polling reports on them, so the site is shown first.
    m_window->showSite(site);
    m_window->show();
    // Later tests click at positions taken from the layout and check visibility, which needs the
    // window really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(devices() && points() && lineFilter());

    m_polling = std::make_unique<SitePolling>();
    // Connected before start(), so that no early report is lost.
    connect(m_polling.get(), &SitePolling::deviceChanged, m_window.get(), &DiagnosticsWindow::deviceChanged);
    connect(m_polling.get(), &SitePolling::readingsTaken, m_window.get(), &DiagnosticsWindow::readingsTaken);
    // The callback ignores which line is asked for and gives the pseudo-terminal's path. It
    // reaches through this to m_line, so the polling must go before the line does.
    const Status started = m_polling->start(site, [this](const SiteLine &) { return m_line->slavePath(); });
    QVERIFY2(started.ok(), qPrintable(started.error()));
}

void SiteDevicesWindowTest::cleanup()
{
    // Reverse of init(): the polling stops reporting before the window goes, the window goes
    // before the station it was given, and the far end before the line it points to. Resetting an
    // empty pointer does nothing, so a partly finished init() is covered.
    m_polling.reset();
    m_window.reset();
    m_station.reset();
    m_farEnd.reset();
    m_line.reset();
}

void SiteDevicesWindowTest::shouldShowEveryDeviceAndPointAsThePollingReports()
{
    // The first three names are not in northSite(); the window lists them ahead of the site's
    // Modbus devices. These columns come from the configuration, so no reply is awaited.
    QCOMPARE(columnOf(devices(), SiteDevicesModel::NameColumn),
             (QStringList{"smart_meter", "digital_meter", "temperature_module", "P1", "T1", "D1", "F1"}));
    QCOMPARE(columnOf(devices(), SiteDevicesModel::LineColumn),
             (QStringList{"line", "line", "line", "line", "north", "north", "north"}));
    QCOMPARE(columnOf(devices(), SiteDevicesModel::AddressColumn),
             (QStringList{"广播", "广播", "3", "12", "5", "6", "7"}));
    QCOMPARE(cellOf(devices(), u"T1"_qs, SiteDevicesModel::ProtocolColumn), u"Modbus RTU"_qs);
    QCOMPARE(devices()->model()->headerData(SiteDevicesModel::StateColumn, Qt::Horizontal).toString(),
             u"状态"_qs);

    QTRY_VERIFY_WITH_TIMEOUT(polledEnough(), kWait);
    QCOMPARE(pointCell(points(), u"T1"_qs, u"temperature"_qs, SitePointsModel::ValueColumn), u"-4.2"_qs);
    QCOMPARE(pointCell(points(), u"T1"_qs, u"temperature"_qs, SitePointsModel::UnitColumn), u"°C"_qs);
    QCOMPARE(pointCell(points(), u"F1"_qs, u"flow"_qs, SitePointsModel::ValueColumn), u"18"_qs);
    QCOMPARE(pointCell(points(), u"F1"_qs, u"flow"_qs, SitePointsModel::UnitColumn), u"m³/h"_qs);
    // The silent slave gives no value, only its misses; the first line's device is not polled here.
    QCOMPARE(pointCell(points(), u"D1"_qs, u"count"_qs, SitePointsModel::ValueColumn), QString());
    // Also shows that the row exists, since pointCell() would give an empty text, not this one,
    // for a missing row.
    QCOMPARE(pointCell(points(), u"D1"_qs, u"count"_qs, SitePointsModel::AgeColumn), u"从未"_qs);
    // Which of the two states shows depends on how many misses have gathered by now. The text is
    // read once so both comparisons judge the same moment.
    const QString silent = cellOf(devices(), u"D1"_qs, SiteDevicesModel::StateColumn);
    QVERIFY2(silent == u"无响应" || silent == u"已退避", qPrintable(silent));
    QCOMPARE(cellOf(devices(), u"D1"_qs, SiteDevicesModel::RepliesColumn), u"0"_qs);
    QCOMPARE(cellOf(devices(), u"D1"_qs, SiteDevicesModel::LastReplyColumn), u"从未"_qs);
    QVERIFY(!cellOf(devices(), u"D1"_qs, SiteDevicesModel::ReasonColumn).isEmpty());
    QCOMPARE(cellOf(devices(), u"P1"_qs, SiteDevicesModel::StateColumn), u"未知"_qs);
    QVERIFY(cellOf(devices(), u"T1"_qs, SiteDevicesModel::RequestsColumn).toInt() >= 1);
}

void SiteDevicesWindowTest::shouldKeepTheMainWindowsTableWhole()
{
    auto *table = m_window->findChild<QTableWidget *>(u"diagnosticsTable"_qs);
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QVERIFY(table->isVisible());
    // Item rectangles are in viewport coordinates, so a cell that needed scrolling would fall
    // outside this one.
    const QRect view = table->viewport()->rect();
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c)
            QVERIFY(view.contains(table->visualItemRect(table->item(r, c))));
    }
    // The site's tables are in the window and in sight, below it.
    for (QTableView *site : {devices(), points()}) {
        QVERIFY(site->isVisible());
        // geometry() is relative to the parent widget, so these comparisons need the tables placed
        // directly in the window; a container around one would shift its numbers.
        QVERIFY(m_window->rect().contains(site->geometry()));
        QVERIFY(site->geometry().top() > table->geometry().bottom());
    }
    QVERIFY(points()->geometry().top() > devices()->geometry().bottom());
}

void SiteDevicesWindowTest::shouldFilterByTheLineAndTheChosenDevice()
{
    QTRY_VERIFY_WITH_TIMEOUT(polledEnough(), kWait);
    QComboBox *filter = lineFilter();
    // The other tests choose lines by these positions: 0 for all, 1 for the first line, 2 for
    // north.
    QCOMPARE(filter->count(), 3);
    QCOMPARE(filter->itemText(0), u"全部线路"_qs);
    QCOMPARE(filter->itemText(1), u"line"_qs);
    QCOMPARE(filter->itemText(2), u"north"_qs);

    filter->setCurrentIndex(2);
    QCOMPARE(columnOf(devices(), SiteDevicesModel::NameColumn), (QStringList{"T1", "D1", "F1"}));
    QCOMPARE(columnOf(points(), SitePointsModel::DeviceColumn), (QStringList{"T1", "T1", "D1", "F1"}));
    filter->setCurrentIndex(1);
    QCOMPARE(columnOf(devices(), SiteDevicesModel::NameColumn),
             (QStringList{"smart_meter", "digital_meter", "temperature_module", "P1"}));
    QCOMPARE(columnOf(points(), SitePointsModel::QuantityColumn),
             (QStringList{"energy", "energy", "temperature", "pressure"}));

    // A device clicked: its points alone; the line again: the line's points.
    filter->setCurrentIndex(2);
    // Row 0 is T1 only because north was chosen just before. visualRect() is in viewport
    // coordinates, hence the click goes to the viewport rather than the view.
    const QRect t1 = devices()->visualRect(devices()->model()->index(0, SiteDevicesModel::NameColumn));
    QTest::mouseClick(devices()->viewport(), Qt::LeftButton, {}, t1.center());
    QCOMPARE(columnOf(points(), SitePointsModel::QuantityColumn), (QStringList{"temperature", "humidity"}));
    // The polling goes on under the filter: the rows stay the chosen device's.
    QTRY_VERIFY_WITH_TIMEOUT(cellOf(devices(), u"T1"_qs, SiteDevicesModel::RepliesColumn).toInt() >= 3,
                             kWait);
    QCOMPARE(columnOf(points(), SitePointsModel::QuantityColumn), (QStringList{"temperature", "humidity"}));
    // Going back to all lines also drops the chosen device: all 8 points return, not T1's two.
    filter->setCurrentIndex(0);
    QCOMPARE(points()->model()->rowCount(), 8);
    QCOMPARE(devices()->model()->rowCount(), 7);
}

void SiteDevicesWindowTest::shouldSortByTheClickedColumn()
{
    QTRY_VERIFY_WITH_TIMEOUT(polledEnough(), kWait);
    m_polling->stop(); // the counts stand still while the order is read
    QHeaderView *header = devices()->horizontalHeader();
    auto click = [header](int column) {
        // The viewport position takes scrolling into account; half the width is added to hit the
        // middle, away from the edges that resize a section. A section at 100, 60 wide, is clicked
        // at 130.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    // A section scrolled out of sight cannot be clicked, so it is brought into view first.
    devices()->scrollTo(devices()->model()->index(0, SiteDevicesModel::MissingColumn));
    click(SiteDevicesModel::MissingColumn);
    QCOMPARE(header->sortIndicatorSection(), int(SiteDevicesModel::MissingColumn));
    QStringList missing = columnOf(devices(), SiteDevicesModel::MissingColumn);
    QStringList names = columnOf(devices(), SiteDevicesModel::NameColumn);
    // Whichever way the first click sorts, a second turns it; the silent slave is at one end.
    if (header->sortIndicatorOrder() == Qt::AscendingOrder)
        QCOMPARE(names.last(), u"D1"_qs);
    else
        QCOMPARE(names.first(), u"D1"_qs);
    // Compared as numbers, because as texts "10" would come before "9".
    QVERIFY(std::is_sorted(missing.begin(), missing.end(), [header](const QString &a, const QString &b) {
        return header->sortIndicatorOrder() == Qt::AscendingOrder ? a.toInt() < b.toInt()
                                                                  : a.toInt() > b.toInt();
    }));
    const Qt::SortOrder first = header->sortIndicatorOrder();
    click(SiteDevicesModel::MissingColumn);
    QVERIFY(header->sortIndicatorOrder() != first);
    names = columnOf(devices(), SiteDevicesModel::NameColumn);
    // The order has turned, so D1 must now stand at the opposite end from the one the first click
    // gave it.
    QCOMPARE(first == Qt::AscendingOrder ? names.first() : names.last(), u"D1"_qs);

    devices()->scrollTo(devices()->model()->index(0, SiteDevicesModel::NameColumn));
    click(SiteDevicesModel::NameColumn);
    names = columnOf(devices(), SiteDevicesModel::NameColumn);
    QStringList sorted = names;
    // QString compares by character code, capitals before small letters: D1, F1, P1, T1,
    // digital_meter, smart_meter, temperature_module. The table has to sort the same way.
    std::sort(sorted.begin(), sorted.end());
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
        std::reverse(sorted.begin(), sorted.end());
    QCOMPARE(names, sorted);
}

void SiteDevicesWindowTest::shouldTickTheAgesFromTheReadingsOwnTime()
{
    QTRY_VERIFY_WITH_TIMEOUT(polledEnough(), kWait);
    m_polling->stop();
    // Readings the pollers sent before they stopped are still on their way to the window.
    QCoreApplication::sendPostedEvents();
    // This is the model behind the view, so its row numbers are not affected by sorting or
    // filtering and must not be used on the view.
    const SitePointsModel *model = m_window->siteModel()->points();
    const int row = model->rowOf(u"T1.temperature"_qs);
    // A copy, so that the later comparison can show that no newer reading replaced it.
    const Reading last = *model->latest(row);
    // No new reading comes, yet the age grows while the window is shown, from the reading's time.
    auto shownSeconds = [this] {
        const QString age = pointCell(points(), u"T1"_qs, u"temperature"_qs, SitePointsModel::AgeColumn);
        // The suffix is a space and one character, so chopped(2) turns "7 秒" into "7". Ages with
        // minutes, or none yet, give -1 and cannot pass for seconds.
        return age.endsWith(u" 秒") && !age.contains(u'分') ? age.chopped(2).toInt() : -1;
    };
    const int before = shownSeconds();
    QVERIFY(before >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= before + 2, kWait);
    // The shown age is read before the clock below, so time passing between the two can only help:
    // 3 shown seconds need at least 3000 ms since the reading.
    const int seconds = shownSeconds();
    QCOMPARE(*model->latest(row), last);
    QVERIFY(QDateTime::currentMSecsSinceEpoch() - last.atMs >= seconds * 1000);
}

void SiteDevicesWindowTest::shouldOpenThePointHistoryWithTheChosenDevicesPoints()
{
    auto *button = m_window->findChild<QPushButton *>(u"sitePointHistory"_qs);
    QVERIFY(button);
    QVERIFY(!button->isEnabled()); // nothing to open yet
    QList<QStringList> opened;
    // The opener writes to a local list by reference, so the button must not be pressed once this
    // function has returned; cleanup() then destroys the window.
    m_window->setPointHistoryOpener([&opened](const QStringList &points) { opened << points; });
    QVERIFY(button->isEnabled());

    // Pressed with no device chosen, so the opener receives an empty list, the first entry
    // expected below.
    QTest::mouseClick(button, Qt::LeftButton);
    lineFilter()->setCurrentIndex(2);
    const QRect t1 = devices()->visualRect(devices()->model()->index(0, SiteDevicesModel::NameColumn));
    QTest::mouseClick(devices()->viewport(), Qt::LeftButton, {}, t1.center());
    QTest::mouseClick(button, Qt::LeftButton);
    // Points are named device, dot, quantity, the same form rowOf() takes.
    QCOMPARE(opened, (QList<QStringList>{{}, {"T1.temperature", "T1.humidity"}}));
}

void SiteDevicesWindowTest::shouldOpenTheEnergyWindowWithTheChosenDevice()
{
    auto *button = m_window->findChild<QPushButton *>(u"siteEnergy"_qs);
    QVERIFY(button);
    QCOMPARE(button->text(), u"能耗统计"_qs);
    QVERIFY(!button->isEnabled()); // nothing to open yet
    QStringList opened;
    m_window->setEnergyOpener([&opened](const QString &device) { opened << device; });
    QVERIFY(button->isEnabled());

    // With no device chosen the opener still runs and gets an empty name.
    QTest::mouseClick(button, Qt::LeftButton);
    // Narrowing to north puts T1 in row 0, the row clicked next.
    lineFilter()->setCurrentIndex(2);
    const QRect t1 = devices()->visualRect(devices()->model()->index(0, SiteDevicesModel::NameColumn));
    QTest::mouseClick(devices()->viewport(), Qt::LeftButton, {}, t1.center());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(opened, (QStringList{QString(), u"T1"_qs}));
}

// The test class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be
// included after the class.
QTEST_MAIN(SiteDevicesWindowTest)
#include "tst_site_devices_window.moc"
