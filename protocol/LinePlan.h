#pragma once

#include "DeviceDiagnostics.h"
#include "MeterFrames.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvane {

// One meter as the station asks it: at its own address, or by the broadcast read when none is set.
struct PlannedMeter
{
    std::optional<MeterAddress> address;
    MeterProtocol protocol = MeterProtocol::Dlt645_1997;

    friend bool operator==(const PlannedMeter &, const PlannedMeter &) = default;
};

// What the station asks of each device on the line. Without any meter address (both meters on
// DL/T 645-1997) both meters are asked by the one broadcast read and told apart by the order of
// their replies; with an address, each meter has a slot of its own and its reply is known by the
// address in the frame.
struct LinePlan
{
    static constexpr int kDefaultModuleSlave = 3;
    static constexpr quint16 kDefaultModuleRegister = 0x35;

    PlannedMeter smartMeter;
    PlannedMeter digitalMeter;
    int moduleSlave = kDefaultModuleSlave;
    quint16 moduleRegister = kDefaultModuleRegister;

    // Both meters read by the one broadcast read and paired by order.
    bool pairedMeters() const;
    const PlannedMeter &meter(PolledDevice device) const;

    // The request sent to a meter (both meters: the same broadcast read when paired) and to the
    // module, as bytes on the line.
    QByteArray meterRequest(PolledDevice meter) const;
    QByteArray moduleRequest() const;
    // The same as the operator types it: hex digits without spaces ("FEFEFEFE68…").
    QString meterRequestText(PolledDevice meter) const;
    QString moduleRequestText() const;

    friend bool operator==(const LinePlan &, const LinePlan &) = default;
};

// The device a valid meter frame read in the slot of `asked` belongs to: the meter whose address
// it carries; else, when the meter asked has no address (read by broadcast) and speaks the frame's
// edition, that meter. Nothing when it belongs to neither meter.
std::optional<PolledDevice> meterOfFrame(const LinePlan &plan, const MeterFrame &frame, PolledDevice asked);

// The trace digits of an energy: the four data bytes as they travel (BCD plus 33h), highest first,
// as the decoder shows a DL/T 645-1997 reply's energy bytes.
QString energyTraceDigits(qint64 hundredthsKwh);

} // namespace quorvane
