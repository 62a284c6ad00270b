#pragma once

#include "MeasurementStore.h"
#include "SqlMeasurementStore.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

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

    // An independent connection to the same location, for setting up and checking.
    QSqlDatabase raw();
    // Drops the independent connection (after the server went away under it).
    void dropRaw();
    // Runs a statement on it; fails the test on an error.
    bool execRaw(const QString &statement);
    // Every row of data in insertion order as "日期|时间|智能表|数字表|温度".
    QStringList rawRows();
    QStringList rawColumns();

private:
    QString m_suite;
    StoreEngine m_engine = StoreEngine::Sqlite;
    QString m_database;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_rawName;
};

// A row as the raw checks render it.
QString rowText(const MeasurementRow &row);

} // namespace quorvane::test
