// The on_alarm= program, run for real: it finds the change in its environment (never a shell's
// reading of it), one that hangs is killed after its bound, one that fails is told, one runs at a
// time per alarm with the latest change waiting, and a path that is no executable file is refused.
#include "AlarmHook.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr int kWaitMs = 60000;
constexpr qint64 kAt = 1767225600123; // 2026-01-01 00:00:00.123 UTC

QString script(const QTemporaryDir &dir, const QString &name, const QByteArray &body, bool executable = true)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body);
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

AlarmEvent eventOf(AlarmChange state, const QString &text = u"T1.temperature 为 12.5 °C"_s)
{
    return {u"boiler-house"_s, u"cold"_s, kAt, state, 12.5, text};
}

} // namespace

class TestAlarmHook : public QObject
{
    Q_OBJECT

private slots:
    void shouldHandTheChangeToTheProgramInItsEnvironmentAndNoShell()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = script(
            dir, u"record.sh"_s, "env | grep -E '^QUORVANE_(ALARM[A-Z_]*|STATION)=' | sort > \"$0.env\"\n");
        AlarmHook hook;
        QSignalSpy finished(&hook, &AlarmHook::finished);
        // A text a shell would take for commands: the program must see it as it is.
        const QString text = u"T1 \"cold\" $(touch %1/pwned); `touch %1/pwned` 'x' 温度"_s.arg(dir.path());
        hook.run(program, eventOf(AlarmChange::Active, text));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.first().at(2).toBool(), true);
        const QStringList environment =
            QString::fromUtf8(contentsOf(program + ".env")).split('\n', Qt::SkipEmptyParts);
        const QString at = QDateTime::fromMSecsSinceEpoch(kAt)
                               .toOffsetFromUtc(QDateTime::fromMSecsSinceEpoch(kAt).offsetFromUtc())
                               .toString(Qt::ISODateWithMs);
        QCOMPARE(environment,
                 (QStringList{u"QUORVANE_ALARM=cold"_s, u"QUORVANE_ALARM_AT="_s + at,
                              u"QUORVANE_ALARM_STATE=active"_s, u"QUORVANE_ALARM_TEXT="_s + text,
                              u"QUORVANE_ALARM_VALUE=12.5"_s, u"QUORVANE_STATION=boiler-house"_s}));
        QVERIFY(at.startsWith(u"2026-01-01T"_s) || at.startsWith(u"2025-12-31T"_s));
        QVERIFY(!QFile::exists(dir.filePath(u"pwned"_s)));
    }

    void shouldTellWhyARunFailed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("boundMs");
        QTest::addColumn<QString>("why");
        QTest::newRow("a non-zero exit")
            << QByteArray("exit 3\n") << AlarmHook::kDefaultBoundMs << u"ended with exit code 3"_s;
        QTest::newRow("a program that hangs is killed")
            << QByteArray("exec sleep 600\n") << 1000 << u"was killed after running 1 s"_s;
        QTest::newRow("a program killed by a signal")
            << QByteArray("kill -9 $$\n") << AlarmHook::kDefaultBoundMs << u"ended by a signal"_s;
    }

    void shouldTellWhyARunFailed()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, boundMs);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = script(dir, u"hook.sh"_s, body);
        AlarmHook hook(boundMs);
        QSignalSpy finished(&hook, &AlarmHook::finished);
        QElapsedTimer took;
        took.start();
        hook.run(program, eventOf(AlarmChange::Active));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.first().at(0).toString(), u"cold"_s);
        QCOMPARE(finished.first().at(1).toString(), u"active"_s);
        QCOMPARE(finished.first().at(2).toBool(), false);
        QVERIFY2(finished.first().at(3).toString().contains(why),
                 qPrintable(finished.first().at(3).toString()));
        QVERIFY(took.elapsed() < kWaitMs);
        QCOMPARE(hook.busy(), 0);
    }

    void shouldRunOneAtATimePerAlarmAndOnlyTheLatestWaitingChange()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Runs until the test makes the file release (at most a minute), and tells an overlap by
        // a lock folder that a second run at once could not make.
        const QString program =
            script(dir, u"slow.sh"_s,
                   "d=$(dirname \"$0\")\n"
                   "mkdir \"$d/lock\" || echo overlap >> \"$d/runs\"\n"
                   "echo \"$QUORVANE_ALARM $QUORVANE_ALARM_STATE\" >> \"$d/runs\"\n"
                   "i=0\n"
                   "while [ ! -e \"$d/release\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                   "rmdir \"$d/lock\"\n");
        const QString release = dir.filePath(u"release"_s);
        const auto setReleased = [&release](bool released) {
            if (!released)
                return QFile::remove(release);
            QFile file(release);
            return file.open(QIODevice::WriteOnly);
        };
        AlarmHook hook;
        QSignalSpy finished(&hook, &AlarmHook::finished);
        hook.run(program, eventOf(AlarmChange::Active));
        hook.run(program, eventOf(AlarmChange::Cleared));
        hook.run(program, eventOf(AlarmChange::Acknowledged));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"lock"_s)), kWaitMs);
        QCOMPARE(hook.busy(), 2);
        QVERIFY(setReleased(true));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
        QCOMPARE(finished.at(0).at(1).toString(), u"active"_s);
        QCOMPARE(finished.at(1).at(1).toString(), u"acknowledged"_s);
        QCOMPARE(contentsOf(dir.filePath(u"runs"_s)), QByteArray("cold active\ncold acknowledged\n"));
        QCOMPARE(hook.busy(), 0);

        // Another alarm's program is not held up by this one's.
        QVERIFY(setReleased(false));
        hook.run(program, eventOf(AlarmChange::Active));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"lock"_s)), kWaitMs);
        AlarmEvent other = eventOf(AlarmChange::Active);
        other.alarm = u"hot"_s;
        const QString otherProgram = script(dir, u"other.sh"_s, "echo \"$QUORVANE_ALARM\" > \"$0.ran\"\n");
        hook.run(otherProgram, other);
        QTRY_COMPARE_WITH_TIMEOUT(contentsOf(otherProgram + ".ran"), QByteArray("hot\n"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, kWaitMs);
        QCOMPARE(finished.last().at(0).toString(), u"hot"_s);
        QVERIFY(QFile::exists(dir.filePath(u"lock"_s)));
        QVERIFY(setReleased(true));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 4, kWaitMs);
        QCOMPARE(finished.last().at(0).toString(), u"cold"_s);
    }

    void shouldRefuseAPathThatIsNoExecutableFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::newRow("a relative path") << u"bin/notify"_s << u"not an absolute path"_s;
        QTest::newRow("a missing file") << u"%1/missing"_s << u"does not exist"_s;
        QTest::newRow("a folder") << u"%1"_s << u"is not a file"_s;
        QTest::newRow("a file that is not executable") << u"%1/plain.sh"_s << u"is not executable"_s;
    }

    void shouldRefuseAPathThatIsNoExecutableFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        script(dir, u"plain.sh"_s, "exit 0\n", false);
        const QString program = path.contains(u"%1"_s) ? path.arg(dir.path()) : path;
        const Status checked = checkAlarmProgram(program);
        QVERIFY(!checked);
        QVERIFY2(checked.error().contains(why), qPrintable(checked.error()));
        QVERIFY(checkAlarmProgram(script(dir, u"good.sh"_s, "exit 0\n")));
    }
};

QTEST_GUILESS_MAIN(TestAlarmHook)
#include "tst_alarm_hook.moc"
