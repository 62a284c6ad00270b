// The store makes its file, table and index when missing, uses an existing table as it is, and
// refuses a table data whose columns are not the logged ones.
#include "StoreTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvane;

// Opens a store against a database prepared in different ways and checks through a separate raw
// connection what the opening left behind. Most tests follow one path: raw SQL lays out table
// data, a store made by the fixture is opened, and columns, indexes or rows are read back past the
// store. The raw statements must run before the open, since it is the open that creates, completes
// or refuses what it finds. Tests that hold for one engine only skip themselves on the other.
class StoreSchema : public test::EngineSuite
{
    Q_OBJECT

public:
    StoreSchema()
        : EngineSuite(u"schema"_s)
    {}

private:
    // The order counts as well as the names, as the list is compared whole with the columns read
    // from the database.
    const QStringList kColumns{u"日期"_s, u"时间"_s, u"智能表电能kwh"_s, u"数字表电能kwh"_s, u"温度℃"_s};

    // True for an index of any name or columns on data, so it proves something only where none
    // existed before. A failed query also gives false, because next() has no row to move to.
    bool hasIndex()
    {
        QSqlQuery query(m_fixture.raw());
        query.exec(m_fixture.engine() == StoreEngine::Sqlite
                       ? u"SELECT 1 FROM sqlite_master WHERE type = 'index' AND tbl_name = 'data'"_s
                       : u"SELECT 1 FROM pg_indexes WHERE tablename = 'data'"_s);
        return query.next();
    }

private slots:
    void shouldCreateFileTableAndIndexWhenMissing()
    {
        // Without this check a file left from before would satisfy the same test after the open.
        if (m_fixture.engine() == StoreEngine::Sqlite)
            QVERIFY(!QFileInfo::exists(m_fixture.database()));
        auto store = m_fixture.makeStore();
        QVERIFY_OK(store->open());
        if (m_fixture.engine() == StoreEngine::Sqlite)
            QVERIFY(QFileInfo::exists(m_fixture.database()));
        QCOMPARE(m_fixture.rawColumns(), kColumns);
        QVERIFY(hasIndex());
    }

