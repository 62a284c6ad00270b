#include "MeasurementStore.h"

#include "DefaultStoreFile.h"
#include "ServerAddress.h"
#include "SqlMeasurementStore.h"
#include "StoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quorvane {

Q_LOGGING_CATEGORY(lcStore, "quorvane.store", QtWarningMsg)

bool TimeRange::selectsNothing() const
{
    return !startDate.isValid() || !endDate.isValid() || !startTime.isValid() || !endTime.isValid() ||
           startDate > endDate || startTime > endTime;
}

std::unique_ptr<MeasurementStore> MeasurementStore::create(const QString &database, QString *error,
                                                           StoreAccess access)
{
    if (database.isEmpty()) {
        // Before the application object exists the executable's folder is unknown and the file
        // would land in the working folder instead, where no later reader looks for it.
        const QString file = defaultFile(error);
        if (file.isEmpty())
            return nullptr;
        return SqlMeasurementStore::file(file, access);
    }
    if (ServerAddress::looksLikeServer(database)) {
        const auto address = ServerAddress::parse(database, error);
        if (!address)
            return nullptr;
        return SqlMeasurementStore::server(*address, access);
    }
    if (database.contains(u"://"_s)) {
        if (error)
            *error =
                u"不支持的数据库地址：%1（可用 SQLite 文件路径或 postgresql://用户@主机:端口/数据库名）"_s
                    .arg(database);
        return nullptr;
    }
    const QFileInfo file(database);
    if (file.isDir()) {
        if (error)
            *error = u"数据库路径是一个文件夹，不是文件：%1"_s.arg(file.absoluteFilePath());
        return nullptr;
    }
    return SqlMeasurementStore::file(file.absoluteFilePath(), access);
}

QString MeasurementStore::defaultFile(QString *error)
{
    if (!QCoreApplication::instance()) {
        if (error)
            *error = u"默认数据库 text.db 在程序所在的文件夹，程序对象创建之前无从得知"_s;
        return {};
    }
    const Result<QString> file = defaultStoreFile(QCoreApplication::applicationDirPath());
    if (!file && error)
        *error = file.error();
    return file.valueOr(QString());
}

bool MeasurementStore::appendWaiting(const QList<MeasurementRow> &rows, QString *error)
{
    for (const MeasurementRow &row : rows) {
        if (!append(row, QDateTime(row.date, row.time), error))
            return false;
    }
    return true;
}

} // namespace quorvane
