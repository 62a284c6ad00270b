// The station's SQLite locks while a file dialog lists the database's folder: the real dialogs of
// the history windows browse the folder of a real store in WAL mode whose rows this process has
// logged, and an outside reader (the sqlite3 shell) opens and closes the file meanwhile.
#include "DataReport.h"
#include "Form2.h"
#include "Form3.h"
#include "HistoryFixture.h"
#include "HistoryGrid.h"
#include "HistoryModel.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

constexpr int kLoggedRows = 120;

// The lines of /proc/locks this process holds on the file's inode.
QStringList locksOn(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const QByteArray inode = ':' + QByteArray::number(quint64(info.st_ino));
    QStringList mine;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: POSIX  ADVISORY  READ 1234 08:01:5678 1073741826 1073742335"
        if (fields.size() >= 6 && fields[4] == pid && fields[5].endsWith(inode))
            mine << QString::fromLatin1(line);
    }
    return mine;
}

struct OutsideRead
{
    bool ran = false;
    QString output;
};

// The sqlite3 shell counting the rows, as an operator's look at the file would.
OutsideRead countFromOutside(const QString &db)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {db, QStringLiteral("SELECT count(*) FROM data;")});
    OutsideRead read;
    read.ran =
        shell.waitForFinished(60'000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
    read.output = QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError()).trimmed();
    return read;
}

template <class Dialog> Dialog *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<Dialog *>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class DialogLocksTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void shouldKeepTheStoreLocksWhileADialogListsItsFolder_data();
    void shouldKeepTheStoreLocksWhileADialogListsItsFolder();
};

void DialogLocksTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 shell is needed as the outside reader");
}

void DialogLocksTest::cleanup()
{
    closeVisibleWindows();
    QTRY_VERIFY(!Form2::instance());
    QTRY_VERIFY(!Form3::instance());
}

void DialogLocksTest::shouldKeepTheStoreLocksWhileADialogListsItsFolder_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("the grid's CSV export") << "csv";
    QTest::newRow("the report preview's print to a file") << "report";
    QTest::newRow("the chart preview's print to a file") << "chart";
}

void DialogLocksTest::shouldKeepTheStoreLocksWhileADialogListsItsFolder()
{
    QFETCH(QString, dialog);
    StoreFile file;
    const QString db = file.path();
    const QString folder = QFileInfo(db).absolutePath();
    // The station's own connection logs rows and stays open: they wait in the WAL.
    std::unique_ptr<MeasurementStore> station = file.connect();
    const QList<MeasurementRow> rows = secondRows(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0)), kLoggedRows);
    for (const MeasurementRow &r : rows) {
        const Status appended = station->append(r);
        QVERIFY2(appended, qPrintable(appended.error()));
    }
    const TimeRange all = range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59");
    QVERIFY(QFile::exists(db + QStringLiteral("-wal")));
    QVERIFY2(!locksOn(db).isEmpty(), "SQLite holds no lock on its file to begin with");

    Form2 *form = Form2::showSingle(file.factory());
    QVERIFY(QTest::qWaitForWindowExposed(form));
    setRange(form->pickers(), all);
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());

    // The dialog is driven from a timer, which reaches it whether it runs in an event loop of its
    // own or in the window's: browsed to the database's folder, the folder listed whole, then the
    // outside reader, then the dialog dismissed.
    QPointer<QFileDialog> shown;
    QPointer<QPrintDialog> printDialog;
    bool sawDialog = false;
    bool listed = false;
    bool done = false;
    OutsideRead during;
    bool walDuring = false;
    QStringList locksDuring;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, this, [&] {
        if (done)
            return;
        if (!shown) {
            shown = shownDialog<QFileDialog>();
            if (!shown && !printDialog) {
                // A print dialog asks for its output file with a file dialog of its own.
                printDialog = shownDialog<QPrintDialog>();
                if (auto *browse =
                        printDialog ? printDialog->findChild<QToolButton *>("fileBrowser") : nullptr)
                    QTimer::singleShot(0, browse, &QToolButton::click);
            }
            if (!shown)
                return;
            sawDialog = true;
            auto *model = shown->findChild<QFileSystemModel *>();
            if (!model) {
                done = true;
                shown->reject();
                return;
            }
            connect(model, &QFileSystemModel::directoryLoaded, this, [&listed, folder](const QString &path) {
                if (QFileInfo(path) == QFileInfo(folder))
                    listed = true;
            });
            shown->setDirectory(folder);
            return;
        }
        if (!listed)
            return;
        done = true;
        during = countFromOutside(db);
        walDuring = QFile::exists(db + QStringLiteral("-wal"));
        locksDuring = locksOn(db);
        shown->reject();
        if (printDialog)
            QTimer::singleShot(0, printDialog.data(), &QDialog::reject);
    });
    probe.start();

    if (dialog == QLatin1String("csv")) {
        QTimer::singleShot(0, this, [] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                QAction *csv = menu->findChild<QAction *>(QStringLiteral("exportCsv"));
                menu->close();
                if (csv)
                    csv->trigger();
            }
        });
        emit form->grid()->customContextMenuRequested(QPoint(10, 10));
    } else {
        QWidget *preview = nullptr;
        QAction *print = nullptr;
        if (dialog == QLatin1String("report")) {
            QTest::mouseClick(form->findChild<QPushButton *>("Command2"), Qt::LeftButton);
            preview = DataReport::instance()->previewWindow();
            if (preview)
                print = preview->findChild<QAction *>(QStringLiteral("printReport"));
        } else {
            QTest::mouseClick(form->findChild<QPushButton *>("Command3"), Qt::LeftButton);
            QVERIFY(Form3::instance());
            QVERIFY(QTest::qWaitForWindowExposed(Form3::instance()));
            QTest::mouseClick(Form3::instance()->findChild<QPushButton *>("Command2"), Qt::LeftButton);
            QTRY_VERIFY((preview = Form3::instance()->findChild<QPrintPreviewDialog *>("Form3Preview")));
            print = previewPrintAction(preview);
        }
        QVERIFY(preview);
        QTRY_VERIFY(preview->isVisible());
        QVERIFY(print);
        print->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(done, 120'000);
    QVERIFY2(sawDialog, "no file dialog was shown");

    QVERIFY2(during.ran, qPrintable(during.output));
    QCOMPARE(during.output, QString::number(kLoggedRows));
    QVERIFY2(walDuring, "the outside reader deleted the WAL under the station");
    QVERIFY2(!locksDuring.isEmpty(), "the station held no lock on its database while the dialog listed it");

    // Every row is still there for the station and for everyone else, and logging goes on.
    QCOMPARE(station->countRows(all).valueOr(-1), qint64(kLoggedRows));
    const MeasurementRow next = row("2024-05-01", "09:00:00", "1.0", "2.0", " 3.0");
    const Status appended = station->append(next);
    QVERIFY2(appended, qPrintable(appended.error()));
    const OutsideRead after = countFromOutside(db);
    QVERIFY2(after.ran, qPrintable(after.output));
    QCOMPARE(after.output, QString::number(kLoggedRows + 1));
    QVERIFY(QFile::exists(db + QStringLiteral("-wal")));
    QVERIFY(!locksOn(db).isEmpty());
}

QTEST_MAIN(DialogLocksTest)
#include "tst_dialog_locks.moc"