    void shouldUseSqliteWithWalAndFullSync()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("journal settings are SQLite's");
        auto store = m_fixture.makeStore();
        QVERIFY_OK(store->open());
        // Asked on the store's own connection: SQLite keeps synchronous per connection, so the raw
        // one could answer with a different value.
        QSqlQuery query(QSqlDatabase::database(store->connectionName()));
        QVERIFY(query.exec(u"PRAGMA journal_mode"_s) && query.next());
        QCOMPARE(query.value(0).toString(), u"wal"_s);
        QVERIFY(query.exec(u"PRAGMA synchronous"_s) && query.next());
        QCOMPARE(query.value(0).toInt(), 2); // FULL
    }

    void shouldReuseExistingTableAndAddMissingIndex()
    {
        // Fills the one %1 with the first column's type and the whole second column, so SQLite
        // gets "日期" TEXT, "时间" TEXT and PostgreSQL DATE and TIME(0).
        const QString types = m_fixture.engine() == StoreEngine::Sqlite ? u"TEXT, \"时间\" TEXT"_s
                                                                        : u"DATE, \"时间\" TIME(0)"_s;
        QVERIFY(m_fixture.execRaw(u"CREATE TABLE data (\"日期\" %1, \"智能表电能kwh\" TEXT, "
                                  "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT)"_s.arg(types)));
        // The space before 3.0 must come back unchanged below, which shows that the open did not
        // rewrite the row.
        QVERIFY(
            m_fixture.execRaw(u"INSERT INTO data VALUES ('2024-05-01', '08:00:00', '1.0', '2.0', ' 3.0')"_s));
        QVERIFY(!hasIndex());

        auto store = m_fixture.makeStore();
        QVERIFY_OK(store->open());
        QVERIFY(hasIndex());
        QCOMPARE(m_fixture.rawRows(), QStringList{u"2024-05-01|08:00:00|1.0|2.0| 3.0"_s});

        // A second open of the same store finds everything in place and changes nothing.
        QVERIFY_OK(store->open());
        QCOMPARE(m_fixture.rawRows().size(), 1);
    }

    // The indexes on table data, by name.
    QStringList indexes()
    {
        // Sorted by name so that the result can be compared as a list. Though it stands among the
        // slots, Qt Test does not run it as a test, since it returns a value.
        QSqlQuery query(m_fixture.raw());
        query.exec(m_fixture.engine() == StoreEngine::Sqlite
                       ? u"SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'data' "
                         "ORDER BY name"_s
                       : u"SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() "
                         "AND tablename = 'data' ORDER BY indexname"_s);
        QStringList names;
        while (query.next())
            names << query.value(0).toString();
        return names;
    }

    // An index serves only if it covers exactly date then time, over all rows. The last case has
    // the right columns but leaves out rows whose temperature is a single space.
    void shouldUseAnIndexOnDateAndTimeWhateverItsName_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<bool>("serves");
        QTest::newRow("date and time") << u"(\"日期\", \"时间\")"_s << true;
        QTest::newRow("time and date") << u"(\"时间\", \"日期\")"_s << false;
        QTest::newRow("date only") << u"(\"日期\")"_s << false;
        QTest::newRow("date, time and more") << u"(\"日期\", \"时间\", \"温度℃\")"_s << false;
        QTest::newRow("partial") << u"(\"日期\", \"时间\") WHERE \"温度℃\" <> ' '"_s << false;
    }

    void shouldUseAnIndexOnDateAndTimeWhateverItsName()
    {
        QFETCH(QString, columns);
        QFETCH(bool, serves);
        const QString types = m_fixture.engine() == StoreEngine::Sqlite ? u"TEXT, \"时间\" TEXT"_s
                                                                        : u"DATE, \"时间\" TIME(0)"_s;
        QVERIFY(m_fixture.execRaw(u"CREATE TABLE data (\"日期\" %1, \"智能表电能kwh\" TEXT, "
                                  "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT)"_s.arg(types)));
        QVERIFY(m_fixture.execRaw(u"CREATE INDEX by_day ON data "_s + columns));

        auto store = m_fixture.makeStore();
        QVERIFY_OK(store->open());
        // The index made by hand stays in every case. The store's own is appended after it, which
        // matches the sorted names: by_day comes before data_date_time.
        QStringList expected{u"by_day"_s};
        if (!serves)
            expected << u"data_date_time"_s;
        QCOMPARE(indexes(), expected);

        // Opened again, it still finds one that serves.
        QVERIFY_OK(store->open());
        QCOMPARE(indexes(), expected);
    }

    // The swapped case has all five right names, so it is refused for their order alone, and the
    // added case for a sixth column after five right ones.
    void shouldRefuseTableWithOtherColumns_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<bool>("sqliteOnly");
        QTest::newRow("column missing")
            << u"(\"日期\" DATE, \"时间\" TIME, \"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT)"_s << false;
        QTest::newRow("columns swapped")
            << u"(\"时间\" TIME, \"日期\" DATE, \"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT)"_s
            << false;
        QTest::newRow("column added") << u"(\"日期\" DATE, \"时间\" TIME, \"智能表电能kwh\" TEXT, "
                                         "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT, note TEXT)"_s
                                      << false;
        QTest::newRow("other names") << u"(id INTEGER, reading TEXT)"_s << false;
    }

    void shouldRefuseTableWithOtherColumns()
    {
        QFETCH(QString, definition);
        QVERIFY(m_fixture.execRaw(u"CREATE TABLE data "_s + definition));
        // Taken before the open, to show afterwards that a refused table was not altered to fit.
        const QStringList before = m_fixture.rawColumns();

        auto store = m_fixture.makeStore();
        QString error;
        const auto refused = store->open();
        QVERIFY(!refused.ok());
        // The message must name the table and the expected columns: 温度℃ is absent from two of the
        // tables, so listing only what was found would not pass.
        QVERIFY2(refused.error().contains(u"data"_s) && refused.error().contains(u"温度℃"_s),
                 qPrintable(refused.error()));
        QVERIFY(!store->isOpen());
        QCOMPARE(m_fixture.rawColumns(), before);
    }

    // Names and order are right here, so only the column types can cause the refusal.
    void shouldRefuseServerTableWhoseDateIsText()
    {
        if (m_fixture.engine() != StoreEngine::Postgres)
            QSKIP("SQLite keeps the texts whatever the declared type");
        QVERIFY(m_fixture.execRaw(u"CREATE TABLE data (\"日期\" TEXT, \"时间\" TEXT, \"智能表电能kwh\" TEXT, "
                                  "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT)"_s));
        auto store = m_fixture.makeStore();
        QString error;
        const auto refused = store->open();
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().contains(u"data"_s), qPrintable(refused.error()));
    }

    void shouldSayWhyAStoreInWalModeCannotBeReadFromAFolderThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("an export") << true;
        QTest::newRow("a history window") << false;
    }

    // A store the station left in WAL mode needs its folder writable even to be read (SQLite makes
    // its shared-memory file there): the failure says so and what to do, beside SQLite's words.
    void shouldSayWhyAStoreInWalModeCannotBeReadFromAFolderThatCannotBeWritten()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a file's folder");
        QFETCH(bool, reading);
        {
            // The row is written while the folder is still writable, and the store is destroyed at
            // the end of this block, before the folder is locked.
            auto logging = m_fixture.makeStore();
            QVERIFY_OK(logging->open());
            QVERIFY_OK(logging->append({QDate(2024, 5, 1), QTime(8, 0), u"1.0"_s, u"2.0"_s, u" 3.0"_s}));
        }
        const QString folder = QFileInfo(m_fixture.database()).absolutePath();
        auto setReadOnly = [&](bool readOnly) { return test::setFolderReadOnly(folder, readOnly); };
        if (!setReadOnly(true))
            QSKIP("running as root and chattr +i is not available on this filesystem");
        // A failing QVERIFY returns from the test at once; the guard still makes the folder
        // writable again on that way out.
        auto restore = qScopeGuard([&] { setReadOnly(false); });
        // Made directly rather than by the fixture, so that the row of test data can choose the
        // access. Creating must succeed, as the failure is expected from open().
        auto made = MeasurementStore::create(m_fixture.database(),
                                             reading ? StoreAccess::Reading : StoreAccess::Logging);
        QVERIFY(made);
        const Status opened = (*made)->open();
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().contains(u"WAL"_s) && opened.error().contains(folder) &&
                     opened.error().contains(u"复制"_s),
                 qPrintable(opened.error()));
    }

    void shouldGiveCloneItsOwnConnectionForAnotherThread()
    {
        auto store = m_fixture.makeStore();
        QString error;
        QVERIFY_OK(store->open());
        std::unique_ptr<MeasurementStore> copy = store->clone();
        QCOMPARE(copy->location(), store->location());
        QCOMPARE(copy->kind(), store->kind());

        bool appended = false;
        QString threadError;
        // Qt allows an SQL connection to be used only in the thread that opened it, so the copy is
        // opened, used and closed in here. Results leave through the captured variables, because a
        // QVERIFY in the lambda would return only from the lambda.
        QThread *thread = QThread::create([&] {
            Status done = copy->open();
            // The append runs only after a successful open, so done keeps the first failure and
            // its text.
            if (done)
                done = copy->append({QDate(2024, 5, 1), QTime(8, 0, 0), u"1.0"_s, u"2.0"_s, u" 3.0"_s});
            appended = done.ok();
            threadError = done.error();
            copy->close();
        });
        thread->start();
        // The captured results may be read only once the thread has ended.
        QVERIFY(thread->wait(60000));
        delete thread;
        QVERIFY2(appended, qPrintable(threadError));
        // The first store must still write after its copy was closed. Its row is one second later
        // than the copy's, 08:00:01 against 08:00:00, and both must be there.
        QVERIFY_OK(store->append({QDate(2024, 5, 1), QTime(8, 0, 1), u"4.0"_s, u"5.0"_s, u" 6.0"_s}));
        QCOMPARE(m_fixture.rawRows().size(), 2);
    }
};

QTEST_GUILESS_MAIN(StoreSchema)
#include "tst_store_schema.moc"
