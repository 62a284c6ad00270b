// How the summary finds rows any writer changed, one tracker per engine on its real engine:
// SQLite's rowid high-water mark, PostgreSQL's minutes marked by the triggers on data.
#include "StoreTestSupport.h"
#include "SummaryChangeTracker.h"
#include "SummarySchema.h"

#include <QSqlQuery>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// insertMinutes() repeats this day as a literal in its SQL, so the two change together.
const QDate kDay(2024, 5, 1);

// Every part has a fixed width with the largest unit first, so sorting these texts as strings puts
// them in order of time.
QString minuteText(const QDate &day, const QTime &minute)
{
    return day.toString(u"yyyy-MM-dd "_s) + minute.toString(u"HH:mm"_s);
}

} // namespace

// Rows are written with the fixture's raw SQL, past the tracker, so a step has to discover them by
// itself. Progress is kept in the database and read again through the schema before each step.
class SummaryChanges : public test::EngineSuite
{
    Q_OBJECT

public:
    SummaryChanges()
        : EngineSuite(u"changes"_s)
    {}

private:
    // The order matters: the connection attaches to the open store's database by name, the tracker
    // is made from the connection, and the schema from both.
    void prepare() override
    {
        if (!openStore())
            return;
        m_connection.emplace(SqlDialect::of(m_fixture.engine()));
        m_connection->attach(QSqlDatabase::database(m_store->connectionName()));
        m_changes = SummaryChangeTracker::of(*m_connection);
        m_schema.emplace(*m_connection, *m_changes);
    }

    // The reverse of prepare(), so that nothing outlives an object it was made from.
    void release() override
    {
        m_schema.reset();
        m_changes.reset();
        m_connection.reset();
    }

    bool insertRaw(const QDate &day, const QString &time)
    {
        return m_fixture.execRaw(u"INSERT INTO data VALUES ('%1', '%2', '1.0', '2.0', ' 20.0')"_s.arg(
            day.toString(u"yyyy-MM-dd"_s), time));
    }
    // One row in each of the first count minutes of the day, in one statement.
    bool insertMinutes(int count)
    {
        // The recursion starts at 0 and ends at count - 1, so 1100 rows run from 00:00 to 18:19. A
        // count has to lie between 1 and 1440: the starting row is there even for 0, and i = 1440
        // would print 24:00.
        if (m_fixture.engine() == StoreEngine::Sqlite)
            return m_fixture.execRaw(
                u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO data SELECT '2024-05-01', printf('%02d:%02d:00', i / 60, i % 60), '1.0', '2.0', "
                "' 20.0' FROM n"_s.arg(count - 1));
        // generate_series includes both of its ends, hence count - 1 here too.
        return m_fixture.execRaw(
            u"INSERT INTO data SELECT DATE '2024-05-01', TIME '00:00' + i * INTERVAL "
            "'1 minute', '1.0', '2.0', ' 20.0' FROM generate_series(0, %1) AS i"_s.arg(count - 1));
    }

    // After a failed read the caller gets a default state, and the warning is what tells it from a
    // real one.
    SummaryState state()
    {
        const Result<SummaryState> read = m_schema->readState();
        if (!read)
            qWarning("state: %s", qPrintable(read.error()));
        return read.valueOr(SummaryState());
    }

    // One step; the minutes it computed again, sorted, and whether nothing was left.
    std::optional<std::pair<QStringList, bool>> step()
    {
        QStringList minutes;
        const Result<bool> finished = m_changes->catchUpStep(state(), [&](const SummaryMinutes &asked) {
            for (const auto &[day, minute] : asked)
                minutes << minuteText(day, minute);
            return Status();
        });
        // No value means the step failed, which differs from a step that succeeded with an empty
        // list of minutes.
        if (!finished) {
            qWarning("step: %s", qPrintable(finished.error()));
            return std::nullopt;
        }
        minutes.sort();
        return std::make_pair(minutes, *finished);
    }

