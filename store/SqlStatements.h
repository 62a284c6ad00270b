#pragma once

#include "SqlDialect.h"

#include <QString>
#include <QStringList>

namespace quorvane {

// The pieces the dialects' statements are made of, shared by the files that make them.

// The statement with %COLUMNS% standing for the five columns of table data, each name quoted.
QString withColumns(const char *text);
// The columns of a series' table after its key, with their types when given, in upsert order.
QStringList summaryColumns(const QString &count = {}, const QString &number = {});
// PostgreSQL's advisory lock of the summary of a day (an expression of type DATE), held to the
// end of the transaction: this program's class, then the day's number.
QString summaryDayLock(const QString &day);

// Each engine's statements of the summary.
SummarySql sqliteSummary();
SummarySql postgresSummary();
// PostgreSQL's statements of the pipelined append.
PipelinedAppendSql pipelinedAppend();
// Each engine's statements of the raw rows' retention.
RetentionSql sqliteRetention();
RetentionSql postgresRetention();

} // namespace quorvane
