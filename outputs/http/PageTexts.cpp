#include "PageTexts.h"

#include "Translations.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

struct PageText
{
    const char *key;
    const char *text;
};

// The page's captions and the script's, in Chinese as the windows are written; "%1" and "%2" are
// filled in by the script.
constexpr PageText kPageTexts[] = {
    {"title", QT_TRANSLATE_NOOP("StatusPage", "Quorvane Station 运行状态")},
    {"connecting", QT_TRANSLATE_NOOP("StatusPage", "连接中…")},
    {"updated", QT_TRANSLATE_NOOP("StatusPage", "已更新 %1")},
    {"unreachable", QT_TRANSLATE_NOOP("StatusPage", "无法连接站点")},
    {"smart", QT_TRANSLATE_NOOP("StatusPage", "智能电表")},
    {"digital", QT_TRANSLATE_NOOP("StatusPage", "数字电表")},
    {"temperature", QT_TRANSLATE_NOOP("StatusPage", "温度")},
    {"module", QT_TRANSLATE_NOOP("StatusPage", "温度模块")},
    {"readAt", QT_TRANSLATE_NOOP("StatusPage", "读数时间 %1")},
    {"noReading", QT_TRANSLATE_NOOP("StatusPage", "尚无读数")},
    {"todayChart", QT_TRANSLATE_NOOP("StatusPage", "今日曲线")},
    {"series", QT_TRANSLATE_NOOP("StatusPage", "曲线")},
    {"chartFailed", QT_TRANSLATE_NOOP("StatusPage", "曲线无法读取：%1")},
    {"chartRows", QT_TRANSLATE_NOOP("StatusPage", "%1 行，每点 %2 分钟")},
    {"noRowsToday", QT_TRANSLATE_NOOP("StatusPage", "今日尚无记录")},
    {"diagnostics", QT_TRANSLATE_NOOP("StatusPage", "通讯诊断")},
    {"device", QT_TRANSLATE_NOOP("StatusPage", "设备")},
    {"requests", QT_TRANSLATE_NOOP("StatusPage", "请求")},
    {"ok", QT_TRANSLATE_NOOP("StatusPage", "正常")},
    {"badFrames", QT_TRANSLATE_NOOP("StatusPage", "坏帧")},
    {"errors", QT_TRANSLATE_NOOP("StatusPage", "错误")},
    {"missing", QT_TRANSLATE_NOOP("StatusPage", "无应答")},
    {"lastGood", QT_TRANSLATE_NOOP("StatusPage", "最后正常")},
    {"storeAndPort", QT_TRANSLATE_NOOP("StatusPage", "存储与串口")},
    {"storeWhere", QT_TRANSLATE_NOOP("StatusPage", "存储位置")},
    {"storeState", QT_TRANSLATE_NOOP("StatusPage", "存储状态")},
    {"storeFailing", QT_TRANSLATE_NOOP("StatusPage", "写入失败")},
    {"rowsWaiting", QT_TRANSLATE_NOOP("StatusPage", "待写入行数")},
    {"rowsWritten", QT_TRANSLATE_NOOP("StatusPage", "已写入行数")},
    {"storeFile", QT_TRANSLATE_NOOP("StatusPage", "文件 %1")},
    {"storeServer", QT_TRANSLATE_NOOP("StatusPage", "服务器 %1")},
    {"port", QT_TRANSLATE_NOOP("StatusPage", "串口")},
    {"portOpen", QT_TRANSLATE_NOOP("StatusPage", "%1（已打开）")},
    {"portClosed", QT_TRANSLATE_NOOP("StatusPage", "%1（未打开）")},
    {"automatic", QT_TRANSLATE_NOOP("StatusPage", "自动模式")},
    {"yes", QT_TRANSLATE_NOOP("StatusPage", "是")},
    {"no", QT_TRANSLATE_NOOP("StatusPage", "否")},
    {"points", QT_TRANSLATE_NOOP("StatusPage", "全部测点")},
    {"filter", QT_TRANSLATE_NOOP("StatusPage", "筛选设备或测点")},
    {"shown", QT_TRANSLATE_NOOP("StatusPage", "显示 %1 / %2 个测点")},
    {"noPoints", QT_TRANSLATE_NOOP("StatusPage", "没有配置测点")},
    {"point", QT_TRANSLATE_NOOP("StatusPage", "测点")},
    {"value", QT_TRANSLATE_NOOP("StatusPage", "数值")},
    {"unit", QT_TRANSLATE_NOOP("StatusPage", "单位")},
    {"at", QT_TRANSLATE_NOOP("StatusPage", "读数时间")},
    {"age", QT_TRANSLATE_NOOP("StatusPage", "距今")},
    {"line", QT_TRANSLATE_NOOP("StatusPage", "线路 %1")},
    {"address", QT_TRANSLATE_NOOP("StatusPage", "地址 %1")},
    {"broadcast", QT_TRANSLATE_NOOP("StatusPage", "广播地址")},
    {"slave", QT_TRANSLATE_NOOP("StatusPage", "从站 %1")},
    {"stale", QT_TRANSLATE_NOOP("StatusPage", "过时")},
    {"seconds", QT_TRANSLATE_NOOP("StatusPage", "%1 秒")},
    {"minutes", QT_TRANSLATE_NOOP("StatusPage", "%1 分钟")},
    {"hours", QT_TRANSLATE_NOOP("StatusPage", "%1 小时")},
    {"days", QT_TRANSLATE_NOOP("StatusPage", "%1 天")},
    {"pointChart", QT_TRANSLATE_NOOP("StatusPage", "测点今日曲线")},
    {"choosePoint", QT_TRANSLATE_NOOP("StatusPage", "在上表中点选一个测点")},
    {"readings", QT_TRANSLATE_NOOP("StatusPage", "%1 个读数")},
    {"perMinute", QT_TRANSLATE_NOOP("StatusPage", "每分钟的最小、最大与最后读数")},
    {"perHour", QT_TRANSLATE_NOOP("StatusPage", "每小时的最小、最大与最后读数")},
    {"noReadingsToday", QT_TRANSLATE_NOOP("StatusPage", "今日尚无读数")},
    {"energy", QT_TRANSLATE_NOOP("StatusPage", "今日与本月用电")},
    {"meter", QT_TRANSLATE_NOOP("StatusPage", "电表")},
    {"todayKwh", QT_TRANSLATE_NOOP("StatusPage", "今日 (kWh)")},
    {"todayCost", QT_TRANSLATE_NOOP("StatusPage", "今日电费")},
    {"todayState", QT_TRANSLATE_NOOP("StatusPage", "今日状态")},
    {"monthKwh", QT_TRANSLATE_NOOP("StatusPage", "本月 (kWh)")},
    {"monthCost", QT_TRANSLATE_NOOP("StatusPage", "本月电费")},
    {"monthState", QT_TRANSLATE_NOOP("StatusPage", "本月状态")},
    {"stateComplete", QT_TRANSLATE_NOOP("StatusPage", "完整")},
    {"stateEstimated", QT_TRANSLATE_NOOP("StatusPage", "估算")},
    {"stateGlitch", QT_TRANSLATE_NOOP("StatusPage", "异常")},
    {"stateMissing", QT_TRANSLATE_NOOP("StatusPage", "缺失")},
    {"energyUntil", QT_TRANSLATE_NOOP("StatusPage", "计至 %1")},
    {"energyComputed", QT_TRANSLATE_NOOP("StatusPage", "计算于 %1")},
    {"energyPending", QT_TRANSLATE_NOOP("StatusPage", "用电量计算中…")},
    {"energyFailed", QT_TRANSLATE_NOOP("StatusPage", "用电量无法读取：%1")},
    {"alarms", QT_TRANSLATE_NOOP("StatusPage", "报警")},
    {"noAlarms", QT_TRANSLATE_NOOP("StatusPage", "没有活动的报警")},
    {"activeAlarms", QT_TRANSLATE_NOOP("StatusPage", "%1 个活动报警")},
    {"alarmName", QT_TRANSLATE_NOOP("StatusPage", "报警名称")},
    {"since", QT_TRANSLATE_NOOP("StatusPage", "发生时间")},
    {"alarmText", QT_TRANSLATE_NOOP("StatusPage", "说明")},
    {"acknowledged", QT_TRANSLATE_NOOP("StatusPage", "已确认")},
};

