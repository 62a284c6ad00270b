// The alarms of the configuration file: real INI texts read as the station reads them, each
// refusal naming the file, section and key with its reason, and the alarms in force printed.
#include "AlarmConfig.h"
#include "AlarmMonitor.h"
#include "StationConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

const QByteArray kSite = "[station]\nname=boiler-house\n\n[line.east]\nport=/dev/ttyUSB1\n\n"
                         "[modbus.T1]\nline=east\nslave=5\npoint.temperature=holding 53 int16 0.1 °C\n\n";

} // namespace

// Each test hands a text in memory to the parser, and site.ini is only the name it is given for
// its messages. The one file on disk is the small program that initTestCase writes for on_alarm=,
// whose path the tests share through m_program.
class AlarmConfigTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. A failed check here skips them all, so
    // m_program is a real file wherever it is used.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_program = m_dir.filePath(u"notify"_s);
        QFile file(m_program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // A newly written file carries no execute permission, so the owner's read and execute bits
        // are set once the content is closed.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }

    // One text holds a point alarm with an upper limit, one with a lower limit, a silent device
    // and a built-in alarm with its own limit. The parsed rules are checked first, then the same
    // configuration printed back as lines.
    void shouldReadEachKindOfAlarm()
    {
        // The cold alarm watches temperature_module.temperature, which no section of this text
        // declares, so the parser must know that point by itself. The durations are written in
        // three ways on purpose: 30s, 5m and 2min.
        const QByteArray text =
            kSite +
            "[alarm.hot]\npoint=T1.temperature\nabove=80\nclear=75\nfor=30s\non_alarm=" + m_program.toUtf8() +
            "\n\n[alarm.cold]\npoint=temperature_module.temperature\nbelow=-5.5\nfor=5m\n\n"
            "[alarm.t1_silent]\ndevice=T1\nsilent_for=2min\n\n"
            "[alarm.spool_backlog]\nabove=600\n";
        const Result<StationConfig> config = parseStationConfig(u"site.ini"_s, text);
        QVERIFY2(config, qPrintable(config.error()));
        QStringList names;
        for (const AlarmRule &rule : config->alarms)
            names << rule.name;
        // The alarms written under new names come first, in file order, then the built-in ones,
        // with one port_lost for the line east. spool_backlog keeps its place at the end although
        // the text has a section for it. The indexes below rest on this order, and a mismatch ends
        // the test here, before a short list could be read past its end.
        QCOMPARE(names, (QStringList{u"hot"_s, u"cold"_s, u"t1_silent"_s, u"port_lost"_s, u"port_lost.east"_s,
                                     u"store_failing"_s, u"spool_backlog"_s}));
        const AlarmRule &hot = config->alarms[0];
        QCOMPARE(hot.kind, AlarmRule::Kind::Point);
        QCOMPARE(hot.point, u"T1.temperature"_s);
        // The unit is not written in the alarm's section: it comes from the point's own line in
        // kSite.
        QCOMPARE(hot.unit, u"°C"_s);
        QCOMPARE(hot.above, std::optional<double>(80));
        // An absent limit is an empty optional, not 0, because 0 would be a limit like any other
        // number.
        QCOMPARE(hot.below, std::optional<double>());
        QCOMPARE(hot.clear, std::optional<double>(75));
        QCOMPARE(hot.forMs, qint64(30000));
        QCOMPARE(hot.onAlarm, m_program);
        QCOMPARE(config->alarms[1].below, std::optional<double>(-5.5));
        // 5m is 5 × 60 × 1000 = 300000 ms, so a lone m means minutes and not milliseconds.
        QCOMPARE(config->alarms[1].forMs, qint64(300000));
        QCOMPARE(config->alarms[2].kind, AlarmRule::Kind::SilentDevice);
        QCOMPARE(config->alarms[2].device, u"T1"_s);
        QCOMPARE(config->alarms[2].silentForMs, qint64(120000));
        QCOMPARE(config->alarms[4].kind, AlarmRule::Kind::PortLost);
        // For a lost port the device field holds the name of the line, taken from [line.east].
        QCOMPARE(config->alarms[4].device, u"east"_s);
        // The 600 lands on the built-in rule itself; the list of names above shows that no second
        // spool_backlog is added.
        QCOMPARE(config->alarms[6].above, std::optional<double>(600));

        // Each key is printed with where its value came from: the file's name, or default for a
        // key left out. Values come out in one spelling, so the 5m of the cold alarm is expected
        // as 5min. The lines are looked up one by one, so further lines and their order are left
        // open.
        const QStringList lines = configLines(*config);
        for (const QString &line :
             {u"alarm.hot/point=T1.temperature # site.ini"_s, u"alarm.hot/above=80 # site.ini"_s,
              u"alarm.hot/below= # default"_s, u"alarm.hot/clear=75 # site.ini"_s,
              u"alarm.hot/for=30s # site.ini"_s, u"alarm.hot/on_alarm=%1 # site.ini"_s.arg(m_program),
              u"alarm.cold/for=5min # site.ini"_s, u"alarm.t1_silent/device=T1 # site.ini"_s,
              u"alarm.t1_silent/silent_for=2min # site.ini"_s, u"alarm.port_lost.east/on_alarm= # default"_s,
              u"alarm.spool_backlog/above=600 # site.ini"_s, u"alarm.store_failing/on_alarm= # default"_s})
            QVERIFY2(lines.contains(line), qPrintable(line + u" not in\n"_s + lines.join('\n')));
    }

    // Each row is one alarm section to put after kSite and a part of the message it must give.
    // Apart from the fault it is named for, a row is kept valid, so that another refusal does not
    // come first.
    void shouldRefuseABadAlarmNamingSectionKeyAndReason_data()
    {
        QTest::addColumn<QByteArray>("alarm");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("neither point nor device")
            << QByteArray("[alarm.a]\nabove=1\n")
            << u"[alarm.a] point: neither point= nor device= is given"_s;
        QTest::newRow("both point and device")
            << QByteArray("[alarm.a]\npoint=T1.temperature\ndevice=T1\nabove=1\n")
            << u"[alarm.a] device: beside point="_s;
        QTest::newRow("a point the station has not") << QByteArray("[alarm.a]\npoint=T1.pressure\nabove=1\n")
                                                     << u"[alarm.a] point: T1.pressure is not a point"_s;
        QTest::newRow("a device the station has not")
            << QByteArray("[alarm.a]\ndevice=M99\nsilent_for=1min\n")
            << u"[alarm.a] device: M99 is not a device"_s;
        QTest::newRow("a point alarm without a limit")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nfor=5s\n")
            << u"[alarm.a] above: neither above= nor below="_s;
        QTest::newRow("a limit that is no number")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nabove=hot\n")
            << u"[alarm.a] above: \"hot\" is not a number"_s;
        // Equal limits are the edge case: below has to be strictly under above, so 10 beside 10 is
        // refused.
        QTest::newRow("below not under above")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nabove=10\nbelow=10\n")
            << u"[alarm.a] below: 10 is not below above=10"_s;
        // A clear value has to lie on the normal side of its limit. With above=80 the 75 of the
        // hot alarm is accepted and 85 is not; the next row is the mirror case for a lower limit.
        QTest::newRow("clear above an upper limit")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nabove=80\nclear=85\n")
            << u"[alarm.a] clear: 85 is above above=80"_s;
        QTest::newRow("clear below a lower limit")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nbelow=5\nclear=4\n")
            << u"[alarm.a] clear: 4 is below below=5"_s;
        // The 50 lies between both limits and would suit either one, yet a clear value is taken
        // beside a single limit only.
        QTest::newRow("clear beside two limits")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nabove=80\nbelow=5\nclear=50\n")
            << u"[alarm.a] clear: goes with one limit only"_s;
        QTest::newRow("a bad duration") << QByteArray("[alarm.a]\npoint=T1.temperature\nabove=1\nfor=soon\n")
                                        << u"[alarm.a] for: \"soon\" is not a duration"_s;
        // 200 hours are more than the 168 of a week, the longest duration, which the duration test
        // below still accepts.
        QTest::newRow("a duration past a week")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nabove=1\nfor=200h\n")
            << u"[alarm.a] for: \"200h\" is longer than a week"_s;
        QTest::newRow("silent_for on a point")
            << QByteArray("[alarm.a]\npoint=T1.temperature\nabove=1\nsilent_for=1min\n")
            << u"[alarm.a] silent_for: goes with device="_s;
        QTest::newRow("a limit on a device") << QByteArray("[alarm.a]\ndevice=T1\nsilent_for=1min\nabove=1\n")
                                             << u"[alarm.a] above: goes with point="_s;
        QTest::newRow("a device without silent_for")
            << QByteArray("[alarm.a]\ndevice=T1\n") << u"[alarm.a] silent_for: is missing or 0"_s;
        QTest::newRow("a program that is missing")
            << QByteArray("[alarm.a]\ndevice=T1\nsilent_for=1min\non_alarm=/nonexistent/notify\n")
            << u"[alarm.a] on_alarm: /nonexistent/notify does not exist"_s;
        QTest::newRow("a program by a relative path")
            << QByteArray("[alarm.a]\ndevice=T1\nsilent_for=1min\non_alarm=notify\n")
            << u"[alarm.a] on_alarm: notify is not an absolute path"_s;
        // /tmp is absolute and exists, so it gets past the reasons of the two rows before and is
        // refused for being a folder.
        QTest::newRow("a program that is a folder")
            << QByteArray("[alarm.a]\ndevice=T1\nsilent_for=1min\non_alarm=/tmp\n")
            << u"[alarm.a] on_alarm: /tmp is not a file"_s;
        QTest::newRow("a key of a built-in alarm it does not take")
            << QByteArray("[alarm.store_failing]\nabove=3\n")
            << u"[alarm.store_failing] above: store_failing is a built-in"_s;
        QTest::newRow("a backlog of no rows") << QByteArray("[alarm.spool_backlog]\nabove=0\n")
                                              << u"[alarm.spool_backlog] above: must be at least 1 row"_s;
        QTest::newRow("a name that is not plain") << QByteArray("[alarm.a b]\ndevice=T1\nsilent_for=1min\n")
                                                  << u"[alarm.a b]: \"a b\" on line 12 is not a name"_s;
        // Only the key's name is looked for here, so the wording of the reason stays free.
        QTest::newRow("an unknown key")
            << QByteArray("[alarm.a]\ndevice=T1\nsilent_for=1min\nafter=5s\n") << u"after"_s;
    }

    void shouldRefuseABadAlarmNamingSectionKeyAndReason()
    {
        QFETCH(QByteArray, alarm);
        QFETCH(QString, refusal);
        const Result<StationConfig> config = parseStationConfig(u"site.ini"_s, kSite + alarm);
        // A text that parses after all ends the test here, before error() is asked of a result
        // that holds none.
        QVERIFY(!config);
        QVERIFY2(config.error().startsWith(u"site.ini"_s), qPrintable(config.error()));
        QVERIFY2(config.error().contains(refusal), qPrintable(config.error()));
    }

    // A bare number counts as seconds, m and min both mean minutes, and 168h gives 168 × 3600000 =
    // 604800000 ms, the upper bound itself.
    void shouldReadDurationsAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("none") << u"0"_s << qint64(0);
        QTest::newRow("bare seconds") << u"45"_s << qint64(45000);
        QTest::newRow("milliseconds") << u"500ms"_s << qint64(500);
        QTest::newRow("seconds") << u"30s"_s << qint64(30000);
        QTest::newRow("minutes as m") << u"5m"_s << qint64(300000);
        QTest::newRow("minutes as min") << u"5min"_s << qint64(300000);
        QTest::newRow("hours") << u"2h"_s << qint64(7200000);
        QTest::newRow("a week") << u"168h"_s << qint64(604800000);
    }

    void shouldReadDurationsAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const Result<qint64> read = parseAlarmDuration(text);
        // The result is dereferenced only once it is known to hold a value; otherwise the parser's
        // own reason is shown.
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE(*read, ms);
    }

private:
    // The folder and the program in it are removed when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_program;
};

QTEST_GUILESS_MAIN(AlarmConfigTest)
#include "tst_alarm_config.moc"
