#include "OperatorTexts.h"

#include <QCoreApplication>

namespace quorvane::texts {

namespace {

// The translation context of every text here.
struct OperatorTextsTr
{
    Q_DECLARE_TR_FUNCTIONS(OperatorTexts)
};

} // namespace

QString title()
{
    return OperatorTextsTr::tr("Quorvane通讯");
}
QString openButton()
{
    return OperatorTextsTr::tr("打开串口");
}
QString closeButton()
{
    return OperatorTextsTr::tr("关闭串口");
}
QString historyPlaceholder()
{
    return OperatorTextsTr::tr("数据库");
}

QString portOpened()
{
    return OperatorTextsTr::tr("串口已打开");
}
QString portClosed()
{
    return OperatorTextsTr::tr("串口已关闭");
}
QString portOpenFailed()
{
    return OperatorTextsTr::tr("串口打开失败");
}
QString portLost()
{
    return OperatorTextsTr::tr("串口已断开");
}

QString trigger(int count)
{
    return OperatorTextsTr::tr("触发器：%1").arg(count);
}

QString bufferEmpty()
{
    return OperatorTextsTr::tr("缓冲区没有数据");
}
QString lineSilent()
{
    return OperatorTextsTr::tr("缓冲区没有数据,请检查线路是否短线!");
}

QString meterAddressesNeeded(bool garbled, bool pairedRead)
{
    const QString remedy =
        OperatorTextsTr::tr("请为每只电表设置地址：逐只接入电表，\n"
                            "用 quorvane-station --probe-meter --port 串口 读出其地址和规约，\n"
                            "写入配置文件的 [smart_meter] 和 [digital_meter]（address=、protocol=），\n"
                            "再用 --config 启动。");
    QString cause;
    if (garbled && pairedRead)
        cause = OperatorTextsTr::tr(
            "两只电表同时应答广播读数，应答帧相互干扰（校验和错误），\n电表读数无法显示。");
    else if (garbled)
        cause = OperatorTextsTr::tr(
            "两只电表同时应答广播读数，应答帧相互干扰（校验和错误），\n未设地址的电表读数无法显示。");
    else if (pairedRead)
        cause = OperatorTextsTr::tr(
            "线路上只有一只电表应答广播读数，广播读数要两只电表依次应答，\n电表读数无法显示。");
    else
        cause = OperatorTextsTr::tr(
            "线路上只有一只电表应答广播读数，它的读数只记为一只电表的，\n另一只电表没有读数。");
    return cause + '\n' + remedy;
}

QString smartTrace()
{
    return OperatorTextsTr::tr("截取智能电表有效字符");
}
QString digitalTrace()
{
    return OperatorTextsTr::tr("截取数字电表有效字符");
}
QString temperatureTrace()
{
    return OperatorTextsTr::tr("截取温度RTU有效字符:");
}
QString smartMeter()
{
    return OperatorTextsTr::tr("智能表");
}
QString digitalMeter()
{
    return OperatorTextsTr::tr("数字表");
}
QString temperature()
{
    return OperatorTextsTr::tr("温度");
}

QString deviceInUse(const QString &device)
{
    return OperatorTextsTr::tr("串口：%1").arg(device);
}
QString automaticState(bool on)
{
    return on ? OperatorTextsTr::tr("自动发送：开") : OperatorTextsTr::tr("自动发送：关");
}
QString lastReading(const QDateTime &at)
{
    return at.isValid() ? OperatorTextsTr::tr("最近读数：%1").arg(moment(at))
                        : OperatorTextsTr::tr("最近读数：无");
}
QString readingAge(const QString &age, bool stale)
{
    return stale ? OperatorTextsTr::tr("读数距今：%1（过时）").arg(age)
                 : OperatorTextsTr::tr("读数距今：%1").arg(age);
}
QString moment(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

// The serial line's reasons name the device already; a reason that does not gets it in front.
QString namingDevice(const QString &device, const QString &reason)
{
    return reason.contains(device) ? reason : OperatorTextsTr::tr("串口 %1：%2").arg(device, reason);
}

} // namespace

QString openFailure(const QString &device, const QString &reason)
{
    return namingDevice(device, reason) + OperatorTextsTr::tr("\n检查线路后可用“打开串口”重试。");
}

QString portInUse(const QString &device, qint64 pid, const QString &program)
{
    if (pid <= 0)
        return OperatorTextsTr::tr("串口 %1 已被另一个程序占用，请先关闭该程序。").arg(device);
    if (program.isEmpty())
        return OperatorTextsTr::tr("串口 %1 已被另一个程序（进程 %2）占用，请先关闭该程序。")
            .arg(device)
            .arg(pid);
    return OperatorTextsTr::tr("串口 %1 已被另一个程序（进程 %2，%3）占用，请先关闭该程序。")
        .arg(device)
        .arg(pid)
        .arg(program);
}

QString openRetrying(const QString &device, const QString &reason, int everySeconds)
{
    return OperatorTextsTr::tr("%1：%2\n每隔 %3 秒重试。")
        .arg(portOpenFailed(), namingDevice(device, reason))
        .arg(everySeconds);
}

QString lostWarning(const QString &device, const QString &reason, bool reopening)
{
    return namingDevice(device, reason) + (reopening
                                               ? OperatorTextsTr::tr("\n正在每隔几秒重新打开串口。")
                                               : OperatorTextsTr::tr("\n检查线路后可用“打开串口”重新打开。"));
}

QString restored(const QString &device)
{
    return OperatorTextsTr::tr("串口 %1 已重新打开。").arg(device);
}

QString badHexCharacter(QChar character, int position)
{
    return OperatorTextsTr::tr("发送内容的第 %1 个字符“%2”不是十六进制数字，没有发送。")
        .arg(position)
        .arg(character);
}

QString portClosedForSend()
{
    return OperatorTextsTr::tr("串口已关闭，无法发送。请先打开串口。");
}

QString portClosedForReceive()
{
    return OperatorTextsTr::tr("串口已关闭，无法接收。请先打开串口。");
}

QString sendFailed(const QString &reason)
{
    return OperatorTextsTr::tr("发送失败：%1").arg(reason);
}

QString settingsFailed(const QString &reason)
{
    return OperatorTextsTr::tr("串口设置失败：%1").arg(reason);
}

QString storeProblem(const QString &where, const QString &why)
{
    return OperatorTextsTr::tr("数据库写入失败（%1）：%2\n数据恢复写入后另行提示。").arg(where, why);
}

QString storeRecovered()
{
    return OperatorTextsTr::tr("数据库写入已恢复。");
}

QString rowsWaitIn(const QString &spool)
{
    return OperatorTextsTr::tr("等待的数据保存在缓存文件 %1 中。").arg(spool);
}

QString rowsOnlyInMemory(const QString &spool)
{
    return OperatorTextsTr::tr("缓存文件 %1 也无法写入：等待的数据只在内存中，停止或断电即丢失。").arg(spool);
}

QString droppedRows(qint64 total)
{
    return OperatorTextsTr::tr("内存中等待的数据已满一天，最早的 %1 行已丢弃").arg(total);
}

QString backupFailed(const QString &copy, const QString &why)
{
    return OperatorTextsTr::tr("数据库备份 %1 失败：%2").arg(copy, why);
}

QString backupMade(const QString &copy)
{
    return OperatorTextsTr::tr("数据库已备份到 %1").arg(copy);
}

QString memoryOnly(const QString &spool, const QString &why)
{
    return OperatorTextsTr::tr("缓存文件 %1 无法写入（%2），等待的数据只在内存中，停止或断电即丢失")
        .arg(spool, why);
}

QString rowsLeftAtStop(qint64 pending, qint64 spooled, const QString &spool)
{
    return OperatorTextsTr::tr(
               "停止前有 %1 行未能写入数据库，其中 %2 行保存在缓存文件 %3 中，下次启动时写入。")
        .arg(pending)
        .arg(spooled)
        .arg(spool);
}

QString outputClosed()
{
    return OperatorTextsTr::tr("标准输出已关闭：不再打印读数，记录照常进行。");
}

QString alarmWord()
{
    return OperatorTextsTr::tr("报警");
}

QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

} // namespace quorvane::texts
