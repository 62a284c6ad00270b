// The history windows over the connections the station hands them: a connection that cannot be
// made tells the operator the driver's reason after the window's own words, not those words alone.

#include "Form2.h"
#include "Form3.h"
#include "HistoryFixture.h"
#include "StationStores.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::testing;

class HistoryStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldTellWhyNoConnectionCouldBeMade_data();
    void shouldTellWhyNoConnectionCouldBeMade();
};

void HistoryStoreTest::shouldTellWhyNoConnectionCouldBeMade_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reasonHolds");

    // The file the station logged to became a folder after start-up; a server address whose port
    // no server can have.
    const QList<QPair<QString, QString>> stores{{"file became a folder", "history.db"},
                                                {"port out of range", "70000"}};
    for (const auto &[store, reasonHolds] : stores) {
        QTest::addRow("%s, grid query", qPrintable(store)) << store << "Form2"
                                                           << "Command1"
                                                           << "查询" << reasonHolds;
        QTest::addRow("%s, grid preview", qPrintable(store)) << store << "Form2"
                                                             << "Command2"
                                                             << "打印预览" << reasonHolds;
        QTest::addRow("%s, chart query", qPrintable(store)) << store << "Form3"
                                                            << "Command1"
                                                            << "查询" << reasonHolds;
    }
}

void HistoryStoreTest::shouldTellWhyNoConnectionCouldBeMade()
{
    QFETCH(QString, store);
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QString, what);
    QFETCH(QString, reasonHolds);

    StoreFile file;
    file.fill({row("2024-06-01", "01:00:00", "1.0", "1001.0", " 20.0")});
    QString database = file.path();
    if (store == "port out of range")
        database = QStringLiteral("postgresql://quorvane@localhost:70000/station");
    const StoreFactory connections = historyStoreOf(database);
    if (store == "file became a folder") {
        QVERIFY(QFile::remove(file.path()));
        QVERIFY(QDir().mkdir(file.path()));
    }
    // The driver's own words for the store, as the station's logger would have been told them.
    const MadeStore made = MeasurementStore::create(database);
    QVERIFY(!made);
    QVERIFY2(made.error().contains(reasonHolds), qPrintable(made.error()));

    std::unique_ptr<QWidget> form;
    if (window == "Form2")
        form = std::make_unique<Form2>(connections);
    else
        form = std::make_unique<Form3>(connections);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->findChild<QPushButton *>(button), Qt::LeftButton);

    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = form->findChild<QMessageBox *>()) && box->isVisible(), 30000);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), QStringLiteral("%1失败：没有数据库连接：%2").arg(what, made.error()));
    box->done(QMessageBox::Ok);
}

QTEST_MAIN(HistoryStoreTest)
#include "tst_history_store.moc"
