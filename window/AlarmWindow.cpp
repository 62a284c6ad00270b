/*
 * Rebuilds two tables from the monitor's snapshot each time it signals a change: active alarms in
 * the upper one, recent events in the lower one. A rebuild restores the operator's selection by
 * alarm name, then sets the button from the row that ends up selected. The button only passes a
 * name to the monitor and edits no cell, so an acknowledgement appears through the next rebuild.
 * Cells are placed by position, so the column enums, the header lists and the cell lists must keep
 * the same order.
 */
#include "AlarmWindow.h"

#include "AlarmMonitor.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// Columns of the upper table. chosenAlarm and showAcknowledge read cells back by these numbers, so
// moving a column means moving its header and its cell in showActive as well.
enum ActiveColumn
{
    kNameColumn,
    kStateColumn,
    kSinceColumn,
    kValueColumn,
    kTextColumn,
    kAcknowledgedColumn,
    kActiveColumns,
};

enum PastColumn
{
    kAtColumn,
    kPastNameColumn,
    kPastStateColumn,
    kPastValueColumn,
    kPastTextColumn,
    kPastColumns,
};

// Local time to the second. A time of zero or less gives an empty cell rather than a date in 1970.
QString timeText(qint64 atMs)
{
    return atMs > 0 ? QDateTime::fromMSecsSinceEpoch(atMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                    : QString();
}

// At most ten significant digits: 21.5 stays "21.5" and 1234567.891234 becomes "1234567.891". A
// missing value gives an empty cell, which keeps it apart from a real 0.
QString valueText(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'g', 10) : QString();
}

QString changeText(AlarmChange change)
{
    switch (change) {
    case AlarmChange::Active:
        return AlarmWindow::tr("报警中");
    case AlarmChange::Cleared:
        return AlarmWindow::tr("已消除");
    case AlarmChange::Acknowledged:
        return AlarmWindow::tr("已确认");
    }
    return {};
}

