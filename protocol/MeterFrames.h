#pragma once

#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Requests to addressed DL/T 645 meters and to a Modbus RTU slave, and the reader of the meters'
// replies. Pure functions and classes over bytes; the polling that sends them lives elsewhere.
//
// DL/T 645 frame, both editions: 68, address A0..A5, 68, control code C, data length L, L data
// bytes (each sent plus 33h), checksum (sum modulo 256 from the first 68 through the last data
// byte), 16. The address is the meter's 12 nameplate digits as six BCD bytes, lowest byte first.
// Up to four FE wake-up bytes may precede a frame; they are no part of it.

namespace quorvane {

enum class MeterProtocol
{
    Dlt645_1997,
    Dlt645_2007
};

// A meter's address as its nameplate shows it: exactly 12 decimal digits.
class MeterAddress
{
public:
    // Exactly twelve characters 0-9: no white space, no other digit forms (full-width digits of a
    // Chinese input method are refused as well).
    static Result<MeterAddress> fromDigits(const QString &text);

    const QString &digits() const { return m_digits; }
    // Six BCD bytes, lowest first: "000102030425" gives 25 04 03 02 01 00.
    QByteArray wireBytes() const;

    friend bool operator==(const MeterAddress &, const MeterAddress &) = default;

private:
    explicit MeterAddress(QString digits)
        : m_digits(std::move(digits))
    {}
    QString m_digits;
};

enum class MeterPreamble
{
    None,
    WakeUp // FE FE FE FE before the frame, as the station's fixed request has it
};

// Data identifiers of the reads (DL/T 645-1997: two bytes, 2007: four bytes).
inline constexpr quint32 kEnergyId1997 = 0x9010;     // total forward active energy
inline constexpr quint32 kEnergyId2007 = 0x00010000; // forward active total energy
inline constexpr quint32 kAddressId1997 = 0xC032;    // communication address

// One frame: the address bytes as sent, the control code and the data as meant (33h is added
// here, to each data byte).
QByteArray encodeMeterFrame(const QByteArray &addressBytes, quint8 control, const QByteArray &plainData,
                            MeterPreamble preamble);

// Read of the total forward active energy of one meter. 1997: control 01h, identifier 9010h;
// 2007: control 11h, identifier 00010000h.
QByteArray meterEnergyRequest(MeterProtocol protocol, const MeterAddress &address,
                              MeterPreamble preamble = MeterPreamble::WakeUp);

// Read of any data identifier of one meter: 1997 control 01h with the identifier's two bytes,
// 2007 control 11h with its four, lowest byte first.
QByteArray meterReadRequest(MeterProtocol protocol, const MeterAddress &address, quint32 identifier,
                            MeterPreamble preamble = MeterPreamble::WakeUp);

// The same read to the address every meter answers (1997: all nines; 2007: all AAh): on a
// half-duplex pair it reads a lone meter only, as every meter on the line answers it at once.
QByteArray meterEnergyBroadcastRequest(MeterProtocol protocol,
                                       MeterPreamble preamble = MeterPreamble::WakeUp);

// Asks the one meter on the line for its address. 1997: read of identifier C032h to the all-nines
// broadcast address; 2007: control 13h without data to the all-AA address.
QByteArray meterAddressRequest(MeterProtocol protocol, MeterPreamble preamble = MeterPreamble::WakeUp);

enum class MeterFrameKind
{
    Energy,  // read reply with the total forward active energy
    Address, // reply to the address request
    Error,   // error reply (1997: C1h, 2007: D1h) with its error byte
    Other    // any other valid frame: other replies, other identifiers, requests on the line
};

struct MeterFrame
{
    QString address; // the address field, highest byte first: the nameplate digits (hex as sent if not BCD)
    quint8 control = 0;
    MeterFrameKind kind = MeterFrameKind::Other;
    std::optional<MeterProtocol> protocol; // set for every kind but Other
    std::optional<quint32> identifier;     // the data identifier of a read reply
    QByteArray data;                       // a read reply's data after its identifier, 33h taken off
    qint64 hundredthsKwh = 0;              // Energy: BCD XXXXXX.XX
    QString reportedAddress;               // Address: the 12 digits the meter gives as its own
    quint8 error = 0;                      // Error: the error byte, 33h taken off
};

// Frames of full shape that were refused, by cause, since the reader was made or reset.
struct MeterFrameFaults
{
    int checksum = 0; // the sum byte does not match
    int endByte = 0;  // no 16 where the length puts the end
    int length = 0;   // a data length above 200, or one that does not fit the reply's meaning
    int bcd = 0;      // an energy or address digit above 9

    int total() const { return checksum + endByte + length + bcd; }
    friend bool operator==(const MeterFrameFaults &, const MeterFrameFaults &) = default;
};

// Finds the valid DL/T 645 frames in the bytes read from the line, however they are cut into
// reads. FE preambles, noise and the start of a damaged frame are dropped byte by byte, so a
// valid frame that begins inside a damaged one is still found; what is kept for the next read is
// at most one incomplete frame.
class MeterFrameReader
{
public:
    static constexpr int kMaxBuffered = 512;

    QList<MeterFrame> feed(const QByteArray &bytes);
    const MeterFrameFaults &faults() const { return m_faults; }
    int buffered() const { return static_cast<int>(m_buffer.size()); }
    void reset();

private:
    QByteArray m_buffer;
    MeterFrameFaults m_faults;
};

// Modbus RTU read of two holding registers from `firstRegister` on: slave, 03, register, 00 02,
// CRC-16/MODBUS low byte first. Slaves 1 to 247 only (0 is broadcast, which no slave answers).
Result<QByteArray> modbusReadRequest(int slave, quint16 firstRegister);

enum class ModbusReplyCheck
{
    Registers,  // slave, 03, 04, two registers, CRC
    Exception,  // slave, 83, exception code, CRC
    WrongSlave, // intact, but from another slave
    Damaged,    // the shape of a reply, but the CRC does not match
    Malformed   // neither shape: wrong length, function or byte count
};

// Whether one complete frame is the reply of `slave` to modbusReadRequest.
ModbusReplyCheck checkModbusReadReply(const QByteArray &frame, int slave);

} // namespace quorvane
