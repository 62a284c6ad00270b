#include "Dlt645Meter.h"

#include "Dlt645Layout.h"

#include <QCoreApplication>

namespace quorvane {

namespace {

// The translation context of the refusals.
struct MeterTr
{
    Q_DECLARE_TR_FUNCTIONS(Dlt645Meter)
};

using dlt645::kErrorReply1997;
using dlt645::kErrorReply2007;
using dlt645::kReadReply1997;
using dlt645::kReadReply2007;
using dlt645::kReplyBit; // set in every frame a meter sends, clear in the master's (and its echo)
constexpr quint8 kNoSuchData = 0x02;

QString hexByte(quint8 byte)
{
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

QString identifierText(quint32 identifier, MeterProtocol protocol)
{
    const int digits = protocol == MeterProtocol::Dlt645_1997 ? 4 : 8;
    return QStringLiteral("%1").arg(identifier, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QByteArray Dlt645Meter::request(const MeterQuantity &quantity, MeterPreamble preamble) const
{
    Q_ASSERT(quantity.protocol == m_protocol);
    return meterReadRequest(m_protocol, m_address, quantity.identifier, preamble);
}

bool Dlt645Meter::replyComplete(QByteArrayView soFar) const
{
    if (soFar.size() >= kMaxReplyBytes)
        return true;
    MeterFrameReader reader;
    for (const MeterFrame &frame : reader.feed(soFar.toByteArray()))
        if (frame.control & kReplyBit)
            return true;
    // A damaged frame is not repaired by waiting; its reading says what is wrong with it.
    return reader.faults().total() > 0;
}

Result<double> Dlt645Meter::readFrame(const MeterQuantity &quantity, const MeterFrame &frame) const
{
    Q_ASSERT(quantity.protocol == m_protocol);
    const bool v1997 = m_protocol == MeterProtocol::Dlt645_1997;
    if (frame.address != m_address.digits())
        return fail(MeterTr::tr("答复来自另一块电表 %1，应为 %2").arg(frame.address, m_address.digits()));
    if (frame.control == (v1997 ? kErrorReply1997 : kErrorReply2007)) {
        QString reason = MeterTr::tr("电表 %1 对 %2 回复异常应答，错误字节 %3h")
                             .arg(m_address.digits(), quantity.identifierText(), hexByte(frame.error));
        // Bit 1 of the error byte, in both editions: the meter has no such identifier (1997:
        // identifier wrong, 2007: no data asked for), what a mistyped identifier gets.
        if (frame.error & kNoSuchData)
            reason += MeterTr::tr("：电表没有这一数据标识");
        return fail(reason);
    }
    if (frame.control != (v1997 ? kReadReply1997 : kReadReply2007))
        return fail(MeterTr::tr("答复的控制码 %1h 不是读数据的应答（应为 %2h）")
                        .arg(hexByte(frame.control), hexByte(v1997 ? kReadReply1997 : kReadReply2007)));
    if (frame.identifier != quantity.identifier)
        return fail(
            MeterTr::tr("答复的数据标识为 %1，应为 %2")
                .arg(identifierText(frame.identifier.value_or(0), m_protocol), quantity.identifierText()));
    const int bytes = quantity.format.bytes();
    if (!quantity.exactLength && frame.data.size() > bytes)
        return readBcdValue(quantity.format, QByteArrayView(frame.data).first(bytes));
    return readBcdValue(quantity.format, frame.data);
}

Result<double> Dlt645Meter::readReply(const MeterQuantity &quantity, const QByteArray &bytes) const
{
    MeterFrameReader reader;
    for (const MeterFrame &frame : reader.feed(bytes))
        if (frame.control & kReplyBit)
            return readFrame(quantity, frame);
    const MeterFrameFaults &faults = reader.faults();
    if (faults.length > 0)
        return fail(MeterTr::tr("答复的数据长度不符"));
    if (faults.bcd > 0)
        return fail(MeterTr::tr("答复中有大于 9 的 BCD 数字"));
    if (faults.checksum > 0)
        return fail(MeterTr::tr("答复帧已损坏：校验和不符"));
    if (faults.endByte > 0)
        return fail(MeterTr::tr("答复帧已损坏：没有结束符 16h"));
    return fail(MeterTr::tr("%1 字节中没有完整的答复帧").arg(bytes.size()));
}

} // namespace quorvane
