#include "DefaultStoreFile.h"
#include "StoreLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The programs' folder of an installation of this build (/usr/bin for the package).
bool isInstalledProgramsFolder(const QString &folder)
{
#ifdef QUORVANE_INSTALLED_BINDIR
    const QString installed = QFileInfo(QStringLiteral(QUORVANE_INSTALLED_BINDIR)).canonicalFilePath();
    return !installed.isEmpty() && QFileInfo(folder).canonicalFilePath() == installed;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

} // namespace

Result<QString> defaultStoreFile(const QString &executableFolder)
{
    const QFileInfo beside(executableFolder);
    if (beside.isDir() && beside.isWritable() && !isInstalledProgramsFolder(executableFolder))
        return QDir(executableFolder).filePath(u"text.db"_s);

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return fail(
            StoreTr::tr("默认数据库 text.db 无处可放：程序所在的文件夹 %1 不可写，用户也没有数据文件夹")
                .arg(executableFolder));
    const QString folder = QDir(data).filePath(u"quorvane-station"_s);
    if (!QDir().mkpath(folder))
        return fail(
            StoreTr::tr("无法创建数据文件夹 %1（程序所在的文件夹 %2 不可写，默认数据库 text.db 放在那里）")
                .arg(folder, executableFolder));
    return QDir(folder).filePath(u"text.db"_s);
}

} // namespace quorvane
