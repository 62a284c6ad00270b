// The --database text: empty for the default file, a path for another file, a postgresql://
// address for a server, and never a password.
#include "AddressText.h"
#include "MeasurementStore.h"
#include "ServerAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvane;

class StoreAddress : public QObject
{
    Q_OBJECT

private slots:
    void shouldUseTextDbBesideTheExecutableByDefault()
    {
        // The default sits in the executable's folder, not the working directory, so it stays the
        // same wherever the program is started from.
        auto store = MeasurementStore::create(QString());
        QVERIFY(store);
        QCOMPARE((*store)->kind(), u"文件"_s);
        QCOMPARE((*store)->location(), QDir(QCoreApplication::applicationDirPath()).filePath(u"text.db"_s));
        // valueOr() turns a failure into an empty text, which cannot equal the location, so an
        // error shows up as a mismatch.
        QCOMPARE(MeasurementStore::defaultFile().valueOr(QString()), (*store)->location());
    }

    void shouldTakeAnyOtherPathAsSqliteFile()
    {
        auto store = MeasurementStore::create(u"some/where/log.db"_s);
        QVERIFY(store);
        QCOMPARE((*store)->kind(), u"文件"_s);
        // A relative path, unlike the default, is resolved against the working directory.
        QCOMPARE((*store)->location(), QDir::current().absoluteFilePath(u"some/where/log.db"_s));
    }

    void shouldNameTheServerSpoolAfterTheAddressAsLibpqReadsIt_data()
    {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("host in capitals") << u"postgresql://qs@DB.Example.org:5432/station"_s
                                          << u"postgresql://qs@db.example.org:5432/station"_s << true;
        QTest::newRow("default port left out")
            << u"postgresql://qs@db:5432/station"_s << u"postgresql://qs@db/station"_s << true;
        QTest::newRow("a parameter beside")
            << u"postgresql://qs@db/station?sslmode=require"_s << u"postgresql://qs@db/station"_s << true;
        QTest::newRow("another user")
            << u"postgresql://qs@db/station"_s << u"postgresql://ops@db/station"_s << false;
        QTest::newRow("another port")
            << u"postgresql://qs@db:5433/station"_s << u"postgresql://qs@db/station"_s << false;
        QTest::newRow("another database")
            << u"postgresql://qs@db/station"_s << u"postgresql://qs@db/station2"_s << false;
    }

    void shouldNameTheServerSpoolAfterTheAddressAsLibpqReadsIt()
    {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QFETCH(bool, same);
        const auto a = MeasurementStore::create(one);
        const auto b = MeasurementStore::create(other);
        QVERIFY(a && b);
        QCOMPARE((*a)->spoolPath() == (*b)->spoolPath(), same);
        QVERIFY((*a)->spoolPath().endsWith(u".spool"_s));
    }

    // A file whose folder cannot be written keeps its waiting rows in the station's state folder,
    // on disk like a server's, rather than in memory only.
    void shouldSpoolInTheStateFolderWhenTheFilesFolderCannotBeWritten()
    {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", dir.filePath(u"state"_s).toUtf8());
        QVERIFY(QDir(dir.path()).mkdir(u"store"_s));
        const QString file = dir.filePath(u"store/text.db"_s);
        QCOMPARE((*MeasurementStore::create(file))->spoolPath(), file + u".spool"_s);

        // Permission bits do not stop root; the immutable attribute does.
        const QString folder = dir.filePath(u"store"_s);
        const bool asRoot = geteuid() == 0;
        const bool readOnly = asRoot ? QProcess::execute(u"chattr"_s, {u"+i"_s, folder}) == 0
                                     : QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        if (!readOnly)
            QSKIP("running as root and chattr +i is not available on this filesystem");
        const QString spool = (*MeasurementStore::create(file))->spoolPath();
        if (asRoot)
            QProcess::execute(u"chattr"_s, {u"-i"_s, folder});
        else
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(spool.startsWith(dir.filePath(u"state/"_s)), qPrintable(spool));
        QVERIFY(spool.endsWith(u".spool"_s));
    }

