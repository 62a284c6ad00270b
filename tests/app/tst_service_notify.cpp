// The headless station as a notify service: the built executable run with NOTIFY_SOCKET pointing
// at a Unix datagram socket of the test's, as systemd would start it with Type=notify and a
// watchdog. Ready only once logging runs, the watchdog pinged from the logging, neither while the
// station cannot log (its adapter not plugged in yet).

#include "StoredRows.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end: every datagram the station sends, one notification each.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // What has arrived since the last call, a notification ("READY=1", "WATCHDOG=1", ...) a line.
    QStringList received()
    {
        QStringList lines;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            lines += QString::fromUtf8(buffer, got).split('\n', Qt::SkipEmptyParts);
        }
        m_all += lines;
        return lines;
    }
    const QStringList &all() const { return m_all; }

private:
    QString m_path;
    int m_fd = -1;
    QStringList m_all;
};

QString startBus(QProcess &bus)
{
    bus.start(QUORVANE_BUS_SIM_BIN, {"--fixed"});
    if (!bus.waitForStarted() || !QTest::qWaitFor([&bus] { return bus.canReadLine(); }, 15000))
        return QString();
    return QString::fromUtf8(bus.readLine()).trimmed();
}

} // namespace

class ServiceNotifyTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldBeReadyAndPingTheWatchdogOnlyWhileLogging();
};

void ServiceNotifyTest::shouldBeReadyAndPingTheWatchdogOnlyWhileLogging()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    NotifySocket manager(dir.filePath("notify"));
    QVERIFY(manager.isValid());
    const QString adapter = dir.filePath("late-adapter");
    const QString db = dir.filePath("t.db");

    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", manager.path());
    environment.insert("WATCHDOG_USEC", "1000000"); // a ping wanted at least every quarter second
    environment.insert("XDG_DATA_HOME", dir.filePath("state"));
    station.setProcessEnvironment(environment);
    station.start(QUORVANE_STATION_BIN, {"--headless", "--port", adapter, "--database", db});
    QVERIFY(station.waitForStarted());

    // The adapter is not there: the station retries and says why, but is not ready and does not
    // ping, so a manager would not take it for a logging station.
    const QRegularExpression retrying("^STATUS=.*late-adapter");
    QTRY_VERIFY_WITH_TIMEOUT((manager.received(), !manager.all().filter(retrying).isEmpty()), 30000);
    QTest::qWait(3000); // twelve watchdog quarters in which no ping may come
    manager.received();
    QVERIFY2(!manager.all().contains("READY=1"), qPrintable(manager.all().join('|')));
    QVERIFY2(!manager.all().contains("WATCHDOG=1"), qPrintable(manager.all().join('|')));

    QProcess bus;
    const QString device = startBus(bus);
    QVERIFY2(device.startsWith('/'), qPrintable(device));
    QVERIFY(QFile::link(device, adapter));

    // Logging runs: ready once, then a ping with the rows.
    QTRY_VERIFY_WITH_TIMEOUT((manager.received(), manager.all().contains("READY=1")), 60000);
    QTRY_VERIFY_WITH_TIMEOUT((manager.received(), manager.all().count("WATCHDOG=1") >= 3), 60000);
    QCOMPARE(manager.all().count("READY=1"), 1);
    QVERIFY(manager.all().indexOf("READY=1") < manager.all().indexOf("WATCHDOG=1"));

    station.terminate();
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitCode(), 0);
    manager.received();
    QVERIFY2(manager.all().contains("STOPPING=1"), qPrintable(manager.all().join('|')));
    // Each ping followed a row handed to the logger, and the rows are in the store.
    const qsizetype pings = manager.all().count("WATCHDOG=1");
    QVERIFY2(quorvane::test::storedRows(db).size() >= pings, qPrintable(QString::number(pings)));
    bus.terminate();
    bus.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(ServiceNotifyTest)
#include "tst_service_notify.moc"
