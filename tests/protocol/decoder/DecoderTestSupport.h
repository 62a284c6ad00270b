#pragma once
// Frames and reads shared by the decoder suites. Addresses are written as they travel on the line.

#include "DeviceFrames.h"
#include "ReplyDecoder.h"

#include <QByteArray>
#include <QList>

namespace decodertest {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

inline const QByteArray kSmartAddress = QByteArray::fromHex("010000000000");
inline const QByteArray kDigitalAddress = QByteArray::fromHex("020000000000");

inline QByteArray smartReply(qint64 hundredths, int preamble = 0)
{
    return quorvane::sim::encodeMeterReadReply(kSmartAddress, hundredths, preamble);
}

inline QByteArray digitalReply(qint64 hundredths, int preamble = 0)
{
    return quorvane::sim::encodeMeterReadReply(kDigitalAddress, hundredths, preamble);
}

// Both meters answering one broadcast, one after the other.
inline QByteArray meterPair(qint64 smartHundredths, qint64 digitalHundredths, int preamble = 0)
{
    return smartReply(smartHundredths, preamble) + digitalReply(digitalHundredths, preamble);
}

inline QByteArray temperatureReply(qint16 tenths)
{
    return quorvane::sim::encodeTemperatureReply(tenths);
}

// The bytes cut into reads of at most readLength bytes, as the port hands them out.
inline QList<QByteArray> cutIntoReads(const QByteArray &stream, int readLength)
{
    QList<QByteArray> reads;
    for (qsizetype i = 0; i < stream.size(); i += readLength)
        reads.append(stream.mid(i, readLength));
    return reads;
}

// Everything that a sequence of reads yielded, in order.
struct Yield
{
    QList<qint64> smart;
    QList<qint64> digital;
    QList<qint16> temperatures;
};

inline Yield feedAll(quorvane::ReplyDecoder &decoder, const QList<QByteArray> &reads)
{
    Yield yield;
    for (const QByteArray &read : reads) {
        const quorvane::DecodedReplies out = decoder.feed(read);
        if (out.smartMeter)
            yield.smart.append(out.smartMeter->hundredthsKwh);
        if (out.digitalMeter)
            yield.digital.append(out.digitalMeter->hundredthsKwh);
        if (out.temperature)
            yield.temperatures.append(out.temperature->tenthsC);
    }
    return yield;
}

inline bool nothingDecoded(const quorvane::DecodedReplies &out)
{
    return !out.smartMeter && !out.digitalMeter && !out.temperature;
}

} // namespace decodertest
