#pragma once

#include "ModbusPoint.h"

#include <QList>

// How the points of one Modbus RTU device are read: as few requests as make sense, each one
// function 03 or 04 over a run of registers of one kind, knowing which points its reply feeds.

namespace quorvane {

// Functions 03 and 04 read 1 to 125 registers: 250 data bytes, so that a reply stays within the
// 256 bytes of an RTU frame.
inline constexpr int kModbusMaxReadRegisters = 125;

// The most registers nobody asked for that one request reads between two points rather than
// splitting in two. At 9600 baud a request of its own costs its 8 bytes, the 5 framing bytes of
// its reply and two silences of 3.5 characters, some 20 characters, before the device's own
// turnaround; a bridged register costs 2. But a device whose map has a hole there may refuse the
// whole read (exception 02, illegal data address), so the bridge stays short: 8 registers, 16
// bytes, still less than a request of its own.
inline constexpr int kModbusBridgedGap = 8;

struct ModbusRead
{
    ModbusRegisterKind kind = ModbusRegisterKind::Holding;
    quint16 firstRegister = 0;
    int count = 0;     // 1 to kModbusMaxReadRegisters
    QList<int> points; // indices into the device's points, by register (then as listed)

    quint8 function() const { return kind == ModbusRegisterKind::Holding ? 0x03 : 0x04; }

    friend bool operator==(const ModbusRead &, const ModbusRead &) = default;
};

// Points of one kind whose registers lie at most `bridgedGap` registers apart are read by one
// request, as long as it reads no more than kModbusMaxReadRegisters. Holding registers first,
// then input registers, each by register. Points may share registers (a uint32 and a uint16 of
// its low word); every point is in exactly one read.
QList<ModbusRead> planModbusReads(const QList<ModbusPoint> &points, int bridgedGap = kModbusBridgedGap);

} // namespace quorvane
