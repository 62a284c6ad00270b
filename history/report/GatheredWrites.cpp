#include "GatheredWrites.h"

namespace quorvane {

namespace {
constexpr qsizetype kPdfBufferBytes = 256 * 1024;
} // namespace

GatheredWrites::GatheredWrites(QIODevice *out)
    : m_out(out)
{
    m_pending.reserve(kPdfBufferBytes);
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool GatheredWrites::flushOut()
{
    if (m_pending.isEmpty())
        return !m_failed;
    m_failed = m_failed || m_out->write(m_pending) != m_pending.size();
    m_pending.clear();
    return !m_failed;
}

qint64 GatheredWrites::writeData(const char *data, qint64 length)
{
    if (m_failed)
        return -1;
    m_pending.append(data, length);
    if (m_pending.size() >= kPdfBufferBytes && !flushOut())
        return -1;
    return length;
}

} // namespace quorvane
