#include "HistoryWindow.h"
#include "HistoryText.h"

#include "FileDialogs.h"
#include "SongFont.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace quorvane {

void setUpHistoryWindow(QWidget *window, const QString &objectName, const QString &caption,
                        const QRect &twipsGeometry)
{
    guardFileDialogs();
    window->setObjectName(objectName);
    window->setWindowTitle(caption);
    window->setFont(songFont(9));
    window->setGeometry(twipsGeometry);
    window->setFixedSize(window->size());
}

QPushButton *commandButton(QWidget *window, const char *objectName, const QString &caption,
                           const QRect &twipsGeometry)
{
    auto *button = new QPushButton(caption, window);
    button->setObjectName(QLatin1String(objectName));
    button->setGeometry(twipsGeometry);
    return button;
}

void showFailure(QWidget *window, const QString &what, const QString &reason)
{
    auto *box = new QMessageBox(QMessageBox::Warning, window->windowTitle(),
                                HistoryTr::tr("%1失败：%2").arg(what, reason), QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace quorvane