// The column count comes from the headers, so the two cannot differ. The grid starts without rows
// and belongs to its parent.
QTableWidget *table(QWidget *parent, const char *name, const QStringList &headers)
{
    auto *grid = new QTableWidget(0, int(headers.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// The row must already exist, so callers insert it or set the row count first. The table takes
// ownership of the new items.
void setRow(QTableWidget *grid, int row, const QStringList &cells)
{
    for (int column = 0; column < cells.size(); ++column)
        grid->setItem(row, column, new QTableWidgetItem(cells.at(column)));
}

} // namespace

AlarmWindow::AlarmWindow(AlarmMonitor *monitor, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_monitor(monitor)
{
    setObjectName(QStringLiteral("alarmWindow"));
    setWindowTitle(tr("报警"));
    m_active =
        table(this, "activeAlarms",
              {tr("名称"), tr("状态"), tr("起始时间"), tr("数值"), tr("说明"), tr("已确认", "column")});
    m_past = table(this, "pastAlarms", {tr("时间"), tr("名称"), tr("状态"), tr("数值"), tr("说明")});
    // Only a selection in the upper table has a meaning here, as it picks the alarm to
    // acknowledge.
    m_past->setSelectionMode(QAbstractItemView::NoSelection);
    m_acknowledgeButton = new QPushButton(tr("确认"), this);
    m_acknowledgeButton->setObjectName(QStringLiteral("acknowledgeButton"));
    m_acknowledgeButton->setAutoDefault(false);

    auto *activeCaption = new QLabel(tr("当前报警"), this);
    auto *pastCaption = new QLabel(tr("报警记录"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_acknowledgeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(activeCaption);
    layout->addWidget(m_active, 1);
    layout->addLayout(buttons);
    layout->addWidget(pastCaption);
    // Spare height is shared one to two, with the larger part going to the record.
    layout->addWidget(m_past, 2);
    resize(760, 520);

    connect(m_active, &QTableWidget::itemSelectionChanged, this, &AlarmWindow::showAcknowledge);
    connect(m_acknowledgeButton, &QPushButton::clicked, this, &AlarmWindow::acknowledgeClicked);
    // Without a monitor the window still opens, with empty tables and a disabled button.
    if (m_monitor)
        connect(m_monitor, &AlarmMonitor::changed, this, &AlarmWindow::refresh);
    // The signal only reports later changes, so the first contents are fetched here.
    refresh();
}

// Whole rows are selected, one at a time, so the first selected item is enough to find the row.
QString AlarmWindow::chosenAlarm() const
{
    const QList<QTableWidgetItem *> chosen = m_active->selectedItems();
    if (chosen.isEmpty())
        return {};
    const QTableWidgetItem *name = m_active->item(chosen.first()->row(), kNameColumn);
    return name ? name->text() : QString();
}

// The button comes last because it reads the selection and the acknowledged flag that showActive
// has just rebuilt.
void AlarmWindow::refresh()
{
    showActive();
    showPast();
    showAcknowledge();
}

void AlarmWindow::showActive()
{
    // The operator's choice stays on its alarm while the rows around it come and go.
    const QString chosen = chosenAlarm();
    // Clearing and reselecting would otherwise run showAcknowledge in the middle of the rebuild.
    // Only the table's own signals are silenced, not its model's, so the view still follows the
    // rows.
    const QSignalBlocker quiet(m_active);
    m_active->clearContents();
    m_active->setRowCount(0);
    if (!m_monitor)
        return;
    const AlarmSnapshot snapshot = m_monitor->snapshot();
    for (const AlarmStatus &alarm : snapshot.alarms) {
        if (alarm.state != AlarmState::Active)
            continue;
        // The row is counted in the table, not in the snapshot: if the second of three alarms is
        // not active, the third lands in row 1.
        const int row = m_active->rowCount();
        m_active->insertRow(row);
        setRow(m_active, row,
               {alarm.name, changeText(AlarmChange::Active), timeText(alarm.sinceMs), valueText(alarm.value),
                alarm.text, alarm.acknowledged ? tr("是") : tr("否")});
        // The flag is stored beside the translated text so that the button never depends on the
        // wording of the cell.
        m_active->item(row, kAcknowledgedColumn)->setData(Qt::UserRole, alarm.acknowledged);
        // If the chosen alarm is no longer active, nothing matches and the table is left without a
        // selection.
        if (alarm.name == chosen)
            m_active->selectRow(row);
    }
    m_active->resizeColumnsToContents();
}

void AlarmWindow::showPast()
{
    m_past->clearContents();
    m_past->setRowCount(0);
    if (!m_monitor)
        return;
    const AlarmSnapshot snapshot = m_monitor->snapshot();
    // Every event gets a row, so the count is set at once and snapshot index and table row are the
    // same.
    m_past->setRowCount(int(snapshot.recent.size()));
    for (int row = 0; row < snapshot.recent.size(); ++row) {
        const AlarmEvent &event = snapshot.recent.at(row);
        setRow(
            m_past, row,
            {timeText(event.atMs), event.alarm, changeText(event.state), valueText(event.value), event.text});
    }
    m_past->resizeColumnsToContents();
}

void AlarmWindow::showAcknowledge()
{
    const QList<QTableWidgetItem *> chosen = m_active->selectedItems();
    const QTableWidgetItem *acknowledged =
        chosen.isEmpty() ? nullptr : m_active->item(chosen.first()->row(), kAcknowledgedColumn);
    // Enabled only with a monitor, a chosen row and an alarm not yet acknowledged.
    m_acknowledgeButton->setEnabled(m_monitor && acknowledged && !acknowledged->data(Qt::UserRole).toBool());
}

void AlarmWindow::acknowledgeClicked()
{
    const QString alarm = chosenAlarm();
    // The monitor is held by a QPointer and may have been destroyed since the button was enabled.
    if (!m_monitor || alarm.isEmpty())
        return;
    // The monitor tells the acknowledgement, and the tables follow it from there.
    m_monitor->acknowledge(alarm);
}

} // namespace quorvane
