#include "FileDialogs.h"

#include "HistoryText.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QStyle>

namespace quorvane {

namespace {

QIcon styleIcon(QStyle::StandardPixmap pixmap)
{
    QStyle *style = QApplication::style();
    return style ? style->standardIcon(pixmap) : QIcon();
}

void guardModel(QFileSystemModel *model)
{
    if (model->iconProvider() != NameOnlyIconProvider::instance())
        model->setIconProvider(NameOnlyIconProvider::instance());
}

void guardDialog(QFileDialog *dialog)
{
    // The dialog passes the provider on to its folder model and its side bar.
    if (dialog->iconProvider() != NameOnlyIconProvider::instance())
        dialog->setIconProvider(NameOnlyIconProvider::instance());
    dialog->setOption(QFileDialog::DontUseCustomDirectoryIcons);
}

class FileDialogGuard : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(watched))
                guardDialog(dialog);
            for (QFileDialog *dialog : watched->findChildren<QFileDialog *>())
                guardDialog(dialog);
            for (QFileSystemModel *model : watched->findChildren<QFileSystemModel *>())
                guardModel(model);
        }
        return false;
    }
};

} // namespace

NameOnlyIconProvider *NameOnlyIconProvider::instance()
{
    static NameOnlyIconProvider provider;
    return &provider;
}

QIcon NameOnlyIconProvider::icon(IconType type) const
{
    switch (type) {
    case Computer:
        return styleIcon(QStyle::SP_ComputerIcon);
    case Desktop:
        return styleIcon(QStyle::SP_DesktopIcon);
    case Trashcan:
        return styleIcon(QStyle::SP_TrashIcon);
    case Network:
        return styleIcon(QStyle::SP_DriveNetIcon);
    case Drive:
        return styleIcon(QStyle::SP_DriveHDIcon);
    case Folder:
        return styleIcon(QStyle::SP_DirIcon);
    case File:
        break;
    }
    return styleIcon(QStyle::SP_FileIcon);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo &info) const
{
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return styleIcon(info.isSymLink() ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon);
    return styleIcon(info.isSymLink() ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
}

QString NameOnlyIconProvider::type(const QFileInfo &info) const
{
    if (info.isRoot())
        return QApplication::translate("QAbstractFileIconProvider", "Drive");
    if (info.isDir())
        return QApplication::translate("QAbstractFileIconProvider", "Folder");
    if (!info.isFile())
        return QApplication::translate("QAbstractFileIconProvider", "File");
    // The name's glob patterns only: the contents are never read.
    static const QMimeDatabase mimeDatabase;
    const QList<QMimeType> byName = mimeDatabase.mimeTypesForFileName(info.fileName());
    if (byName.isEmpty())
        return QApplication::translate("QAbstractFileIconProvider", "File");
    const QMimeType &mime = byName.front();
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

QFileDialog *saveFileDialog(QWidget *parent, const QString &objectName, const QString &caption,
                            const QString &fileName, const QString &filter)
{
    // The folder's entries the dialog's model starts listing here arrive through the event loop,
    // so the provider set before returning is the one that sees them.
    auto *dialog = new QFileDialog(parent, caption, QString(), filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    guardDialog(dialog);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(fileName);
    return dialog;
}

void guardFileDialogs()
{
    static FileDialogGuard *guard = nullptr;
    if (guard || !QCoreApplication::instance())
        return;
    // A platform's own dialog (GTK's in this process) sniffs the files it lists as well.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    guard = new FileDialogGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

void askExportFile(QWidget *parent, const QString &objectName, bool xlsx, const QString &stem,
                   const std::function<void(const QString &)> &chosen)
{
    QFileDialog *dialog =
        saveFileDialog(parent, objectName, xlsx ? HistoryTr::tr("导出XLSX") : HistoryTr::tr("导出CSV"),
                       stem + (xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv")),
                       xlsx ? QStringLiteral("XLSX (*.xlsx)") : QStringLiteral("CSV (*.csv)"));
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, chosen);
    dialog->open();
}

} // namespace quorvane
