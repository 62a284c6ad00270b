#pragma once

#include "MeasurementStore.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace quorvane {

class BackgroundJob;

// One window of a kind for the whole run, as the history windows are: shown modeless and
// without owner, loaded afresh when none is open, else the open one brought forward as it is
// (its pickers and contents untouched). Closing it discards it.
template <typename Window> class SingleWindow
{
public:
    static Window *show(const StoreFactory &factory)
    {
        QPointer<Window> &window = open();
        if (!window) {
            window = new Window(factory);
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }
    // The open window, or nullptr.
    static Window *instance() { return open(); }

private:
    static QPointer<Window> &open()
    {
        static QPointer<Window> window;
        return window;
    }
};

// What a history window is at its load: its object name and caption, the Song face, a fixed
// size at its place in twips, and its file dialogs kept off the store's files.
void setUpHistoryWindow(QWidget *window, const QString &objectName, const QString &caption,
                        const QRect &twipsGeometry);

// A command button of a window, named as the window names it, at its place in twips.
QPushButton *commandButton(QWidget *window, const char *objectName, const QString &caption,
                           const QRect &twipsGeometry);

// "<what>失败：<reason>" in a warning over the window, under the window's caption. Returns at
// once: the box closes itself and nothing waits for it.
void showFailure(QWidget *window, const QString &what, const QString &reason);

// The end of a long job (an export) that may have outlived the window it was started from: over the
// window while it is open, else in a box of its own under caption. Return at once, as above.
// "<what>失败：<reason>" in a warning;
void showJobFailure(QWidget *window, const QString &caption, const QString &what, const QString &reason);
// "<what>完成：<result>" (the file written) in an information box.
void showJobDone(QWidget *window, const QString &caption, const QString &what, const QString &result);
// "<what>完成：<result>", as a status line or a box shows it.
QString jobDoneText(const QString &what, const QString &result);

// The end of an export job started from window, told as above: a failure in a box, the file
// written in the window's status line (in a box of its own once the window is gone); then, while
// the window is open, afterwards with the outcome. The job is deleted after.
void tellExportEnd(QWidget *window, QLabel *status, BackgroundJob *job, const QString &what,
                   const QString &path, const std::function<void(const Status &written)> &afterwards);

// A window's status line: a text of the window's own about what it shows (a range without rows,
// an export done), never a question; empty when there is nothing to say.
QLabel *statusLine(QWidget *window, const QRect &twipsGeometry);
// What a history window says when the range it was asked for holds no row.
QString noRowsInRange();

} // namespace quorvane
