#pragma once

#include <QLocale>

class QCoreApplication;

namespace quorvane {

// The interface's own language: Chinese, as every caption of the windows is.
QLocale interfaceLocale();

// Installs Qt's own texts (the OK buttons, the file and print dialogs) in the given language from
// Qt's translations folder, so they read in the interface's language. Where the files are not
// installed Qt's texts stay English; that is no error, and the answer is false.
bool installQtTranslations(QCoreApplication *app, const QLocale &locale = interfaceLocale());

} // namespace quorvane
