/*
 * Encodes text as UTF-8 and reports whether both the write and the flush succeeded.
 */
#include "ConsoleLine.h"

#include <QByteArray>

namespace quorvane {

bool writeLine(FILE *stream, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
                         static_cast<size_t>(bytes.size());
    // The flush comes first in the condition so it runs even after a short write.
    return std::fflush(stream) == 0 && written;
}

} // namespace quorvane
