#include "LinePlan.h"

#include "HexConvert.h"
#include "Requests.h"

namespace quorvane {

namespace {

bool isMeter(PolledDevice device)
{
    return device == PolledDevice::SmartMeter || device == PolledDevice::DigitalMeter;
}

} // namespace

bool LinePlan::pairedMeters() const
{
    return !smartMeter.address && !digitalMeter.address &&
           smartMeter.protocol == MeterProtocol::Dlt645_1997 &&
           digitalMeter.protocol == MeterProtocol::Dlt645_1997;
}

const PlannedMeter &LinePlan::meter(PolledDevice device) const
{
    return device == PolledDevice::DigitalMeter ? digitalMeter : smartMeter;
}

QByteArray LinePlan::meterRequest(PolledDevice device) const
{
    if (pairedMeters() || !isMeter(device))
        return BinHexToBytes(QString::fromLatin1(MeterRequestFrame));
    const PlannedMeter &planned = meter(device);
    if (planned.address)
        return meterEnergyRequest(planned.protocol, *planned.address);
    return meterEnergyBroadcastRequest(planned.protocol);
}

QByteArray LinePlan::moduleRequest() const
{
    const Result<QByteArray> request = modbusReadRequest(moduleSlave, moduleRegister);
    // The slave was checked where the plan was made; a plan made by hand with a slave out of
    // range still asks the module of the fixed request.
    return request ? *request : BinHexToBytes(QString::fromLatin1(TempRequestFrame));
}

QString LinePlan::meterRequestText(PolledDevice device) const
{
    return BytesToBinHex(meterRequest(device));
}

QString LinePlan::moduleRequestText() const
{
    return BytesToBinHex(moduleRequest());
}

std::optional<PolledDevice> meterOfFrame(const LinePlan &plan, const MeterFrame &frame, PolledDevice asked)
{
    for (const PolledDevice device : {PolledDevice::SmartMeter, PolledDevice::DigitalMeter}) {
        const PlannedMeter &planned = plan.meter(device);
        if (planned.address && planned.address->digits() == frame.address)
            return frame.protocol == planned.protocol ? std::optional(device) : std::nullopt;
    }
    if (!isMeter(asked))
        return std::nullopt;
    const PlannedMeter &planned = plan.meter(asked);
    if (planned.address || frame.protocol != planned.protocol)
        return std::nullopt;
    return asked;
}

QString energyTraceDigits(qint64 hundredthsKwh)
{
    QString digits;
    qint64 rest = hundredthsKwh;
    for (int i = 0; i < 4; ++i) {
        const int pair = int(rest % 100);
        rest /= 100;
        const int onLine = ((pair / 10) << 4 | (pair % 10)) + 0x33;
        digits.prepend(QStringLiteral("%1").arg(onLine & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
    }
    return digits;
}

} // namespace quorvane
