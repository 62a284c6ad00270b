#pragma once

// The layout of a DL/T 645 frame, both editions alike: 68, six address bytes (lowest first), 68,
// control code, data length L, L data bytes (each sent plus 33h), checksum over everything from
// the first 68 through the last data byte, 16. Any number of FE wake-up bytes may precede it; they
// are no part of the frame. The reply decoder and the meter frames read and write this one layout.

#include <QtGlobal>

namespace quorvane::dlt645 {

inline constexpr quint8 kFrameStart = 0x68;
inline constexpr quint8 kFrameEnd = 0x16;
inline constexpr int kAddressBytes = 6;
inline constexpr quint8 kDataOffset = 0x33;
inline constexpr int kHeader = 10;   // 68, address, 68, control, length
inline constexpr int kTrailer = 2;   // checksum, 16
inline constexpr int kMaxData = 200; // a meter sends at most 200 data bytes
inline constexpr int kLongestFrame = kHeader + kMaxData + kTrailer;

// Control codes, master to meter and the meter's replies (bit 7 set; bit 6 set for an error).
inline constexpr quint8 kReplyBit = 0x80;
inline constexpr quint8 kRead1997 = 0x01;
inline constexpr quint8 kReadReply1997 = 0x81;
inline constexpr quint8 kErrorReply1997 = 0xC1;
inline constexpr quint8 kRead2007 = 0x11;
inline constexpr quint8 kReadReply2007 = 0x91;
inline constexpr quint8 kErrorReply2007 = 0xD1;
inline constexpr quint8 kReadAddress2007 = 0x13;
inline constexpr quint8 kReadAddressReply2007 = 0x93;

} // namespace quorvane::dlt645
