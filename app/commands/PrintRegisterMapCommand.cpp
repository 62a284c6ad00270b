#include "PrintRegisterMapCommand.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "RegisterImage.h"

#include <cstdio>

namespace quorvane {

int runPrintRegisterMap(const Options &options)
{
    // The reference is the register counted from 1, as SCADA packages and mbpoll's -r take it.
    if (!writeLine(stdout, QStringLiteral("register\treference\ttype\tpoint\tunit")))
        return kExitFailure;
    for (const modbustcp::MappedRegister &place :
         modbustcp::registerMap(modbustcp::mappedPoints(options.config.site))) {
        const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5")
                                 .arg(place.address)
                                 .arg(place.address + 1)
                                 .arg(place.type, place.name, place.unit);
        if (!writeLine(stdout, line))
            return kExitFailure;
    }
    return 0;
}

} // namespace quorvane
