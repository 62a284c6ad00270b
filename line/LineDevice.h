#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// A point's value read from one reply, before it has its time.
struct PointValue
{
    QString point; // "DEVICE.QUANTITY"
    double value = 0;
};

// What the bytes received so far after a request make of it.
struct ReplyRead
{
    enum class State
    {
        Incomplete, // wait for more bytes, up to the device's timeout
        Complete,   // the reply is whole: its values (none for a reply that carries no value)
        Refused     // the device answered, but not with the values: an error reply, a wrong address
    };
    State state = State::Incomplete;
    QList<PointValue> values;
    QString reason; // why it was refused
};

// One device of a line as its poller drives it: the requests of one poll, in order, and the
// reading of each reply. A protocol is a small value type behind this face (a DL/T 645 meter, a
// Modbus RTU slave); the poller knows nothing of frames.
class LineDevice
{
public:
    virtual ~LineDevice() = default;

    virtual QString name() const = 0;
    // The line settings the device is asked in ("1200,e,8,1").
    virtual QString lineSettings() const = 0;
    // The period it is asked at; none: as often as the line allows, in turn with the others.
    virtual std::optional<qint64> everyMs() const = 0;
    // How long after its request a reply must be complete.
    virtual int timeoutMs() const = 0;
    virtual QList<QByteArray> requests() const = 0;
    // The bytes received since request `request` was sent, the adapter's echo already dropped.
    virtual ReplyRead readReply(int request, QByteArrayView bytes) const = 0;
};

} // namespace quorvane