    void shouldRefuseFolderAndUnknownScheme_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("folder") << QDir::tempPath() << u"文件夹"_s;
        QTest::newRow("other scheme") << u"mysql://root@localhost/db"_s << u"postgresql://"_s;
        QTest::newRow("other scheme with a password")
            << u"postgressql://qs:s3cr3t@127.0.0.1:21432/qs"_s << u"postgressql://qs:********@127.0.0.1"_s;
        // Taken for a relative path, these would be made as folders named after the server.
        QTest::newRow("no scheme, user and password")
            << u"qs:s3cr3t@127.0.0.1:21432/qs"_s << u"qs:********@127.0.0.1:21432/qs"_s;
        QTest::newRow("no scheme, a password holding '/'") << u"qs:s3/cr3t@db/qs"_s << u"postgresql://"_s;
        QTest::newRow("no scheme, user, host and port") << u"qs@db.example:5432/qs"_s << u"postgresql://"_s;
    }

    void shouldRefuseFolderAndUnknownScheme()
    {
        QFETCH(QString, database);
        QFETCH(QString, mentions);
        const auto store = MeasurementStore::create(database);
        QVERIFY(!store);
        const QString error = store.error();
        QVERIFY2(error.contains(mentions), qPrintable(error));
        QVERIFY2(!error.contains(u"s3cr3t"_s) && !error.contains(u"cr3t"_s), qPrintable(error));
    }

    void shouldTakePathsWithAnAtSignAsFiles_data()
    {
        QTest::addColumn<QString>("database");
        QTest::newRow("a relative name with @") << u"logs/pump@site2.db"_s;
        QTest::newRow("an absolute path with : and @") << u"/srv/qs:x@y/text.db"_s;
        QTest::newRow("a relative path from here") << u"./qs:x@y/text.db"_s;
    }

    void shouldTakePathsWithAnAtSignAsFiles()
    {
        QFETCH(QString, database);
        auto store = MeasurementStore::create(database);
        QVERIFY2(store, qPrintable(store.error()));
        QCOMPARE((*store)->kind(), u"文件"_s);
    }

    void shouldShowAnAddressWithItsPasswordMasked_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no password") << u"postgresql://qs@db:5432/q"_s << u"postgresql://qs@db:5432/q"_s;
        QTest::newRow("a path") << u"/var/lib/quorvane-station/text.db"_s
                                << u"/var/lib/quorvane-station/text.db"_s;
        QTest::newRow("user and password")
            << u"postgresql://qs:pw@db:5432/q"_s << u"postgresql://qs:********@db:5432/q"_s;
        QTest::newRow("an empty password") << u"mqtt://qs:@broker"_s << u"mqtt://qs:********@broker"_s;
        QTest::newRow("a password with @, / and ?")
            << u"mqtts://qs:a@b/c?d@broker:8883/site"_s << u"mqtts://qs:********@broker:8883/site"_s;
        QTest::newRow("no scheme") << u"qs:pw@127.0.0.1:21432/qs"_s << u"qs:********@127.0.0.1:21432/qs"_s;
        QTest::newRow("a password parameter")
            << u"postgresql://qs@db/q?sslmode=require&password=pw&connect_timeout=5"_s
            << u"postgresql://qs@db/q?sslmode=require&password=********&connect_timeout=5"_s;
        QTest::newRow("a parameter in capitals")
            << u"postgresql://qs@db/q?PASSWORD=pw"_s << u"postgresql://qs@db/q?PASSWORD=********"_s;
        QTest::newRow("key=value words")
            << u"host=db password=pw dbname=q"_s << u"host=db password=******** dbname=q"_s;
    }

    void shouldShowAnAddressWithItsPasswordMasked()
    {
        QFETCH(QString, address);
        QTEST(withoutPassword(address), "shown");
    }

    void shouldReadServerAddress_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("display");
        QTest::newRow("full") << u"postgresql://station@db.example:6543/measurements"_s << u"db.example"_s
                              << 6543 << u"station"_s << u"measurements"_s << u""_s
                              << u"db.example:6543/measurements"_s;
        QTest::newRow("default port") << u"postgres://station@10.0.0.5/data1"_s << u"10.0.0.5"_s << 5432
                                      << u"station"_s << u"data1"_s << u""_s << u"10.0.0.5:5432/data1"_s;
        QTest::newRow("no user") << u"postgresql://localhost:5433/q"_s << u"localhost"_s << 5433 << u""_s
                                 << u"q"_s << u""_s << u"localhost:5433/q"_s;
        QTest::newRow("socket folder encoded")
            << u"postgresql://postgres@%2Frun%2Fpostgresql/q"_s << u"/run/postgresql"_s << 5432
            << u"postgres"_s << u"q"_s << u""_s << u"/run/postgresql:5432/q"_s;
        QTest::newRow("socket folder as parameter")
            << u"postgresql://postgres@/q?host=/tmp/pg&port=7000"_s << u"/tmp/pg"_s << 7000 << u"postgres"_s
            << u"q"_s << u""_s << u"/tmp/pg:7000/q"_s;
        QTest::newRow("ipv6") << u"postgresql://u@[::1]:5000/q"_s << u"::1"_s << 5000 << u"u"_s << u"q"_s
                              << u""_s << u"::1:5000/q"_s;
        QTest::newRow("socket folder and database with a percent and a digit")
            << u"postgresql://u@%2Ftmp%2Fpg%251/q%252"_s << u"/tmp/pg%1"_s << 5432 << u"u"_s << u"q%2"_s
            << u""_s << u"/tmp/pg%1:5432/q%2"_s;
        QTest::newRow("libpq parameters")
            << u"postgresql://u@h/q?sslmode=require&application_name=it's"_s << u"h"_s << 5432 << u"u"_s
            << u"q"_s << u"sslmode='require';application_name='it\\'s'"_s << u"h:5432/q"_s;
    }

    void shouldReadServerAddress()
    {
        QFETCH(QString, uri);
        const auto address = ServerAddress::parse(uri);
        QVERIFY2(address, qPrintable(address.error()));
        QTEST(address->host, "host");
        QTEST(address->port, "port");
        QTEST(address->user, "user");
        QTEST(address->database, "database");
        QTEST(address->connectOptions(), "options");
        QTEST(address->display(), "display");

        auto store = MeasurementStore::create(uri);
        QVERIFY(store);
        QCOMPARE((*store)->kind(), u"服务器"_s);
        QTEST((*store)->location(), "display");
    }

    void shouldRefusePasswordWithoutRepeatingIt_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::newRow("in user info") << u"postgresql://station:s3cr3t@db/q"_s;
        // The colon alone counts as a password, even with nothing after it.
        QTest::newRow("empty password") << u"postgresql://station:@db/q"_s;
        QTest::newRow("as parameter") << u"postgresql://station@db/q?password=s3cr3t"_s;
    }

    void shouldRefusePasswordWithoutRepeatingIt()
    {
        QFETCH(QString, uri);
        const auto store = MeasurementStore::create(uri);
        QVERIFY(!store);
        const QString error = store.error();
        // The message must point to two places where libpq finds a password, while the next check
        // keeps the given one out of a text that may be shown or logged.
        QVERIFY2(error.contains(u"PGPASSWORD"_s) && error.contains(u"~/.pgpass"_s), qPrintable(error));
        QVERIFY(!error.contains(u"s3cr3t"_s));
    }

    void shouldRefuseMalformedServerAddress_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::newRow("no database") << u"postgresql://u@h:5432"_s;
        QTest::newRow("bad port") << u"postgresql://u@h:port/q"_s;
        QTest::newRow("port out of range") << u"postgresql://u@h:70000/q"_s;
        QTest::newRow("bad parameter name") << u"postgresql://u@h/q?ssl mode=x"_s;
        QTest::newRow("parameter name ending in a line break") << u"postgresql://u@h/q?sslmode%0A=require"_s;
        QTest::newRow("password behind a line break") << u"postgresql://u@h/q?password%0A=s3cr3t"_s;
    }

    void shouldRefuseMalformedServerAddress()
    {
        QFETCH(QString, uri);
        const auto address = ServerAddress::parse(uri);
        QVERIFY(!address);
        QVERIFY(!address.error().isEmpty());
    }
};

// This main creates the QCoreApplication that applicationDirPath() needs.
QTEST_GUILESS_MAIN(StoreAddress)
#include "tst_store_address.moc"
