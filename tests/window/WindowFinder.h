#pragma once

// Finds the controls of the main window by the names the station gives them.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class WindowFinder
{
public:
    explicit WindowFinder(QWidget *form)
        : m_form(form)
    {}

    template <typename T> T *find(const QString &name) const
    {
        T *widget = m_form->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    QWidget *widget(const QString &name) const { return find<QWidget>(name); }
    QPushButton *command(int n) const { return find<QPushButton>(QStringLiteral("Command%1").arg(n)); }
    QLineEdit *text(int n) const { return find<QLineEdit>(QStringLiteral("Text%1").arg(n)); }
    QPlainTextEdit *text2() const { return find<QPlainTextEdit>(QStringLiteral("Text2")); }
    QLabel *status() const { return find<QLabel>(QStringLiteral("Picture1")); }
    QTimer *timer(int n) const { return find<QTimer>(QStringLiteral("Timer%1").arg(n)); }

    // The box that answers an operator's action, and the one that warns by itself.
    QMessageBox *notice() const { return find<QMessageBox>(QStringLiteral("noticeBox")); }
    QMessageBox *warning() const { return find<QMessageBox>(QStringLiteral("warningBox")); }

    // Every message box on screen, wherever it came from.
    static QList<QMessageBox *> shownMessageBoxes()
    {
        QList<QMessageBox *> shown;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                shown.append(box);
        }
        return shown;
    }

    static void dismiss(QMessageBox *box)
    {
        if (box && box->isVisible())
            box->button(QMessageBox::Ok)->click();
    }

    // Answers every box still on screen, as the operator would with OK.
    static void dismissAll()
    {
        for (QMessageBox *box : shownMessageBoxes())
            dismiss(box);
    }

private:
    QWidget *m_form;
};
