// The alarms of a real station on the simulated bus: a temperature alarm with a low limit fires
// once, is told on standard error and by /api/alarms and the status page, lands in table
// alarm_event, and a restart with it active neither clears nor fires it again.
#include "HttpStationRun.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace quorvane::test;

namespace {

// The simulated module reads some 20-odd °C: below 100 the alarm is active from the first reading,
// and with clear=101 it never clears.
const QByteArray kAlarms = "[alarm.cold]\npoint=temperature_module.temperature\nbelow=100\nclear=101\n\n"
                           "[alarm.hot]\npoint=temperature_module.temperature\nabove=1000\n";

QStringList eventsIn(const QString &db)
{
    QStringList events;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"alarm-events"_s);
        connection.setDatabaseName(db);
        connection.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (connection.open()) {
            QSqlQuery query(connection);
            query.exec(u"SELECT alarm, state, at, value FROM alarm_event ORDER BY at"_s);
            while (query.next())
                events << u"%1 %2 %3 %4"_s.arg(query.value(0).toString(), query.value(1).toString(),
                                               query.value(2).toString(), query.value(3).toString());
        }
    }
    QSqlDatabase::removeDatabase(u"alarm-events"_s);
    return events;
}

} // namespace

class AlarmsStation : public QObject
{
    Q_OBJECT

private slots:
    void shouldTellAnAlarmOnceAndKeepItActiveAcrossARestart()
    {
        StationRun station;
        const QString config = station.folder(u"site.ini"_s);
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kAlarms);
        file.close();
        QVERIFY(station.start({u"--simulate"_s, u"--config"_s, config}));

        // One line on standard error: time, the word, the name, the state, the value, the text.
        static const QRegularExpression line(
            u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 报警 cold active ([0-9.]+) "
            "temperature_module\\.temperature .*100 °C$"_s,
            QRegularExpression::MultilineOption);
        QRegularExpressionMatch told;
        QVERIFY2(
            QTest::qWaitFor([&] { return (told = line.match(QString::fromUtf8(station.err()))).hasMatch(); },
                            kStartMs),
            station.err().constData());
        const double value = told.captured(1).toDouble();
        QVERIFY(value < 100);

        const Reply reply = fetch(station.url(u"/api/alarms"_s));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArray("application/json"));
        const QJsonObject alarms = jsonOf(reply);
        QCOMPARE(alarms.value("activeCount").toInt(), 1);
        const QJsonObject active = alarms.value("active").toArray().first().toObject();
        QCOMPARE(active.value("alarm").toString(), u"cold"_s);
        QCOMPARE(active.value("acknowledged").toBool(), false);
        QCOMPARE(active.value("value").toDouble(), value);
        const qint64 since = active.value("sinceMs").toInteger();
        QVERIFY(since > 0);
        QStringList states;
        for (const QJsonValue &each : alarms.value("alarms").toArray())
            states << each.toObject().value("alarm").toString() + '=' +
                          each.toObject().value("state").toString();
        QCOMPARE(states, (QStringList{u"cold=active"_s, u"hot=inactive"_s, u"port_lost=inactive"_s,
                                      u"store_failing=inactive"_s, u"spool_backlog=inactive"_s}));
        const QJsonArray past = alarms.value("past").toArray();
        QCOMPARE(past.size(), 1);
        QCOMPARE(past.first().toObject().value("state").toString(), u"active"_s);
        QCOMPARE(past.first().toObject().value("atMs").toInteger(), since);
        QCOMPARE(fetch(station.url(u"/api/alarms?past=1000"_s)).status, 400);
        QCOMPARE(fetch(station.url(u"/api/alarms"_s), "POST").status, 405);
        const Reply page = fetch(station.url(u"/"_s));
        QVERIFY(QString::fromUtf8(page.body).contains(u"<h2>报警</h2>"_s));
        QVERIFY(station.stop());
        QCOMPARE(eventsIn(station.db()), (QStringList{u"cold active %1 %2"_s.arg(since).arg(value)}));

        // Started again with the alarm still active: readings come, the alarm stays as it was.
        const qsizetype toldBefore = station.err().count("报警 ");
        QVERIFY(station.start({u"--simulate"_s, u"--config"_s, config}));
        const qsizetype readingsBefore = station.out().count("°C");
        QVERIFY(station.waitForReadings(int(readingsBefore) + 5));
        const QJsonObject again = jsonOf(fetch(station.url(u"/api/alarms"_s)));
        QCOMPARE(again.value("activeCount").toInt(), 1);
        QCOMPARE(again.value("active").toArray().first().toObject().value("sinceMs").toInteger(), since);
        QCOMPARE(station.err().count("报警 "), toldBefore);
        QVERIFY(station.stop());
        QCOMPARE(eventsIn(station.db()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(AlarmsStation)
#include "tst_alarms_station.moc"
