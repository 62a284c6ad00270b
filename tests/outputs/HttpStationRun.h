#pragma once

// The station executable run with --http, headless or with its window, in a folder of its own, and
// the plain HTTP requests the tests send it.

#include "LoopbackPeers.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace quorvane::test {
constexpr int kStartMs = 60000;
constexpr int kReplyMs = 30000;

struct Reply
{
    int status = 0; // 0: no answer
    QByteArray body;
    QByteArray contentType;
    QByteArray allow;
};

inline Reply fetch(const QString &url, const QByteArray &verb = "GET")
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kReplyMs);
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, verb, QByteArray()));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kReplyMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    if (!reply->isFinished())
        return r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentType = reply->rawHeader("Content-Type");
    r.allow = reply->rawHeader("Allow");
    return r;
}

inline QJsonObject jsonOf(const Reply &reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

inline QJsonValue member(const QJsonObject &object, const char *outer, const char *inner)
{
    return object.value(QLatin1String(outer)).toObject().value(QLatin1String(inner));
}

// One run of the station executable with --http, headless, in a folder of its own.
class StationRun
{
public:
    StationRun()
        : m_db(m_dir.filePath("http.db"))
    {}
    ~StationRun() { stop(); }

    // Starts the station on the simulated bus (or on the line given), headless or with its window
    // (offscreen), and waits until it serves.
    bool start(const QStringList &line = {"--simulate"}, bool headless = true)
    {
        m_port = quint16(freePort());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", m_dir.path());
        m_process.setProcessEnvironment(environment);
        QStringList arguments{"--database", m_db, "--http", QStringLiteral("127.0.0.1:%1").arg(m_port)};
        if (headless)
            arguments.prepend("--headless");
        m_process.start(QUORVANE_STATION_BIN, arguments + line);
        if (!m_process.waitForStarted())
            return false;
        bool serving = false;
        // A station that ends (refusing its command line, say) is not waited for.
        const bool settled = QTest::qWaitFor(
            [this, &serving] {
                serving = m_process.state() == QProcess::Running && fetch(url("/api/latest")).status == 200;
                return serving || m_process.state() != QProcess::Running;
            },
            kStartMs);
        if (!settled || !serving)
            qWarning().noquote() << "the station does not serve:" << m_process.readAllStandardError();
        return serving;
    }

    // Ends it with SIGTERM, as a service manager would; true when it ended cleanly with 0.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        const bool ended = m_process.waitForFinished(30000);
        if (!ended) {
            m_process.kill();
            m_process.waitForFinished();
        }
        const bool clean =
            ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        if (!clean)
            qWarning().noquote() << (ended ? "the station ended with" : "the station did not end on SIGTERM;")
                                 << m_process.exitStatus() << m_process.exitCode() << "and said:\n"
                                 << m_process.readAllStandardError().right(4000);
        return clean;
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    quint16 port() const { return m_port; }
    QString db() const { return m_db; }
    QString folder(const QString &name) const { return m_dir.filePath(name); }
    qint64 pid() const { return m_process.processId(); }

    // What it printed on standard output so far: what the pipe holds is taken in first.
    const QByteArray &out()
    {
        m_process.waitForReadyRead(200);
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }

    // What it printed on standard error so far.
    const QByteArray &err()
    {
        m_err += m_process.readAllStandardError();
        return m_err;
    }

    // Waits until it has printed a temperature count times.
    bool waitForReadings(int count)
    {
        return QTest::qWaitFor([&] { return out().count("°C") >= count; }, kStartMs);
    }

private:
    QTemporaryDir m_dir;
    QString m_db;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace quorvane::test
