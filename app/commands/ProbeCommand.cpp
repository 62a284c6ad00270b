#include "ProbeCommand.h"

#include "MeterProbeCommand.h"
#include "Translations.h"

#include <QCoreApplication>

namespace quorvane {

int runProbeMeter(int &argc, char **argv, const Options &options)
{
    QCoreApplication app(argc, argv);
    installTranslations(&app, options.language, QtTexts::Untranslated); // the port's reasons
    return probeMeterCommand(options.port);
}

} // namespace quorvane