// The store tells where its rows go as its kind and its place ("文件 /var/lib/…/text.db"): the kind
// is the store's own word, which the page shows in its language by these captions.
struct StoreKind
{
    const char16_t *kind;
    const char *caption;
};
constexpr StoreKind kStoreKinds[] = {{u"文件", "storeFile"}, {u"服务器", "storeServer"}};

QString caption(const PageText &text)
{
    return QCoreApplication::translate("StatusPage", text.text);
}

QString languageTag()
{
    return interfaceLanguage() == Language::English ? u"en"_s : u"zh-CN"_s;
}

} // namespace

QByteArray pageInLanguage(const QByteArray &page)
{
    static const QRegularExpression placeholder(u"\\{\\{([A-Za-z]+)\\}\\}"_s);
    const QString html = QString::fromUtf8(page);
    QString filled;
    filled.reserve(html.size() + html.size() / 2);
    qsizetype done = 0;
    for (auto it = placeholder.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        filled += QStringView(html).mid(done, match.capturedStart() - done);
        done = match.capturedEnd();
        const QString key = match.captured(1);
        if (key == u"lang"_s) {
            filled += languageTag();
            continue;
        }
        const auto *known =
            std::find_if(std::begin(kPageTexts), std::end(kPageTexts),
                         [&](const PageText &text) { return key == QLatin1String(text.key); });
        filled += known != std::end(kPageTexts) ? caption(*known).toHtmlEscaped() : match.captured(0);
    }
    filled += QStringView(html).mid(done);
    return filled.toUtf8();
}

QJsonObject pageTextsJson()
{
    QJsonObject texts;
    for (const PageText &text : kPageTexts)
        texts.insert(QLatin1String(text.key), caption(text));
    QJsonObject kinds;
    for (const StoreKind &kind : kStoreKinds)
        kinds.insert(QString::fromUtf16(kind.kind), QLatin1String(kind.caption));
    return QJsonObject{{u"language"_s, languageTag()}, {u"texts"_s, texts}, {u"storeKinds"_s, kinds}};
}

} // namespace quorvane
