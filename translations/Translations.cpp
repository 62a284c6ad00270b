#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

#include <atomic>

Q_LOGGING_CATEGORY(lcTranslations, "quorvane.translations", QtWarningMsg)

namespace quorvane {

namespace {

std::atomic<Language> g_interfaceLanguage{Language::Chinese};

} // namespace

Language systemLanguage()
{
    return QLocale::system().language() == QLocale::English ? Language::English : Language::Chinese;
}

QLocale interfaceLocale(Language language)
{
    return language == Language::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                         : QLocale(QLocale::Chinese, QLocale::China);
}

Language interfaceLanguage()
{
    return g_interfaceLanguage.load();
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

bool installTranslations(QCoreApplication *app, Language language, QtTexts qtTexts)
{
    g_interfaceLanguage = language;
    if (language == Language::Chinese) {
        if (qtTexts == QtTexts::Translated)
            installQtTranslations(app, interfaceLocale(language));
        return true;
    }
    // English is Qt's own language: only the station's texts need a translation.
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral(":/i18n/quorvane_en.qm"))) {
        qCWarning(lcTranslations) << "the station's English translation is missing from the resources";
        delete translator;
        return false;
    }
    app->installTranslator(translator);
    return true;
}

} // namespace quorvane
