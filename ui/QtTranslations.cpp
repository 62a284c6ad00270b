#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "quorvane.translations", QtWarningMsg)

namespace quorvane {

QLocale interfaceLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

bool installQtTranslations(QCoreApplication *app, const QLocale &locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(app);
    // "qtbase" holds the widgets' and dialogs' texts; the print dialog's are among them.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCInfo(lcTranslations) << "no Qt translation for" << locale.name() << "in" << folder;
        delete translator;
        return false;
    }
    app->installTranslator(translator);
    return true;
}

} // namespace quorvane
