// The grid's model: the rows of a range over a real SQLite store, in order, fetched in pages.
#include "HistoryFixture.h"
#include "HistoryModel.h"
#include "ResultVerify.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace quorvane;
using namespace quorvane::testing;

Q_DECLARE_METATYPE(quorvane::TimeRange)

namespace {
// The query, and then the counting of its later days.
bool queryAll(HistoryModel &model, std::unique_ptr<MeasurementStore> store, const TimeRange &r,
              QString *error)
{
    const Status queried = model.setQuery(std::move(store), r);
    *error = queried.error();
    return QTest::qWaitFor([&] { return !model.isCounting(); }, 60'000) && queried.ok();
}
} // namespace

class HistoryModelTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shouldHaveNoColumnsBeforeTheFirstQuery();
    void shouldHeadTheColumnsWithTheirNames();
    void shouldListTheRowsOfTheRangeInTimeOrder();
    void shouldGiveNoLinesForARangeWithoutRows();
    void shouldReplaceTheRowSetAtTheNextQuery();
    void shouldShowTheRightRowsAfterJumpingFarIntoALargeRange_data();
    void shouldShowTheRightRowsAfterJumpingFarIntoALargeRange();
    void shouldHoldOnlyAFewPagesWhateverIsVisited();
    void shouldRefuseEditing();
    void shouldShowTheFirstDaysAtOnceAndCountTheRestMeanwhile();
    void shouldDropTheCountsOfAReplacedQuery();
    void shouldCountTheLaterDaysFromTheSummaryAsTheRowsGiveThem_data();
    void shouldCountTheLaterDaysFromTheSummaryAsTheRowsGiveThem();

private:
    StoreFile m_twelveDays;
    StoreFile m_large; // three days of 66,667 rows each and one of 1 row: 200,002 rows
    static constexpr qint64 kDayRows = 66'667;
};

void HistoryModelTest::initTestCase()
{
    m_large.fillDays(QDate(2024, 3, 10), 3, QTime(2, 0, 0), kDayRows);
    m_large.fill({row("2024-03-14", "12:00:00", "7.7", "8.8", " 9.9")});
}

void HistoryModelTest::shouldHaveNoColumnsBeforeTheFirstQuery()
{
    HistoryModel model;
    QCOMPARE(model.columnCount(), 0);
    QCOMPARE(model.rowCount(), 0);
}

void HistoryModelTest::shouldHeadTheColumnsWithTheirNames()
{
    StoreFile file;
    HistoryModel model;
    QString error;
    QVERIFY2(
        queryAll(model, file.connect(), range("2024-01-01", "00:00:00", "2024-01-01", "00:00:00"), &error),
        qPrintable(error));
    QCOMPARE(headerTexts(&model), QStringList({"日期", "时间", "智能表电能kwh", "数字表电能kwh", "温度℃"}));
}

void HistoryModelTest::shouldListTheRowsOfTheRangeInTimeOrder()
{
    StoreFile file;
    file.fill({row("2024-05-03", "09:00:00", "3.0", "30.0", " 3.5"),
               row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0"),
               row("2024-05-01", "07:59:59", "0.1", "0.1", " 0.1"), // before the time window
               row("2024-05-02", "08:30:00", "", "", " "),          // readings never received
               row("2024-05-01", "09:00:00", "1234.6", "987.1", "-3.5"),
               row("2024-05-04", "08:30:00", "9.9", "9.9", " 9.9")}); // after the last day
    HistoryModel model;
    QString error;
    QVERIFY2(
        queryAll(model, file.connect(), range("2024-05-01", "08:00:00", "2024-05-03", "09:00:00"), &error),
        qPrintable(error));
    QCOMPARE(model.rowCount(), 4);
    QList<QStringList> cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells << lineTexts(&model, r);
    QCOMPARE(cells, (QList<QStringList>{{"2024-05-01", "08:00:00", "12.3", "45.6", " 25.0"},
                                        {"2024-05-01", "09:00:00", "1234.6", "987.1", "-3.5"},
                                        {"2024-05-02", "08:30:00", "", "", " "},
                                        {"2024-05-03", "09:00:00", "3.0", "30.0", " 3.5"}}));
}

void HistoryModelTest::shouldGiveNoLinesForARangeWithoutRows()
{
    StoreFile file;
    file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0")});
    HistoryModel model;
    QString error;
    // The time window from 23:00 to 01:00 is empty on every day.
    QVERIFY(
        queryAll(model, file.connect(), range("2024-05-01", "23:00:00", "2024-05-02", "01:00:00"), &error));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 5);
}

