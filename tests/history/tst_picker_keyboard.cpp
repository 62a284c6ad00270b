// The pickers of the history windows typed into as a keyboard does: an X server of the test's own
// (Xvfb), the real windows on it, and xdotool pressing the keys (Shift for the colon and the
// slash-free separators, Ctrl for Ctrl+A), so each key arrives through the window system.
#include "Form2.h"
#include "Form3.h"
#include "HistoryFixture.h"
#include "RangePickers.h"
#include "Translations.h"

#include <QApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimeEdit>
#include <QTranslator>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::testing;

Q_DECLARE_METATYPE(quorvane::Language)

namespace {

constexpr int kXvfbStartMs = 20'000;
constexpr int kKeysMs = 30'000;
// How long a loaded machine may take to show what the keys did.
constexpr int kShownMs = 30'000;

// An Xvfb on a display no one uses (it picks the first free one and says which), started before
// the application object so that the windows open on it.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_missing = "Xvfb is not installed";
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            m_missing = "xdotool is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            m_missing = "no pipe for Xvfb's display number";
            return;
        }
        const QByteArray program = QFile::encodeName(xvfb);
        const QByteArray fd = QByteArray::number(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            // The server goes with the test, however the test ends, and holds none of its output
            // streams: a test that aborts must not leave ctest waiting on an open pipe.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            execl(program.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        QByteArray number;
        const QDeadlineTimer deadline(kXvfbStartMs);
        while (m_pid > 0 && !number.endsWith('\n') && !deadline.hasExpired()) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                break;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.endsWith('\n')) {
            m_missing = "Xvfb did not start";
            stop();
            return;
        }
        m_display = ':' + number.trimmed();
    }

    ~OwnDisplay() { stop(); }

    bool isRunning() const { return !m_display.isEmpty(); }
    const char *missing() const { return m_missing; }
    QByteArray display() const { return m_display; }

private:
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    QByteArray m_display;
    const char *m_missing = nullptr;
};

OwnDisplay *g_display = nullptr;

// Runs xdotool with the arguments; it presses the keys through the X server as a keyboard does.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(kKeysMs) || process.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

// The interface's language as the program's start sets it; back to Chinese at the end.
class InterfaceLanguage
{
public:
    explicit InterfaceLanguage(Language language)
        : m_before(qApp->findChildren<QTranslator *>())
    {
        installTranslations(qApp, language);
    }
    ~InterfaceLanguage()
    {
        for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
            if (!m_before.contains(t)) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        }
        installTranslations(qApp, Language::Chinese, QtTexts::Untranslated);
    }

private:
    QList<QTranslator *> m_before;
};

} // namespace

class PickerKeyboardTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void shouldTakeWhatIsTypedOnTheKeyboard_data();
    void shouldTakeWhatIsTypedOnTheKeyboard();

private:
    StoreFile m_file;
};

void PickerKeyboardTest::cleanup()
{
    closeVisibleWindows();
    QTRY_VERIFY(!Form2::instance() && !Form3::instance());
}

void PickerKeyboardTest::shouldTakeWhatIsTypedOnTheKeyboard_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("picker");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QLocale>("regional");
    QTest::addColumn<QString>("select"); // "Ctrl+A", "triple click", or the character clicked before
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("end"); // the key that ends the typing
    QTest::addColumn<QDateTime>("value");
    const QLocale c = QLocale::c();
    const QLocale china(QLocale::Chinese, QLocale::China);
    const QDate zeroDay(2000, 1, 1);

    // Before: times 08:15:30, dates 2024-05-01.
    QTest::newRow("time over Ctrl+A, Form2, Chinese") << "Form2"
                                                      << "DTPicker2" << Language::Chinese << c << "Ctrl+A"
                                                      << "07:45:30"
                                                      << "Return" << QDateTime(zeroDay, QTime(7, 45, 30));
    QTest::newRow("time over Ctrl+A, Form3, English") << "Form3"
                                                      << "DTPicker4" << Language::English << c << "Ctrl+A"
                                                      << "07:45:30"
                                                      << "Tab" << QDateTime(zeroDay, QTime(7, 45, 30));
    QTest::newRow("time over a triple click, Form3, Chinese")
        << "Form3"
        << "DTPicker2" << Language::Chinese << c << "triple click"
        << "23:59:59"
        << "Return" << QDateTime(zeroDay, QTime(23, 59, 59));
    QTest::newRow("time without its colons, Form2, English")
        << "Form2"
        << "DTPicker4" << Language::English << c << "Ctrl+A"
        << "074530"
        << "Return" << QDateTime(zeroDay, QTime(7, 45, 30));
    QTest::newRow("time, hour and minutes alone, Form2, Chinese")
        << "Form2"
        << "DTPicker2" << Language::Chinese << c << "Ctrl+A"
        << "9:05"
        << "Return" << QDateTime(zeroDay, QTime(9, 5, 0));
    QTest::newRow("date over Ctrl+A, Form2, Chinese")
        << "Form2"
        << "DTPicker1" << Language::Chinese << c << "Ctrl+A"
        << "2023-01-09"
        << "Return" << QDateTime(QDate(2023, 1, 9), QTime(0, 0));
    QTest::newRow("date over Ctrl+A, Form3, English") << "Form3"
                                                      << "DTPicker3" << Language::English << c << "Ctrl+A"
                                                      << "2026-12-31"
                                                      << "Tab" << QDateTime(QDate(2026, 12, 31), QTime(0, 0));
    QTest::newRow("date in the Chinese regional form, Form3, Chinese")
        << "Form3"
        << "DTPicker1" << Language::Chinese << china << "Ctrl+A"
        << "2023/1/9"
        << "Return" << QDateTime(QDate(2023, 1, 9), QTime(0, 0));
    QTest::newRow("date with dashes over the Chinese regional form, Form2, English")
        << "Form2"
        << "DTPicker3" << Language::English << china << "triple click"
        << "2023-12-25"
        << "Return" << QDateTime(QDate(2023, 12, 25), QTime(0, 0));

    // Without a selection: the field under the cursor is typed over, the others stay.
    QTest::newRow("minutes at the cursor, Form2, Chinese")
        << "Form2"
        << "DTPicker2" << Language::Chinese << c << "5"
        << "45"
        << "Return" << QDateTime(zeroDay, QTime(8, 45, 30));
    QTest::newRow("minutes and seconds at the cursor, Form3, English")
        << "Form3"
        << "DTPicker4" << Language::English << c << "1"
        << "45:07"
        << "Tab" << QDateTime(zeroDay, QTime(8, 45, 7));
    QTest::newRow("hour at the cursor, Form3, Chinese") << "Form3"
                                                        << "DTPicker2" << Language::Chinese << c << "0"
                                                        << "23"
                                                        << "Return" << QDateTime(zeroDay, QTime(23, 15, 30));
    QTest::newRow("day at the cursor, Form2, English")
        << "Form2"
        << "DTPicker1" << Language::English << c << "1"
        << "20"
        << "Return" << QDateTime(QDate(2024, 5, 20), QTime(0, 0));
    QTest::newRow("month and day at the cursor, Chinese regional form, Form3, Chinese")
        << "Form3"
        << "DTPicker3" << Language::Chinese << china << "5"
        << "12/25"
        << "Return" << QDateTime(QDate(2024, 12, 25), QTime(0, 0));
}