    // A failed query gives a list with one text that is no minute, so it can't pass for an empty
    // set of marks.
    QStringList dirtyMarks()
    {
        QSqlQuery query(m_fixture.raw());
        QStringList marks;
        if (!query.exec(u"SELECT day, minute FROM data_minute_dirty ORDER BY day, minute"_s))
            return {u"no marks table"_s};
        while (query.next())
            marks << minuteText(query.value(0).toDate(), query.value(1).toTime());
        return marks;
    }

    // Members are destroyed from the last to the first, so this order also takes the schema down
    // before the tracker and the connection.
    std::optional<SummaryConnection> m_connection;
    std::unique_ptr<SummaryChangeTracker> m_changes;
    std::optional<SummarySchema> m_schema;

private slots:
    void shouldGiveEachChangedMinuteOnceThenNothing()
    {
        // The first two rows share the minute 08:00, so four rows give three minutes.
        QVERIFY(insertRaw(kDay, u"08:00:10"_s));
        QVERIFY(insertRaw(kDay, u"08:00:50"_s));
        QVERIFY(insertRaw(kDay, u"08:01:00"_s));
        QVERIFY(insertRaw(kDay.addDays(1), u"09:30:59"_s));

        const auto first = step();
        QVERIFY(first);
        QCOMPARE(first->first,
                 (QStringList{u"2024-05-01 08:00"_s, u"2024-05-01 08:01"_s, u"2024-05-02 09:30"_s}));
        // A step that found work doesn't report the end; the next one, which finds nothing, does.
        QVERIFY(!first->second);
        if (m_fixture.engine() == StoreEngine::Sqlite)
            QCOMPARE(state().rowsDone, qint64(4));
        else
            QCOMPARE(dirtyMarks(), QStringList());

        const auto second = step();
        QVERIFY(second);
        QCOMPARE(second->first, QStringList());
        QVERIFY(second->second);
    }

    void shouldCountTheStepsLeftForTheChangedRows()
    {
        // Steps are rounded up: 1100 / 600 gives 2 and 1100 / 500 gives 3.
        QVERIFY(insertMinutes(1100));
        const Result<qint64> steps = m_changes->stepsLeft(state());
        QVERIFY2(steps, qPrintable(steps.error()));
        // 600 rowids per step at first on SQLite, 500 marked minutes per step on PostgreSQL.
        QCOMPARE(*steps, m_fixture.engine() == StoreEngine::Sqlite ? qint64(2) : qint64(3));
    }

    void shouldStartANewSummaryAboveTheRowsAlreadyThere()
    {
        QVERIFY(insertRaw(kDay, u"08:00:00"_s));
        QVERIFY(insertRaw(kDay, u"08:00:01"_s));
        const Result<qint64> mark = m_changes->startMark();
        QVERIFY2(mark, qPrintable(mark.error()));
        // The rows there are built with their days; on PostgreSQL their marks say the rest.
        QCOMPARE(*mark, m_fixture.engine() == StoreEngine::Sqlite ? qint64(2) : qint64(0));
    }

    void shouldRebuildEveryDayWhenRowsWereRemovedFromTheEnd()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("the marks of PostgreSQL's triggers name the minutes of removed rows");
        QVERIFY(insertRaw(kDay, u"08:00:00"_s));
        QVERIFY(insertRaw(kDay.addDays(2), u"08:00:00"_s));
        QVERIFY(insertRaw(kDay.addDays(3), u"08:00:00"_s));
        QVERIFY(step());
        QCOMPARE(state().rowsDone, qint64(3));
        // The highest rowid drops to 2, below the mark of 3, and that shows rows are gone. Their
        // minutes can't be read from the table any more, so whole days are rebuilt instead.
        QVERIFY(m_fixture.execRaw(u"DELETE FROM data WHERE rowid = 3"_s));