void HistoryModelTest::shouldReplaceTheRowSetAtTheNextQuery()
{
    StoreFile file;
    file.fill(secondRows(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0)), 10));
    HistoryModel model;
    QString error;
    QVERIFY(
        queryAll(model, file.connect(), range("2024-05-01", "08:00:00", "2024-05-01", "08:00:09"), &error));
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.data(model.index(9, 1)).toString(), QStringLiteral("08:00:09"));
    QVERIFY(
        queryAll(model, file.connect(), range("2024-05-01", "08:00:05", "2024-05-01", "08:00:06"), &error));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("08:00:05"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("0.6"));
}

void HistoryModelTest::shouldShowTheRightRowsAfterJumpingFarIntoALargeRange_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("expected");
    auto expected = [](int day, qint64 i) {
        const QDateTime t = QDateTime(QDate(2024, 3, 10 + day), QTime(2, 0, 0)).addSecs(i);
        return QStringList{t.date().toString(Qt::ISODate), t.time().toString(Qt::ISODate),
                           QString::number(double(i) / 10.0, 'f', 1),
                           QString::number(1000.0 + double(i) / 10.0, 'f', 1),
                           QLatin1Char(' ') + QString::number(20.0 + double(i % 100) / 10.0, 'f', 1)};
    };
    QTest::newRow("first row") << 0 << expected(0, 0);
    QTest::newRow("last row of the first day") << int(kDayRows - 1) << expected(0, kDayRows - 1);
    QTest::newRow("first row of the second day") << int(kDayRows) << expected(1, 0);
    QTest::newRow("middle of the second day") << 100'000 << expected(1, 100'000 - kDayRows);
    QTest::newRow("a page across two days") << int(2 * kDayRows - 3) << expected(1, kDayRows - 3);
    QTest::newRow("row 150,000") << 150'000 << expected(2, 150'000 - 2 * kDayRows);
    QTest::newRow("last row of the third day") << int(3 * kDayRows - 1) << expected(2, kDayRows - 1);
    QTest::newRow("the lone row of the last day")
        << int(3 * kDayRows) << QStringList{"2024-03-14", "12:00:00", "7.7", "8.8", " 9.9"};
}

void HistoryModelTest::shouldShowTheRightRowsAfterJumpingFarIntoALargeRange()
{
    QFETCH(int, row);
    QFETCH(QStringList, expected);
    HistoryModel model;
    QString error;
    QVERIFY(queryAll(model, m_large.connect(), range("2024-03-01", "00:00:00", "2024-03-31", "23:59:59"),
                     &error));
    QCOMPARE(model.rowCount(), int(3 * kDayRows + 1));
    // Visit the start first, as the grid does, then jump.
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("2024-03-10"));
    QCOMPARE(lineTexts(&model, row), expected);
}

void HistoryModelTest::shouldHoldOnlyAFewPagesWhateverIsVisited()
{
    HistoryModel model;
    QString error;
    QVERIFY(queryAll(model, m_large.connect(), range("2024-03-01", "00:00:00", "2024-03-31", "23:59:59"),
                     &error));
    QRandomGenerator random(45);
    for (int i = 0; i < 300; ++i) {
        const int r = random.bounded(model.rowCount());
        QVERIFY(!model.data(model.index(r, 1)).toString().isEmpty());
        QVERIFY(model.cachedPages() <= HistoryModel::kCachedPages);
    }
    QCOMPARE(model.cachedPages(), HistoryModel::kCachedPages);
    QVERIFY(model.lastRead().ok());
}

void HistoryModelTest::shouldRefuseEditing()
{
    StoreFile file;
    file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0")});
    HistoryModel model;
    QString error;
    QVERIFY(
        queryAll(model, file.connect(), range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59"), &error));
    QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, 2), QStringLiteral("0.0")));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("12.3"));
}