void PickerKeyboardTest::shouldTakeWhatIsTypedOnTheKeyboard()
{
    if (!g_display->isRunning())
        QSKIP(g_display->missing());
    QFETCH(QString, window);
    QFETCH(QString, picker);
    QFETCH(Language, language);
    QFETCH(QLocale, regional);
    QFETCH(QString, select);
    QFETCH(QString, typed);
    QFETCH(QString, end);
    QFETCH(QDateTime, value);

    const InterfaceLanguage interface(language);
    const QLocale previous;
    QLocale::setDefault(regional);
    QWidget *form = window == QStringLiteral("Form2") ? static_cast<QWidget *>(showForm<Form2>(m_file))
                                                      : static_cast<QWidget *>(showForm<Form3>(m_file));
    QLocale::setDefault(previous);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form, kShownMs));
    auto *edit = form->findChild<QDateTimeEdit *>(picker);
    QVERIFY(edit);
    const bool isTime = qobject_cast<QTimeEdit *>(edit) != nullptr;
    if (isTime)
        edit->setTime(QTime(8, 15, 30));
    else
        edit->setDate(QDate(2024, 5, 1));
    const QDateTime before = edit->dateTime();
    QLineEdit *line = edit->findChild<QLineEdit *>();
    QVERIFY(line);
    const QString shown = line->text();

    // Into the picker with the mouse, as the operator does: a click on the character named, or
    // the middle of the text.
    auto clickAt = [&](int repeat) {
        QPoint at = line->rect().center();
        if (select.size() == 1) {
            const int i = int(shown.indexOf(select));
            QVERIFY2(i >= 0, qPrintable(shown));
            // The middle of that character, from where the line edit begins its text.
            const QFontMetrics metrics = line->fontMetrics();
            at.setX(line->contentsRect().left() + 2 + metrics.horizontalAdvance(shown.left(i)) +
                    metrics.horizontalAdvance(shown.at(i)) / 2);
        }
        const QPoint global = line->mapToGlobal(at);
        QVERIFY(
            xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                     QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                     QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), kShownMs);
    };
    if (select == QStringLiteral("triple click")) {
        clickAt(3);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(line->selectedText(), shown, kShownMs);
    } else if (select == QStringLiteral("Ctrl+A")) {
        clickAt(1);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QTRY_COMPARE_WITH_TIMEOUT(line->selectedText(), shown, kShownMs);
    } else {
        clickAt(1);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!line->hasSelectedText(), kShownMs);
        // The click lands beside the character named, in its field.
        const int cursor = line->cursorPosition();
        const int i = int(shown.indexOf(select));
        QVERIFY2(cursor == i || cursor == i + 1,
                 qPrintable(QStringLiteral("%1 in %2").arg(cursor).arg(shown)));
    }

    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), typed}));
    // The typing stands as typed until it ends.
    QTRY_VERIFY2_WITH_TIMEOUT(line->text() != shown, qPrintable(line->text()), kShownMs);
    QCOMPARE(edit->dateTime(), before);
    QVERIFY(xdotool({QStringLiteral("key"), end}));
    QTRY_COMPARE_WITH_TIMEOUT(edit->dateTime(), value, kShownMs);
    QCOMPARE(line->text(), edit->locale().toString(value, edit->displayFormat()));
}

int main(int argc, char **argv)
{
    // The windows open on the test's own X server, where xdotool's keys arrive; without one the
    // suite skips, offscreen.
    OwnDisplay display;
    g_display = &display;
    if (display.isRunning()) {
        qputenv("DISPLAY", display.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("XAUTHORITY");
        // No session bus goes with this display: Qt looking for one would only leave libdbus's
        // buffers behind at exit.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    QApplication app(argc, argv);
    PickerKeyboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_picker_keyboard.moc"
