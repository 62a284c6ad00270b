#pragma once

// Frames of the simulated devices, written and recognised byte by byte.
//
// The simulator is a peer of the station, not a part of it: it carries its own CRC-16 and its own
// DL/T 645 checksum, so a fault in the station's frame code cannot hide behind the same fault here.
// Everything is a pure function over QByteArray; addresses are given as they travel on the line
// (A0 first), data fields as the device means them (before or after the 33h shift, as named).

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace quorvane::sim {

// DL/T 645-1997 control codes: read data (master request), its normal reply, its error reply.
inline constexpr quint8 kDltControlRead = 0x01;
inline constexpr quint8 kDltControlReadReply = 0x81;
inline constexpr quint8 kDltControlReadError = 0xC1;
// Error word bit of the error reply: the data identifier is not one the meter knows.
inline constexpr quint8 kDltErrorUnknownIdentifier = 0x02;
// Total forward active energy.
inline constexpr quint16 kDltIdentifierTotalEnergy = 0x9010;
// Read address (identifier C032h, the reply carries the six address bytes).
inline constexpr quint16 kDltIdentifierAddress = 0xC032;
// DL/T 645-2007: read data, its normal and error replies, read address and its reply.
inline constexpr quint8 kDlt2007ControlRead = 0x11;
inline constexpr quint8 kDlt2007ControlReadReply = 0x91;
inline constexpr quint8 kDlt2007ControlReadError = 0xD1;
inline constexpr quint8 kDlt2007ControlReadAddress = 0x13;
inline constexpr quint8 kDlt2007ControlReadAddressReply = 0x93;
// Total forward active energy in the 2007 edition's four-byte identifiers.
inline constexpr quint32 kDlt2007IdentifierTotalEnergy = 0x00010000;
// The largest energy a six-plus-two digit register holds: 999999.99 kWh.
inline constexpr qint64 kDltMaxHundredths = 99999999;

inline constexpr quint8 kModbusReadHoldingRegisters = 0x03;
inline constexpr quint8 kModbusIllegalFunction = 0x01;
inline constexpr quint8 kModbusIllegalDataAddress = 0x02;
inline constexpr quint8 kModbusIllegalDataValue = 0x03;
inline constexpr quint8 kTemperatureSlave = 0x03;
inline constexpr quint16 kTemperatureFirstRegister = 0x0035;
inline constexpr quint16 kTemperatureRegisterCount = 2;

// The all-nines address every DL/T 645-1997 meter answers besides its own.
QByteArray dltBroadcastAddress();

// The wildcard address of DL/T 645-2007: every meter answers it.
QByteArray dlt2007WildcardAddress();

// CRC-16 as Modbus RTU defines it (polynomial A001h reflected, initial value FFFFh).
// On the line the low byte goes first.
quint16 modbusCrc16(const QByteArray &bytes);
// The frame with its CRC appended, low byte first.
QByteArray withModbusCrc(const QByteArray &frame);
// Whether the last two bytes are the CRC of the bytes before them; frames shorter than 3 are not.
bool hasValidModbusCrc(const QByteArray &frame);

// DL/T 645 checksum: the sum of the bytes modulo 256 (from the first 68 through the last data byte).
quint8 dlt645Checksum(const QByteArray &bytes);

// Energy in hundredths of a kWh as the four BCD bytes of XXXXXX.XX kWh, low byte first, without
// the 33h shift (1234.56 kWh gives 56 34 12 00). The register rolls over as a meter's does: values
// are taken modulo 10^8, negative ones counted back from it.
QByteArray energyToBcd(qint64 hundredthsKwh);
// The reverse of energyToBcd, or nothing for a length other than 4 or a nibble above 9.
std::optional<qint64> bcdToEnergy(const QByteArray &bcdLowFirst);

// Any DL/T 645-1997 frame: preambleCount FE bytes, 68, address, 68, control, length, the data with
// 33h added to each byte, checksum, 16. Tests use it to build frames that are well formed on the
// line but carry unusual data (nibbles above 9, other identifiers).
QByteArray encodeDltFrame(const QByteArray &address6, quint8 control, const QByteArray &plainData,
                          int preambleCount = 0);

// The normal reply to a read of identifier 9010:
// 68 A0..A5 68 81 06 43 C3 E0 E1 E2 E3 CS 16, energy bytes as energyToBcd plus 33h each.
QByteArray encodeMeterReadReply(const QByteArray &address6, qint64 hundredthsKwh, int preambleCount = 0);
// The error reply: 68 A0..A5 68 C1 01 (error word + 33h) CS 16.
QByteArray encodeMeterErrorReply(const QByteArray &address6, quint8 errorWord = kDltErrorUnknownIdentifier,
                                 int preambleCount = 0);

// The 2007 edition's reply to a read of the total energy: 68 A0..A5 68 91 08 DI0..DI3 E0..E3 CS 16
// (identifier 00010000h low byte first, all data plus 33h).
QByteArray encodeMeter2007ReadReply(const QByteArray &address6, qint64 hundredthsKwh, int preambleCount = 0);
// The 2007 error reply: 68 A0..A5 68 D1 01 (error byte + 33h) CS 16.
QByteArray encodeMeter2007ErrorReply(const QByteArray &address6,
                                     quint8 errorByte = kDltErrorUnknownIdentifier, int preambleCount = 0);
// The reply to a read of the address: 1997 81h with C032h and the six address bytes, 2007 93h with
// the six address bytes alone.
QByteArray encodeMeterAddressReply(const QByteArray &address6, bool edition2007, int preambleCount = 0);

// The module's reply to a read of its two registers: 03 03 04 Hi Lo Hi2 Lo2 CRClo CRChi, the
// temperature in tenths of a degree as a signed 16-bit value in the first register.
QByteArray encodeTemperatureReply(qint16 tenthsC, quint16 secondRegister = 0);
// A read-holding-registers reply of any register values, for partial reads.
QByteArray encodeRegistersReply(quint8 slave, const QList<quint16> &registers);
// The exception reply: slave, requested function with its top bit set, exception code, CRC.
QByteArray encodeModbusException(quint8 function, quint8 code, quint8 slave = kTemperatureSlave);

// A DL/T 645-1997 frame found on the line, data already shifted back by 33h.
struct DltFrame
{
    QByteArray address;
    quint8 control = 0;
    QByteArray data;
};

// The first well-formed DL/T 645 frame in the bytes (leading FE preamble or other bytes skipped):
// both 68s, a length that fits, the checksum and the end byte 16 must hold.
std::optional<DltFrame> parseDltFrame(const QByteArray &bytes);

// Whether the bytes hold a read of identifier 9010 addressed to the broadcast address or to
// address6: FE preamble, 68, address, 68, 01, 02, 43 C3, checksum, 16.
bool isMeterReadRequest(const QByteArray &bytes, const QByteArray &address6);

// A Modbus RTU request of the fixed eight-byte shape (functions 1 to 6): slave, function, two
// 16-bit fields, valid CRC.
struct ModbusRequest
{
    quint8 slave = 0;
    quint8 function = 0;
    quint16 first = 0;
    quint16 count = 0;
};
std::optional<ModbusRequest> parseModbusRequest(const QByteArray &bytes);

// Whether the bytes are exactly the module's read: 03 03 00 35 00 02 with a valid CRC.
bool isTemperatureRequest(const QByteArray &bytes);

} // namespace quorvane::sim