        // This step computes no minute: it records the range of days to rebuild, sets the mark
        // back and reports that work is left.
        const auto restarted = step();
        QVERIFY(restarted);
        QCOMPARE(restarted->first, QStringList());
        QVERIFY(!restarted->second);
        const SummaryState after = state();
        QCOMPARE(after.rebuildFrom, kDay);
        // The range spans the rows that remain. The fourth day of May held just the deleted row,
        // so it ends on the third.
        QCOMPARE(after.rebuildTo, kDay.addDays(2));
        QCOMPARE(after.rowsDone, qint64(2));
    }

    void shouldMoveTheMarkOnlyOverRowsRightAboveIt_data()
    {
        QTest::addColumn<qint64>("firstKey");
        QTest::addColumn<qint64>("lastKey");
        QTest::addColumn<qint64>("expected");
        // The mark stands at 2 and the first key is 3, so no rowid is skipped and the mark can go
        // to the last key.
        QTest::newRow("right above") << qint64(3) << qint64(4) << qint64(4);
        // Rowid 3 is not among the keys given. Moving the mark to 5 would hide that row from later
        // steps, so it stays at 2.
        QTest::newRow("rows between left to the catch-up") << qint64(4) << qint64(5) << qint64(2);
    }

    void shouldMoveTheMarkOnlyOverRowsRightAboveIt()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("the mark of rowids is SQLite's");
        QFETCH(qint64, firstKey);
        QFETCH(qint64, lastKey);
        QFETCH(qint64, expected);
        QVERIFY(insertRaw(kDay, u"08:00:00"_s));
        QVERIFY(insertRaw(kDay, u"08:00:01"_s));
        QVERIFY(step());
        QCOMPARE(state().rowsDone, qint64(2));
        // These rows are described to the tracker but not inserted; the test is about their keys
        // alone.
        const QList<AppendedRow> rows{{firstKey, kDay, QTime(8, 1, 0)}, {lastKey, kDay, QTime(8, 1, 1)}};
        QVERIFY_OK(m_changes->rowsSummarised(rows, {{kDay, QTime(8, 1)}}));
        QCOMPARE(state().rowsDone, expected);
    }

    void shouldMarkTheMinutesThatAnyWriterChanges()
    {
        if (m_fixture.engine() != StoreEngine::Postgres)
            QSKIP("the marks are PostgreSQL's triggers");
        QVERIFY(insertRaw(kDay, u"08:00:10"_s));
        QVERIFY(insertRaw(kDay, u"08:01:10"_s));
        // Takes the marks the two inserts left, so that those compared below come from the update
        // and the delete.
        QVERIFY(step());
        QCOMPARE(dirtyMarks(), QStringList());

        // An update marks the minute a row leaves and the one it moves to, a delete its minute.
        QVERIFY(m_fixture.execRaw(u"UPDATE data SET \"时间\" = '10:15:30' WHERE \"时间\" = '08:00:10'"_s));
        QVERIFY(m_fixture.execRaw(u"DELETE FROM data WHERE \"时间\" = '08:01:10'"_s));
        QCOMPARE(dirtyMarks(),
                 (QStringList{u"2024-05-01 08:00"_s, u"2024-05-01 08:01"_s, u"2024-05-01 10:15"_s}));

        // The rows a writer appended and summarised itself leave only the other marks.
        QVERIFY_OK(m_changes->rowsSummarised({{0, kDay, QTime(8, 1, 5)}}, {{kDay, QTime(8, 1)}}));
        // The mark is found by its minute, so the row key of 0 doesn't matter here.
        QCOMPARE(dirtyMarks(), (QStringList{u"2024-05-01 08:00"_s, u"2024-05-01 10:15"_s}));
        const auto taken = step();
        QVERIFY(taken);
        QCOMPARE(taken->first, (QStringList{u"2024-05-01 08:00"_s, u"2024-05-01 10:15"_s}));
        QCOMPARE(dirtyMarks(), QStringList());
    }
};

// Qt SQL needs a QCoreApplication to load its drivers, and this macro creates one without a GUI.
QTEST_GUILESS_MAIN(SummaryChanges)
#include "tst_summary_changes.moc"
