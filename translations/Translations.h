#pragma once

#include <QLocale>

class QCoreApplication;

namespace quorvane {

// The languages of the interface: Chinese, which every caption is written in, and English for
// engineers who do not read it.
enum class Language
{
    Chinese,
    English
};

// English where the system's language is English, Chinese otherwise.
Language systemLanguage();

QLocale interfaceLocale(Language language = Language::Chinese);

// The language the interface was last set to by installTranslations(), Chinese before: for the
// widgets that write names of their own (a calendar's months and weekdays), which no translation
// file holds.
Language interfaceLanguage();

// Installs Qt's own texts (the OK buttons, the file and print dialogs) in the given language from
// Qt's translations folder, so they read in the interface's language. Where the files are not
// installed Qt's texts stay English; that is no error, and the answer is false.
bool installQtTranslations(QCoreApplication *app, const QLocale &locale = interfaceLocale());

// Whether Qt's own texts follow the language too: for the windows' buttons and dialogs, but not for
// the command line, whose messages quote the system's texts (Qt translates those as well).
enum class QtTexts
{
    Translated,
    Untranslated
};

// Installs the station's own texts in the language (none needed for Chinese) and, unless told not
// to, Qt's. False when the station's translation could not be loaded; Qt's missing is no failure.
bool installTranslations(QCoreApplication *app, Language language, QtTexts qtTexts = QtTexts::Translated);

} // namespace quorvane
