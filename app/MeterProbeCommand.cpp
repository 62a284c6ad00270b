#include "MeterProbeCommand.h"

#include "ConsoleLine.h"
#include "MeterProbe.h"
#include "MeterQuantities.h"
#include "StationConfig.h"

namespace quorvane {

namespace {

constexpr int kExitFound = 0;
constexpr int kExitNotFound = 1;

} // namespace

int probeMeterCommand(const QString &device)
{
    const Result<MeterProbeOutcome> probed = probeMeter(device);
    if (!probed) {
        writeLine(stderr, "Cannot probe the meter: " + probed.error()); // the reason names the device
        return kExitNotFound;
    }
    const MeterProbeOutcome &outcome = *probed;
    switch (outcome.verdict) {
    case MeterProbeOutcome::Verdict::Found:
        if (!writeLine(stdout, "address=" + outcome.address) ||
            !writeLine(stdout, "protocol=" + protocolName(outcome.protocol)))
            return kExitNotFound;
        writeLine(stderr, QString("One %1 meter answered on %2 with the address %3. Put the two lines "
                                  "address= and protocol= under [smart_meter] or [digital_meter] of the "
                                  "configuration file.")
                              .arg(meterProtocolText(outcome.protocol), device, outcome.address));
        return kExitFound;
    case MeterProbeOutcome::Verdict::NoAnswer:
        writeLine(
            stderr,
            QString("No meter answered the address read on %1 (DL/T 645-1997, then 2007, at 1200 baud "
                    "8E1). Check the wiring and A/B (swap them if unsure), that the meter talks at 1200 "
                    "baud, and that it supports the address read at all; if it does not, take the "
                    "address from its nameplate.%2")
                .arg(device, outcome.bytesHeard == 0
                                 ? QString()
                                 : QString(" Only %1 stray bytes came back.").arg(outcome.bytesHeard)));
        return kExitNotFound;
    case MeterProbeOutcome::Verdict::Refused:
        writeLine(stderr,
                  QString("A %1 meter on %2 answered the address read with an error reply: it does "
                          "not read its address out. Take the address from its nameplate (the reply "
                          "came from %3).")
                      .arg(meterProtocolText(outcome.protocol), device, outcome.addressesHeard.value(0)));
        return kExitNotFound;
    case MeterProbeOutcome::Verdict::Several: {
        QStringList meters;
        for (qsizetype i = 0; i < outcome.addressesHeard.size(); ++i)
            meters << QString("%1 (%2)").arg(outcome.addressesHeard.at(i),
                                             meterProtocolText(outcome.editionsHeard.value(i)));
        writeLine(stderr, QString("More than one meter answered the address read on %1: %2. Connect one "
                                  "meter at a time and probe again.")
                              .arg(device, meters.join(", ")));
        return kExitNotFound;
    }
    case MeterProbeOutcome::Verdict::Garbled:
        if (outcome.damagedFrames == 0 && outcome.addressesHeard.size() > 1)
            writeLine(stderr, QString("Meters at %1 answered the address read on %2 together. Connect one "
                                      "meter at a time and probe again.")
                                  .arg(outcome.addressesHeard.join(", "), device));
        else
            writeLine(stderr,
                      QString("The answer on %1 was garbled (%2 bytes, %3 damaged frames): two meters "
                              "are probably answering together. Connect one meter at a time and "
                              "probe again.")
                          .arg(device)
                          .arg(outcome.bytesHeard)
                          .arg(outcome.damagedFrames));
        return kExitNotFound;
    }
    return kExitNotFound;
}

} // namespace quorvane
