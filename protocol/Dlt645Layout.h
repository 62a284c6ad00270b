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

} // namespace quorvane::dlt645
