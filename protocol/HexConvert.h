#pragma once

#include <QByteArray>
#include <QString>

// Conversions between hex text and bytes.

namespace quorvane {

// The send button's conversion: pairs of characters from the left, each read as a hexadecimal
// number in either letter case; when the length is odd the lone last character is a byte of its
// own ("ABC" gives AB 0C). Characters that are not hex digits weigh like 0 (callers validate first).
QByteArray HexTextToBytes(const QString &text);

// Strict "bin.hex" decoding: an even number of hex digits, two per byte, more significant first.
// A text of odd length or with any other character gives no bytes at all.
QByteArray BinHexToBytes(const QString &text);

// "bin.hex" encoding: exactly two upper-case hex digits per byte, no separators (05 A0 -> "05A0").
QString BytesToBinHex(const QByteArray &bytes);

// The decoder's trace rendering: each byte in upper-case hex without leading zero, one or two
// characters (00 -> "0", 05 -> "5", FE -> "FE"), joined without separators.
QString BytesToUnpaddedHex(const QByteArray &bytes);

// Reads a text as one hexadecimal number, right to left; a character that is not a hex digit adds
// nothing but still takes its place. Exact for values up to 7FFFFFFF; larger values wrap as a
// 32-bit signed integer. An empty text gives 0.
qint32 HexToLong(const QString &text);

// What the operator typed into the request box, checked before it is sent.
struct OperatorHex
{
    QByteArray bytes; // the bytes to send, valid when ok
    bool ok = false;
    QChar badCharacter;  // the first character that is neither a hex digit nor white space
    int badPosition = 0; // its position in the text, counted from 1
};

// White space is ignored ("FE FE 68 ..." is accepted); any other non-hex character is refused.
// The remaining digits are converted with HexTextToBytes, so an odd count keeps its lone last digit.
OperatorHex parseOperatorHex(const QString &text);

} // namespace quorvane
