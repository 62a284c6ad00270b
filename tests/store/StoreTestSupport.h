#pragma once

#include "MeasurementStore.h"
#include "ResultVerify.h"
#include "SqlMeasurementStore.h"

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Checks that a catch-up left the summary current: neither failed (the reason shown) nor stopped.
#define QVERIFY_CAUGHT_UP(call)                                                                              \
    do {                                                                                                     \
        const Result<bool> &outcome_ = (call);                                                               \
        QVERIFY2(outcome_.ok() && *outcome_,                                                                 \
                 qPrintable(outcome_.ok() ? QStringLiteral("stopped") : outcome_.error()));                  \
    } while (false)

namespace quorvane::test {

// The engines every store suite runs on, as global test data (column "engine"): "sqlite"
// always, "postgresql" when QUORVANE_TEST_PG names a server.
void addEngineRows();

// One fresh store location per test function: a new SQLite file in a temporary folder, or on
// the server a database of the suite's own (so suites may run at the same time) with table data
// dropped.
class StoreFixture
{
public:
    explicit StoreFixture(const QString &suite);
    ~StoreFixture();

    // Prepares a fresh location for the engine; false (with *skip set) when the engine is not
    // available here.
    bool setUp(const QString &engine, QString *skip);
    void tearDown();

    StoreEngine engine() const { return m_engine; }
    // The --database text naming the location.
    QString database() const { return m_database; }
    std::unique_ptr<SqlMeasurementStore> makeStore() const;
    // A spool file for a logger on the location: beside the SQLite file as the store names it, in
    // the test's own folder for a server.
    QString spoolPath() const;
    // A folder of the test's own, removed with the location.
    QString folder() const { return m_dir->path(); }

    // An independent connection to the same location, for setting up and checking.
    QSqlDatabase raw();
    // Drops the independent connection (after the server went away under it).
    void dropRaw();
    // Runs a statement on it; fails the test on an error.
    bool execRaw(const QString &statement);
    // Every row of data in insertion order as "日期|时间|智能表|数字表|温度", a NULL as "<NULL>".
    QStringList rawRows();
    // The smart meter texts of data in insertion order: the tick numbers where a logger wrote.
    QStringList rawSmartReadings();
    QStringList rawColumns();

    // Makes the engine refuse inserts into data with "refused by the test": every insert, or only
    // those whose smart meter text is smartReading.
    bool refuseInserts(const QString &smartReading = {});
    bool allowInserts();

private:
    QString m_suite;
    StoreEngine m_engine = StoreEngine::Sqlite;
    QString m_database;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_rawName;
};

// A suite run once per engine: before each test function a fresh location (or a skip where the
// engine is not available), then what the suite puts in place there; after it, nothing left open.
class EngineSuite : public QObject
{
    Q_OBJECT

public:
    explicit EngineSuite(const QString &suite);
    ~EngineSuite() override;

protected:
    // Runs on the fresh location before each test function; a failure here fails that function
    // without running it.
    virtual void prepare() {}
    // Runs after each test function, before m_store is closed: what the suite holds of its
    // connection goes first.
    virtual void release() {}
    // Makes m_store on the location and opens it, which creates table data; false, with the test
    // function failed, when it does not open.
    bool openStore();

    StoreFixture m_fixture;
    // The store of suites that keep one open through each test function.
    std::unique_ptr<SqlMeasurementStore> m_store;

private slots:
    void initTestCase_data();
    void init();
    void cleanup();
};

// A row as the raw checks render it.
QString rowText(const MeasurementRow &row);

// The summary per step (stepMs: a minute or an hour) that a point's readings give, computed here,
// each time once.
QList<ReadingRun> expectedSummary(const QList<Reading> &readings, qint64 stepMs);
// Steps as the checks compare them, every figure to its last bit.
QStringList shown(const QList<ReadingRun> &runs);

// Makes a folder unwritable or writable again. Permission bits do not stop root; the immutable
// attribute does (chattr). False when neither can be set here.
bool setFolderReadOnly(const QString &folder, bool readOnly);

} // namespace quorvane::test
