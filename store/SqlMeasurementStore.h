#pragma once

#include "MeasurementStore.h"
#include "ServerAddress.h"
#include "SqlDialect.h"
#include "SqliteRowReader.h"
#include "SummaryTables.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace quorvane {

class RangeQuery;
struct BoundStatement;

// Table data on SQLite (a file) or PostgreSQL (a server) through Qt SQL. The engines differ
// only in their SqlDialect. The connection stays open between calls; its name is unique to
// this object, so several stores (and clones for other threads) never share one.
class SqlMeasurementStore final : public MeasurementStore
{
public:
    static std::unique_ptr<SqlMeasurementStore> file(const QString &path,
                                                     StoreAccess access = StoreAccess::Logging);
    static std::unique_ptr<SqlMeasurementStore> server(const ServerAddress &address,
                                                       StoreAccess access = StoreAccess::Logging);
    ~SqlMeasurementStore() override;

    StoreEngine engine() const { return m_dialect.engine; }
    StoreAccess access() const { return m_access; }
    QString connectionName() const { return m_connectionName; }
    bool isOpen() const;

    // Statements run on every new connection right after it opens, before the table is checked
    // (for instance an SQLite page limit); kept by clone().
    void setSessionStatements(const QStringList &statements) { m_sessionStatements = statements; }
    // How long an SQLite write waits for another writer's lock before it fails (default 1 s: the
    // logger writes on a thread of its own, so the wait stalls no window, while a commit of another
    // writer, its fsync included, can take hundreds of milliseconds on a busy disk).
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }

    QString location() const override;
    QString kind() const override;
    std::unique_ptr<MeasurementStore> clone() const override;

    bool open(QString *error) override;
    void close() override;

    bool append(const MeasurementRow &readings, const std::optional<QDateTime> &stamp,
                QString *error) override;
    bool appendWaiting(const QList<MeasurementRow> &rows, QString *error) override;
    std::optional<qsizetype> appendNumbered(const QList<SpooledRow> &rows, bool engineTime,
                                            QString *error) override;
    QString spoolPath() const override;
    void setBoundedWaits() override { m_boundedWaits = true; }

    std::optional<qint64> countRows(const TimeRange &range, QString *error) override;
    std::optional<QList<QPair<QDate, qint64>>> countPerDay(const TimeRange &range, QString *error) override;
    std::optional<QList<MeasurementRow>> fetchDay(const TimeRange &range, const QDate &day, qint64 offset,
                                                  int limit, QString *error) override;
    bool forEachRow(const TimeRange &range, const std::function<bool(const MeasurementRow &)> &visit,
                    QString *error) override;

    bool catchUpSummary(const std::function<bool(qint64 done, qint64 total)> &progress,
                        QString *error) override;
    std::optional<qint64> summaryRowCount(const TimeRange &whole, SummarySeries series, SummaryLevel level,
                                          QString *error) override;
    std::optional<QList<MinuteRun>> summaryOfDay(const QDate &day, const QTime &first, const QTime &last,
                                                 SummarySeries series, SummaryLevel level,
                                                 QString *error) override;
    bool beginSnapshot(QString *error) override;
    void endSnapshot() override;

private:
    SqlMeasurementStore(StoreEngine engine, const QString &path, const ServerAddress &address,
                        StoreAccess access, const QString &location, const QString &spoolPath);

    bool ensureOpen(QString *error);
    bool checkSchema(QString *error);
    bool exec(QSqlQuery &query, const QString &text, QString *error);
    // Appends one row and adds its key to *appended.
    bool insert(const MeasurementRow &row, bool stamped, QList<AppendedRow> *appended, QString *error);
    // Appends rows in one transaction, the summary of their minutes kept in it.
    bool insertAll(const QList<MeasurementRow> &rows, bool stamped, QString *error);
    // Prepares, binds and runs a forward-only statement; on failure the connection is dropped.
    bool run(QSqlQuery &query, const BoundStatement &statement, QString *error);
    // The days of the range that can hold rows, clamped to the stored dates; nullopt with
    // *error empty when there is none.
    std::optional<std::pair<QDate, QDate>> daysToRead(const RangeQuery &query, QString *error);

    const SqlDialect &m_dialect;
    StoreAccess m_access;
    QString m_path;
    ServerAddress m_address;
    QString m_location;
    QString m_spoolPath;
    QString m_connectionName;
    QStringList m_sessionStatements;
    int m_busyTimeoutMs = 1000;
    bool m_boundedWaits = false;
    bool m_spoolMarksReady = false;
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_insertNow;
    std::optional<QSqlQuery> m_insertStamped;
    std::optional<QSqlQuery> m_readSpoolMark;
    std::optional<QSqlQuery> m_writeSpoolMark;
    std::optional<QSqlQuery> m_dayRows; // the rows of one day inside a time window
    SqliteRowReader m_sqliteRows;
    SummaryTables m_summary;
    bool m_inSnapshot = false;
};

// The text of a failed call as the driver gave it.
QString sqlErrorText(const QSqlError &error);

} // namespace quorvane
