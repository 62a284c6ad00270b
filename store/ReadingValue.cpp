#include "ReadingValue.h"

#include <cmath>

namespace quorvane {

std::optional<double> readingValue(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    const bool negative = i < text.size() && text[i] == QLatin1Char('-');
    if (negative || (i < text.size() && text[i] == QLatin1Char('+')))
        ++i;
    qint64 mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false, plain = i < text.size();
    for (; i < text.size() && plain; ++i) {
        const QChar ch = text[i];
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9') && digits < 15) {
            mantissa = mantissa * 10 + (ch.unicode() - '0');
            ++digits;
            decimals += point;
        } else if (ch == QLatin1Char('.') && !point) {
            point = true;
        } else {
            plain = false;
        }
    }
    if (plain && digits > 0) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // Both are exact, so the quotient is the double nearest the decimal text.
        const double v = double(mantissa) / kPowers[decimals];
        return negative ? -v : v;
    }
    // Any other form the general conversion may still read (an exponent, say).
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace quorvane
