#include "Form1.h"

#include "OperatorTexts.h"
#include "StationBox.h"

#include <QLabel>
#include <QMessageBox>

// What the main window tells the operator: its status line, the notice box, and the one warning
// box with the store's failure and the notices that follow it.

namespace quorvane {

QString Form1::statusText() const
{
    return m_statusLine->text();
}

void Form1::writeStatus(const QString &text)
{
    // Writing replaces the whole line, so the status never shows two texts at once.
    m_statusLine->setText(text);
}

void Form1::tell(const QString &text)
{
    m_notice->setText(text);
    if (!m_notice->isVisible())
        m_notice->open();
    else
        static_cast<StationBox *>(m_notice)->refit(); // new text, new size
}

bool Form1::warn(Warning about, const QString &text, bool replaceShown)
{
    if (m_warning->isVisible() && !replaceShown)
        return false;
    m_warningAbout = about;
    // Good news (the port back, the store writing again) is no warning.
    const bool goodNews = about == Warning::PortRestored || about == Warning::StoreRecovered;
    m_warning->setIcon(goodNews ? QMessageBox::Information : QMessageBox::Warning);
    m_warning->setText(text);
    if (!m_warning->isVisible())
        m_warning->show();
    else
        static_cast<StationBox *>(m_warning)->refit(); // new text, new size
    return true;
}

void Form1::showStoreProblem(const QString &where, const QString &why)
{
    if (m_storeProblem)
        return;
    m_storeProblem = true;
    m_storeFailure = texts::storeProblem(where, why);
    m_storeNotes.clear();
    m_droppedNote.clear();
    showStoreTexts();
}

void Form1::showStoreNotice(const QString &where, const QString &text)
{
    if (!m_storeProblem)
        showStoreProblem(where, text);
    else if (!m_storeNotes.contains(text)) {
        m_storeNotes.append(text);
        showStoreTexts();
    }
}

void Form1::showRowsDropped(const QString &where, qint64 total)
{
    const bool news = m_droppedNote.isEmpty();
    if (!m_storeProblem)
        showStoreProblem(where, texts::droppedRows(total));
    m_droppedNote = texts::droppedRows(total);
    // A row is given up every second once the queue is full: the first is news and opens the box
    // again, later counts only bring the box on screen up to date.
    if (news || (m_warning->isVisible() && m_warningAbout == Warning::Store))
        showStoreTexts();
}

void Form1::showStoreTexts()
{
    // The failure stays at the top, so whatever came after it is read beside its cause.
    QStringList lines{m_storeFailure};
    lines += m_storeNotes;
    if (!m_droppedNote.isEmpty())
        lines.append(m_droppedNote);
    lines.removeDuplicates();
    warn(Warning::Store, lines.join(QLatin1Char('\n')), true);
}

void Form1::showStoreRecovered()
{
    if (!m_storeProblem)
        return;
    m_storeProblem = false;
    m_storeFailure.clear();
    m_storeNotes.clear();
    m_droppedNote.clear();
    warn(Warning::StoreRecovered, texts::storeRecovered(), true);
}

} // namespace quorvane