void HistoryModelTest::shouldShowTheFirstDaysAtOnceAndCountTheRestMeanwhile()
{
    HistoryModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(&model, &HistoryModel::countingFinished);
    QVERIFY(
        model.setQuery(m_large.connect(), range("2024-03-01", "00:00:00", "2024-03-31", "23:59:59")).ok());
    // A screen of rows is there when the query returns; the first row shows at once.
    const int atOnce = model.rowCount();
    QVERIFY(atOnce >= HistoryModel::kPageRows);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("02:00:00"));
    QVERIFY(finished.count() == 1 || finished.wait(60'000));
    QCOMPARE(model.rowCount(), int(3 * kDayRows + 1));
    qint64 added = 0;
    for (const auto &args : inserted)
        added += args.at(2).toInt() - args.at(1).toInt() + 1;
    // The later days joined the grid as inserted rows, not by resetting it.
    QCOMPARE(atOnce + added, qint64(model.rowCount()));
    QVERIFY(!model.isCounting());
}

void HistoryModelTest::shouldDropTheCountsOfAReplacedQuery()
{
    StoreFile small;
    small.fill(secondRows(QDateTime(QDate(2024, 3, 10), QTime(2, 0, 0)), 5));
    HistoryModel model;
    QVERIFY(
        model.setQuery(m_large.connect(), range("2024-03-01", "00:00:00", "2024-03-31", "23:59:59")).ok());
    QVERIFY(model.setQuery(small.connect(), range("2024-03-01", "00:00:00", "2024-03-31", "23:59:59")).ok());
    QTRY_VERIFY(!model.isCounting());
    QTest::qWait(200); // a stale count would arrive as a queued call
    QCOMPARE(model.rowCount(), 5);
}

void HistoryModelTest::shouldCountTheLaterDaysFromTheSummaryAsTheRowsGiveThem_data()
{
    QTest::addColumn<TimeRange>("window");
    QTest::addColumn<bool>("behind");
    QTest::addColumn<bool>("fromSummary");
    // Twelve days of 3,700 rows from 06:59:00 to 08:00:39; the window cuts them in every way the
    // summary is read: whole hours, whole minutes around them, the seconds at either end.
    const auto window = [](const char *from, const char *to) {
        return range("2024-04-01", QString::fromLatin1(from), "2024-04-30", QString::fromLatin1(to));
    };
    QTest::newRow("whole days") << window("00:00:00", "23:59:59") << false << true;
    QTest::newRow("hours, minutes and cut seconds") << window("06:58:10", "08:00:29") << false << true;
    QTest::newRow("minutes only") << window("07:05:00", "07:20:59") << false << true;
    // No minute falls whole into the window: row by row.
    QTest::newRow("cut seconds, no whole minute") << window("07:05:10", "07:05:40") << false << false;
    // Rows written behind the store's back, into a counted day and on a day of their own: the
    // summary is behind until it is caught up. (Each such case adds them again.)
    QTest::newRow("summary behind, whole days") << window("00:00:00", "23:59:59") << true << true;
    QTest::newRow("summary behind, cut window") << window("06:58:10", "08:00:29") << true << true;
}

void HistoryModelTest::shouldCountTheLaterDaysFromTheSummaryAsTheRowsGiveThem()
{
    QFETCH(TimeRange, window);
    QFETCH(bool, behind);
    QFETCH(bool, fromSummary);
    StoreFile &file = m_twelveDays;
    if (!QFileInfo::exists(file.path()))
        file.fillDays(QDate(2024, 4, 1), 12, QTime(6, 59, 0), 3'700);
    if (behind) {
        const QString name = QStringLiteral("behind");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file.path());
            QVERIFY(db.open());
            QSqlQuery insert(db);
            for (const char *statement :
                 {"INSERT INTO data VALUES ('2024-04-05', '07:10:05', '1.0', '2.0', ' 3.0')",
                  "INSERT INTO data VALUES ('2024-04-05', '07:59:30', '1.0', '2.0', ' 3.0')",
                  "INSERT INTO data VALUES ('2024-04-20', '07:05:20', '1.0', '2.0', ' 3.0')",
                  "INSERT INTO data VALUES ('2024-04-20', '08:00:00', '1.0', '2.0', ' 3.0')"})
                QVERIFY2(insert.exec(QString::fromLatin1(statement)), qPrintable(insert.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // What the rows themselves give, one count per day of table data.
    const auto expected = file.connect()->countPerDay(window);
    QVERIFY_OK(expected);

    HistoryModel model;
    QString error;
    QVERIFY2(queryAll(model, file.connect(), window, &error), qPrintable(error));
    QVERIFY2(model.lastRead().ok(), qPrintable(model.lastRead().error()));
    QCOMPARE(model.countedFromSummary(), fromSummary);
    QCOMPARE(model.dayCounts(), *expected);
    qint64 total = 0;
    for (const auto &day : *expected)
        total += day.second;
    QCOMPARE(model.totalRows(), total);
    // The last row the grid lists is the last row of the range.
    if (total > 0) {
        const QStringList last = lineTexts(&model, int(total - 1));
        QVERIFY2(last.value(1) <= window.endTime.toString(QStringLiteral("HH:mm:ss")),
                 qPrintable(last.join(u' ')));
    }
}

QTEST_MAIN(HistoryModelTest)
#include "tst_historymodel.moc"
