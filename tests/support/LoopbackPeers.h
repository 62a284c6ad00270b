#pragma once

// Peers of the station's network outputs on the loopback interface, started by a test: a free
// port, Debian's mosquitto broker on a port of its own, and mosquitto_sub as an independent client.

#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::test {

// The topic of the retained message a broker started here carries: a subscriber that has it knows
// its subscription stands.
inline constexpr char kProbeTopic[] = "probe/ready";

// A program of the system's, also from the sbin folders (where Debian puts mosquitto).
inline QString tool(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin"});
    return found;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

inline bool accepting(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Debian's broker on a port of its own, its configuration, password file and store in folder.
class Broker
{
public:
    // login: the user name and password of a reader the broker knows, when it asks for one.
    Broker(const QString &folder, const QByteArray &extraConfig = {}, const QStringList &login = {})
        : m_folder(folder)
        , m_port(freePort())
        , m_login(login)
    {
        QFile config(configFile());
        if (!config.open(QIODevice::WriteOnly))
            return;
        // Under root the broker would drop to its own user, who may not write into the test's folder.
        config.write(QString("listener %1 127.0.0.1\n"
                             "persistence true\n"
                             "persistence_location %2/\n"
                             "%3")
                         .arg(m_port)
                         .arg(folder, ::geteuid() == 0 ? "user root\n" : "")
                         .toUtf8() +
                     (extraConfig.isEmpty() ? QByteArray("allow_anonymous true\n") : extraConfig));
    }
    ~Broker() { stop(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_folder + "/broker.log", QIODevice::Append);
        m_process->start(tool("mosquitto"), {"-c", configFile()});
        if (!m_process->waitForStarted())
            return false;
        if (!QTest::qWaitFor([this] { return accepting(m_port); }, 15000))
            return false;
        // A retained message a subscriber receives right after the broker's SUBACK, so that a test
        // knows the subscription stands.
        return QProcess::execute(tool("mosquitto_pub"),
                                 QStringList{"-h", "127.0.0.1", "-p", QString::number(m_port), "-r", "-q",
                                             "1", "-t", kProbeTopic, "-m", "ready"} +
                                     m_login) == 0;
    }
    // SIGTERM: the broker saves its sessions and retained messages and ends.
    bool stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return true;
        m_process->terminate();
        const bool ended = m_process->waitForFinished(30000);
        m_process.reset();
        return ended;
    }
    int port() const { return m_port; }
    QString log() const
    {
        QFile file(m_folder + "/broker.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString configFile() const { return m_folder + "/mosquitto.conf"; }

    QString m_folder;
    int m_port;
    QStringList m_login;
    std::unique_ptr<QProcess> m_process;
};

// One message as mosquitto_sub prints it with -F "MSG %r %q %t %p".
struct Message
{
    bool retained = false;
    int qos = 0;
    QString topic;
    QString payload;
};

// mosquitto_sub, the broker's own client, printing every message as "retain qos topic payload".
class Subscriber
{
public:
    ~Subscriber() { stop(); }
    void start(int port, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(tool("mosquitto_sub"), QStringList{"-h", "127.0.0.1", "-p", QString::number(port),
                                                           "-F", "MSG %r %q %t %p", "-t", kProbeTopic} +
                                                   arguments);
    }
    bool waitForStarted() { return m_process.waitForStarted(); }
    bool waitForFinished(int ms) { return m_process.waitForFinished(ms); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    // The broker's probe came: the subscription stands (started with subscribeProbe()).
    bool subscribed() { return !on(kProbeTopic).isEmpty(); }
    QList<Message> messages()
    {
        take();
        return m_messages;
    }
    QList<Message> on(const QString &topic)
    {
        QList<Message> found;
        for (const Message &m : messages()) {
            if (m.topic == topic)
                found << m;
        }
        return found;
    }
    int exitCode() const { return m_process.exitCode(); }
    // What it said besides the messages: its debug lines and errors.
    QString said()
    {
        take();
        return m_debug;
    }

private:
    void take()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            if (!line.startsWith("MSG ")) {
                m_debug += line + '\n';
                continue;
            }
            const QStringList words = line.mid(4).split(' ');
            if (words.size() < 3)
                continue;
            m_messages << Message{words[0] == "1", words[1].toInt(), words[2], words.mid(3).join(' ')};
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QString m_debug;
    QList<Message> m_messages;
};

} // namespace quorvane::test
