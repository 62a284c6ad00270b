#include "HexConvert.h"

namespace quorvane {

namespace {

// Value of one hex digit in either letter case, or -1 for anything else.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// A character that is not a hex digit weighs like 0, as the send button's conversion does.
int lenientDigitValue(QChar c)
{
    const int value = hexDigitValue(c);
    return value < 0 ? 0 : value;
}

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Whether a byte below 10h is written with its leading 0: the XML converter pads every byte, the
// decoder's trace of received bytes does not.
enum class HighDigit
{
    Always,
    WhenNotZero,
};

QString upperHexOf(const QByteArray &bytes, HighDigit high)
{
    QString text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (high == HighDigit::Always || value >= 0x10)
            text.append(QLatin1Char(kUpperDigits[value >> 4]));
        text.append(QLatin1Char(kUpperDigits[value & 0x0F]));
    }
    return text;
}

} // namespace

QByteArray HexTextToBytes(const QString &text)
{
    const qsizetype length = text.size();
    QByteArray bytes;
    bytes.reserve((length + 1) / 2);
    qsizetype i = 0;
    for (; i + 1 < length; i += 2)
        bytes.append(char(lenientDigitValue(text[i]) * 16 + lenientDigitValue(text[i + 1])));
    if (i < length) // odd length: the lone last character stands for a byte of its own
        bytes.append(char(lenientDigitValue(text[i])));
    return bytes;
}

QByteArray BinHexToBytes(const QString &text)
{
    if (text.size() % 2 != 0)
        return {};
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

QString BytesToBinHex(const QByteArray &bytes)
{
    return upperHexOf(bytes, HighDigit::Always);
}

QString BytesToUnpaddedHex(const QByteArray &bytes)
{
    return upperHexOf(bytes, HighDigit::WhenNotZero);
}

qint32 HexToLong(const QString &text)
{
    // Unsigned arithmetic wraps modulo 2^32, so digits beyond the eighth from the right weigh
    // 16^k mod 2^32 = 0 and the sum is the value modulo 2^32; C++20 defines the conversion of that
    // to a signed 32-bit value as the two's complement wrap.
    quint32 sum = 0;
    quint32 weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0 && weight != 0; --i) {
        sum += quint32(lenientDigitValue(text[i])) * weight;
        weight *= 16;
    }
    return static_cast<qint32>(sum);
}

OperatorHex parseOperatorHex(const QString &text)
{
    OperatorHex result;
    QString digits;
    digits.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace())
            continue;
        if (hexDigitValue(c) < 0) {
            result.badCharacter = c;
            result.badPosition = int(i + 1);
            return result;
        }
        digits.append(c);
    }
    result.bytes = HexTextToBytes(digits);
    result.ok = true;
    return result;
}

} // namespace quorvane
