#include "MeasurementStore.h"

#include "AddressText.h"
#include "DefaultStoreFile.h"
#include "ServerAddress.h"
#include "SqlMeasurementStore.h"
#include "StoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvane {

Q_LOGGING_CATEGORY(lcStore, "quorvane.store", QtWarningMsg)

bool TimeRange::selectsNothing() const
{
    return !startDate.isValid() || !endDate.isValid() || !startTime.isValid() || !endTime.isValid() ||
           startDate > endDate || startTime > endTime;
}

Result<std::unique_ptr<MeasurementStore>> MeasurementStore::create(const QString &database,
                                                                   StoreAccess access)
{
    if (database.isEmpty()) {
        // Before the application object exists the executable's folder is unknown and the file
        // would land in the working folder instead, where no later reader looks for it.
        const Result<QString> file = defaultFile();
        if (!file)
            return file.failure();
        return std::unique_ptr<MeasurementStore>(SqlMeasurementStore::file(*file, access));
    }
    if (ServerAddress::looksLikeServer(database)) {
        const Result<ServerAddress> address = ServerAddress::parse(database);
        if (!address)
            return address.failure();
        return std::unique_ptr<MeasurementStore>(SqlMeasurementStore::server(*address, access));
    }
    if (database.contains(u"://"_s))
        return fail(
            StoreTr::tr(
                "不支持的数据库地址：%1（可用 SQLite 文件路径或 postgresql://用户@主机:端口/数据库名）")
                .arg(withoutPassword(database)));
    if (ServerAddress::looksLikeServerWithoutScheme(database))
        return fail(
            StoreTr::tr("数据库地址 %1 像是没有写协议的服务器地址：服务器地址以 postgresql:// 开头"
                        "（postgresql://用户@主机:端口/数据库名，密码由 PGPASSWORD 或 ~/.pgpass 提供）")
                .arg(withoutPassword(database)));
    const QFileInfo file(database);
    if (file.isDir())
        return fail(StoreTr::tr("数据库路径是一个文件夹，不是文件：%1")
                        .arg(withoutPassword(file.absoluteFilePath())));
    return std::unique_ptr<MeasurementStore>(SqlMeasurementStore::file(file.absoluteFilePath(), access));
}

Result<QString> MeasurementStore::defaultFile()
{
    if (!QCoreApplication::instance())
        return fail(StoreTr::tr("默认数据库 text.db 在程序所在的文件夹，程序对象创建之前无从得知"));
    return defaultStoreFile(QCoreApplication::applicationDirPath());
}

bool visitAsTexts(const MeasurementRow &row, const std::function<bool(const RowTexts &)> &visit)
{
    const QByteArray date = row.date.toString(u"yyyy-MM-dd").toUtf8();
    const QByteArray time = row.time.toString(u"HH:mm:ss").toUtf8();
    const QByteArray smart = row.smartMeterKwh.toUtf8();
    const QByteArray digital = row.digitalMeterKwh.toUtf8();
    const QByteArray temperature = row.temperatureC.toUtf8();
    return visit(RowTexts{date, time, smart, digital, temperature});
}

Status ReadingStore::forEachRowText(const TimeRange &range,
                                    const std::function<bool(const RowTexts &)> &visit)
{
    return forEachRow(range, [&visit](const MeasurementRow &row) { return visitAsTexts(row, visit); });
}

Status LoggingStore::appendWaiting(const QList<MeasurementRow> &rows)
{
    for (const MeasurementRow &row : rows) {
        if (Status appended = append(row); !appended)
            return appended;
    }
    return {};
}

Result<QList<DayRun>> ReadingStore::summaryOfRange(const QDate &firstDay, const QTime &first,
                                                   const QDate &lastDay, const QTime &last,
                                                   SummarySeries series, SummaryLevel level)
{
    QList<DayRun> runs;
    for (QDate day = firstDay; day <= lastDay; day = day.addDays(1)) {
        const auto ofDay = summaryOfDay(day, day == firstDay ? first : QTime(0, 0),
                                        day == lastDay ? last : QTime(23, 59, 59), series, level);
        if (!ofDay)
            return ofDay.failure();
        for (const MinuteRun &run : *ofDay)
            runs.append(DayRun{day, run});
    }
    return runs;
}

bool isStorableReading(const StationReading &reading)
{
    const auto named = [](const QString &name) {
        return !name.isEmpty() && name.size() <= kMostNameChars && !name.contains(QChar(0));
    };
    const qint64 at = reading.reading.atMs;
    return at >= kEarliestReadingMs && at <= kLatestReadingMs && std::isfinite(reading.reading.value) &&
           named(reading.station) && named(reading.reading.point);
}

Result<qsizetype> LoggingStore::appendReadings(const QList<StationReading> &readings)
{
    if (readings.isEmpty())
        return qsizetype(0);
    return fail(StoreTr::tr("%1 不保存读数").arg(location()));
}

Result<RetentionStep> LoggingStore::deleteRawRows(const QDateTime &, qint64)
{
    RetentionStep kept;
    kept.finished = true;
    return kept;
}

Result<qint64> LoggingStore::giveBackSpace(qint64)
{
    return qint64(0);
}

Result<std::optional<QDateTime>> ReadingStore::rawKeptFrom()
{
    return std::optional<QDateTime>();
}

Result<qsizetype> LoggingStore::appendAlarmEvents(const QList<AlarmEvent> &events)
{
    if (events.isEmpty())
        return qsizetype(0);
    return fail(StoreTr::tr("%1 不保存报警事件").arg(location()));
}

Result<QList<AlarmEvent>> LoggingStore::alarmEvents(const QString &, int, int)
{
    return QList<AlarmEvent>();
}

Result<NewRows> LoggingStore::appendNew(const QList<MeasurementRow> &rows)
{
    if (rows.isEmpty())
        return NewRows();
    return fail(StoreTr::tr("%1 不接收导入的行").arg(location()));
}

Result<QList<Reading>> ReadingStore::readingsOf(const QString &, const QString &, qint64, qint64, int)
{
    return QList<Reading>();
}

Result<QList<ReadingRun>> ReadingStore::readingSummary(const QString &, const QString &, qint64, qint64,
                                                       ReadingStep, int)
{
    return QList<ReadingRun>();
}

Result<bool> ReadingStore::catchUpReadingSummary(const std::function<bool(qint64, qint64)> &)
{
    return true;
}

} // namespace quorvane
