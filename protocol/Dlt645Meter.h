#pragma once

#include "MeterFrames.h"
#include "MeterQuantities.h"
#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>

// The DL/T 645 meter as a device kind: for one meter (its edition and address) the request for a
// quantity, and the reading of the reply into the quantity's value or a refusal with its reason.
// A plain value: the line that sends the request and collects the reply lives elsewhere.

namespace quorvane {

class Dlt645Meter
{
public:
    // What the line may give for one request and be waited for: an echo of the request, wake-up
    // bytes and the longest reply fit many times over.
    static constexpr int kMaxReplyBytes = MeterFrameReader::kMaxBuffered;

    Dlt645Meter(MeterProtocol protocol, MeterAddress address)
        : m_protocol(protocol)
        , m_address(std::move(address))
    {}

    MeterProtocol protocol() const { return m_protocol; }
    const MeterAddress &address() const { return m_address; }

    // The read of the quantity's identifier, which must be one of this meter's edition.
    QByteArray request(const MeterQuantity &quantity, MeterPreamble preamble = MeterPreamble::WakeUp) const;

    // Whether the bytes so far end the wait for the reply: they hold a meter's frame (not the
    // echo of the request), a frame of full length that is damaged, or kMaxReplyBytes.
    bool replyComplete(QByteArrayView soFar) const;

    // The value of a frame MeterFrameReader found, scaled by the format's point and signed by its
    // sign bit; refused: an error reply (with its error byte), another meter's address, another
    // control code or identifier, data of another length, digits above 9.
    Result<double> readFrame(const MeterQuantity &quantity, const MeterFrame &frame) const;

    // The same of the bytes the line gave for one request: wake-up bytes and an echo of the
    // request are passed over, the first reply is read; with none, the damage found is the reason.
    Result<double> readReply(const MeterQuantity &quantity, const QByteArray &bytes) const;

private:
    MeterProtocol m_protocol;
    MeterAddress m_address;
};

} // namespace quorvane
