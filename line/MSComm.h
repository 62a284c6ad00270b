#pragma once

#include "LineSettings.h"
#include "Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;

namespace quorvane {

// The serial line of the station: owns every QSerialPort call and turns its failures into a
// readable text. Works like the serial control the station was designed around: settings can be
// switched while the port is open without losing received bytes, reads hand out at most
// inputLen() bytes, and onComm() is raised once after each write, never for arriving bytes.
class MSComm : public QObject
{
    Q_OBJECT
public:
    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    // Port number 1 is the machine's first serial port (/dev/ttyS0 on Linux, COM1 on Windows).
    void setCommPort(int port);
    int commPort() const { return m_commPort; }
    // A device path that overrides the port number (a USB RS-485 adapter, a pseudo-terminal).
    void setDevice(const QString &device);
    // The device that opening uses: the override, else the device of commPort().
    QString device() const;
    static QString deviceForPort(int port);

    // Parses and applies the settings at once when the port is open; bytes already received stay
    // waiting. A malformed text is refused whole, with the reason, and the previous settings stay in
    // force. On a pseudo-terminal, which has no parity, the requested
    // parity is recorded and the rest applied without error.
    Status setSettings(const QString &text);
    QString settings() const { return m_settingsText; }
    LineSettings lineSettings() const { return m_settings; }

    void setInBufferSize(int bytes);
    int inBufferSize() const { return m_inBufferSize; }
    void setOutBufferSize(int bytes);
    int outBufferSize() const { return m_outBufferSize; }
    // 1: input() returns bytes. Only binary mode is supported; 0 (text) is accepted and ignored.
    void setInputMode(int mode) { m_inputMode = mode; }
    int inputMode() const { return m_inputMode; }
    void setInputLen(int bytes);
    int inputLen() const { return m_inputLen; }
    // SThreshold 1: onComm() after each completed write. 0: no event for writes.
    void setSThreshold(int bytes) { m_sThreshold = bytes; }
    int sThreshold() const { return m_sThreshold; }
    // RThreshold 0: arriving bytes raise no event (the main window's walk of the line reads on its
    // own clock). Any other value: received() when bytes arrive, for a poller that reads a reply
    // as soon as it is there.
    void setRThreshold(int bytes) { m_rThreshold = bytes; }
    int rThreshold() const { return m_rThreshold; }

    // Received bytes waiting; 0 while the port is closed.
    int inBufferCount() const;
    // Setting 0 discards the waiting received bytes; harmless while the port is closed.
    void setInBufferCount(int count);
    int outBufferCount() const;
    void setOutBufferCount(int count);

    bool portOpen() const;
    // Opens or closes the port. Opening applies the current settings; on failure the port stays
    // closed and the reason is the system's, with the device name.
    Status setPortOpen(bool open);

    // Writes all bytes in order; fails with the reason when the port is closed or the write fails.
    Status output(const QByteArray &bytes);
    // Removes and returns up to inputLen() waiting bytes; empty while the port is closed.
    QByteArray input();
    // Removes and returns every waiting byte, whatever inputLen() says.
    QByteArray inputAll();
    // Puts bytes taken out back in front of the waiting ones, as if they had never been read: a
    // reply set aside while the line was lent to another device is read where it would have been.
    void unread(const QByteArray &bytes);

    // Why the port last went away by itself; empty until it has.
    QString lossReason() const { return m_lossReason; }

signals:
    // Raised once per write, when all of that write's bytes have been handed to the line.
    void onComm();
    // Bytes arrived and wait for input(); only with an RThreshold above 0.
    void received();
    // Bytes arrived, whatever the thresholds: for a watcher of the line's quiet, which reads none.
    void arrived();
    // The port went away while open (device unplugged, far end of a pseudo-terminal hung up, read
    // error). The port is already closed when this is emitted.
    void portLost(const QString &reason);

private:
    Status applySettings(const LineSettings &settings);
    void handleBytesWritten(qint64 bytes);
    void handleError(int error);
    void pullIntoBuffer();
    void appendReceived(const QByteArray &bytes);
    void loseLine(const QString &reason);
    void discardTransfers();
    Failure refuse(const QString &text);

    QSerialPort *m_port = nullptr;
    int m_commPort = 1;
    QString m_device;
    QString m_settingsText;
    LineSettings m_settings;
    int m_inBufferSize = 1024;
    int m_outBufferSize = 1024;
    int m_inputMode = 1;
    int m_inputLen = 0;
    int m_sThreshold = 0;
    int m_rThreshold = 0;
    bool m_pseudoTerminal = false; // the open device has no parity and always 8 data bits
    bool m_lost = false;           // this opening already went away; report it only once
    QByteArray m_received;         // bytes read from the device, waiting for input()
    qint64 m_writtenOfOldest = 0;  // bytes of the oldest write in flight already handed on
    QList<qint64> m_writeSizes;    // size of each write still in flight, oldest first
    QString m_lossReason;          // why this opening went away
};

} // namespace quorvane
