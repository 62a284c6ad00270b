#pragma once

#include "DeviceDiagnostics.h"
#include "FrameChecks.h" // the frame checks, declared there for every user of this header

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// One DL/T 645-1997 reply to the read of data identifier 9010.
struct MeterReply
{
    QByteArray address;       // six address bytes as received (low byte first)
    QByteArray energyBytes;   // the four energy bytes as received, 33h still added, low byte first
    qint64 hundredthsKwh = 0; // the energy in 0.01 kWh (BCD XXXXXX.XX)
};

// One Modbus RTU reply of the module (slave 3 unless set otherwise) to function 3 with two registers.
struct TemperatureReply
{
    quint16 reg = 0;    // the first register as received
    qint16 tenthsC = 0; // the same as a signed value in 0.1 degC
};

// What one read of the line yielded. Both meters are updated from a pair of consecutive meter
// replies: the first of the pair is the smart meter, the second the digital meter.
struct DecodedReplies
{
    std::optional<MeterReply> smartMeter;
    std::optional<MeterReply> digitalMeter;      // set exactly when smartMeter is set
    std::optional<TemperatureReply> temperature; // the last valid one of this read
    // Frames refused or answered with an error in this read, each by the device whose turn it
    // took: a damaged meter frame or an error reply is the smart meter's when no meter reply of
    // the pair waits, else the digital meter's.
    QList<PolledDevice> badFrames;
    QList<PolledDevice> errorReplies;
};

// Finds valid reply frames in the bytes read from the line, however they are cut into reads.
// Bytes that cannot start a valid frame are dropped; the buffer is bounded, so noise cannot grow it.
//
// Pairing of meter replies. Both meters answer the one broadcast request, one after the other, so
// their replies come as a pair: the first is the smart meter, the second the digital meter. A
// meter reply is any valid DL/T 645 frame sent by a meter (direction bit of the control code set):
// a read reply with an energy, a read reply whose energy is no reading (not BCD, other data item)
// and an error reply all take their meter's turn. Two meter replies are consecutive when
//   - the second comes from another address than the first (a second reply from the same meter
//     means its partner stayed silent: the newer reply opens the pair instead),
//   - no Modbus reply or exception lies between them (the module answered in between, so they
//     belong to two different requests),
//   - no damaged frame lies between them (a frame of full shape whose checksum, CRC or end byte
//     is wrong is most likely a damaged reply that took a turn; pairing across it could show one
//     meter's energy under the other's name),
//   - and the second is completed by the read that found the first or by the next one.
// A pair updates both meters only when both replies carry an energy; otherwise it changes
// nothing. Noise bytes and frames sent by the station itself (an echoed request) do not break a
// pair. When one read completes several pairs, the last one is reported.
class ReplyDecoder
{
public:
    static constexpr int kMaxBuffered = 512;
    static constexpr int kDefaultModuleSlave = 3;

    // The module's replies are those of `moduleSlave` (1-247); other slaves' frames are noise.
    explicit ReplyDecoder(int moduleSlave = kDefaultModuleSlave)
        : m_module(static_cast<quint8>(moduleSlave))
    {}

    // Feeds the bytes of one read and returns the readings completed by them. An empty read is no
    // read: it changes nothing, not even the age of a waiting meter reply.
    DecodedReplies feed(const QByteArray &bytes);
    // Bytes kept for the next read (the start of a frame not yet complete).
    int buffered() const { return static_cast<int>(m_buffer.size()); }
    void reset();

private:
    void meterTurn(const MeterReply &reply, bool hasReading, DecodedReplies &out);
    void breakPair();
    PolledDevice meterInTurn(const QByteArray &address) const;

    quint8 m_module;
    QByteArray m_buffer;
    std::optional<MeterReply> m_pendingMeter; // first meter reply of a pair, waiting for the second
    bool m_pendingHasReading = false;         // whether that first reply carries an energy
    int m_pendingAge = 0;                     // reads since m_pendingMeter was found
};

// The "0.0" pattern by decimal rounding, half away from zero, never through binary floating point.
QString formatHundredthsAsTenths(qint64 hundredths); // 123456 -> "1234.6"
QString formatTenths(qint64 tenths);                 // 253 -> "25.3", -10 -> "-1.0"

// The trace texts of the decoder.
QString meterTraceDigits(const MeterReply &reply);             // energy bytes as received, highest first
QString temperatureTraceDigits(const TemperatureReply &reply); // the register's four hex digits

} // namespace quorvane
