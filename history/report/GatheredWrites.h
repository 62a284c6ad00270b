#pragma once

#include <QByteArray>
#include <QIODevice>

namespace quorvane {

// Gathers the PDF engine's many small writes (a few dozen a page) into large ones on the output,
// which takes each write as a system call of its own.
class GatheredWrites : public QIODevice
{
public:
    explicit GatheredWrites(QIODevice *out);
    bool isSequential() const override { return true; }
    // Hands on what is gathered; false when the output refused it (it keeps the failure).
    bool flushOut();

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    QIODevice *m_out;
    QByteArray m_pending;
    bool m_failed = false;
};

} // namespace quorvane
