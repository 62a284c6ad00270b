#include "PrintConfigCommand.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "MSComm.h"
#include "StationStores.h"

#include <QCoreApplication>

#include <cstdio>

namespace quorvane {

int runPrintConfig(int &argc, char **argv, const Options &given)
{
    QCoreApplication app(argc, argv);
    Options options = given;
    if (const Status resolved = resolveDatabase(&options); !resolved) {
        writeLine(stderr, resolved.error());
        return kExitFailure;
    }
    StationConfig shown = options.config;
    shown.database = options.database;
    if (shown.port.isEmpty())
        shown.port = MSComm::deviceForPort(1); // the station's CommPort
    QByteArray mqttPassword;
    if (options.mqtt) {
        const Result<QByteArray> password = readMqttPassword(options.mqttPasswordFile);
        if (!password) {
            writeLine(stderr, password.error());
            return kExitBadArguments;
        }
        mqttPassword = *password;
    }
    for (const QString &line : configLines(shown) + outputLines(options, mqttPassword)) {
        if (!writeLine(stdout, line))
            return kExitFailure;
    }
    return 0;
}

} // namespace quorvane
