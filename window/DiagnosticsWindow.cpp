/*
 * Shows the station's per-device counters in a small table, reread on a timer while the window is
 * visible. The first showSite adds a line filter and two tables over a shared site model; until
 * then m_site is null, and the code that needs the site checks it. Device changes and readings are
 * pushed into that model as they come, while refresh adds the station's own counters and the
 * current time. The line filter and the chosen device act on sort proxies and leave the model
 * untouched. History and energy views are opened through callbacks supplied from outside.
 */
#include "DiagnosticsWindow.h"

#include "OperatorTexts.h"
#include "SiteDevicesModel.h"
#include "SongFont.h"
#include "Station.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

constexpr qreal kPoints = 9;
// Room for a dozen devices and their points at once; a larger site scrolls.
constexpr QSize kSiteSize(1180, 860);

// Only the rows whose role holds exactly this text; empty: every row.
void filterExactly(QSortFilterProxyModel *proxy, int role, const QString &text)
{
    // The proxy looks at its default key column, so the role is read from the first column of each
    // row.
    proxy->setFilterRole(role);
    // The anchors keep "L1" from also matching "L10", and escaping makes a dot in a name match
    // only a dot. An empty pattern lets every row through.
    proxy->setFilterRegularExpression(text.isEmpty() ? QString()
                                                     : '^' + QRegularExpression::escape(text) + '$');
}

// The latest good reply of any device: the last reading the station took.
QDateTime lastReadingOf(const DeviceDiagnostics &diagnostics)
{
    // Stays invalid when no device has replied yet. Devices without a valid moment are skipped,
    // since comparing with one would say nothing about age.
    QDateTime latest;
    for (const PolledDevice device : kPolledDevices) {
        const QDateTime at = diagnostics.counters(device).lastGoodReply;
        if (at.isValid() && (!latest.isValid() || at > latest))
            latest = at;
    }
    return latest;
}

} // namespace

// The station is read without a null check on every refresh, so it must be valid here and stay
// alive as long as the window can refresh.
DiagnosticsWindow::DiagnosticsWindow(const Station *station, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_station(station)
{
    setObjectName(QStringLiteral("DiagnosticsWindow"));
    setWindowTitle(tr("通讯诊断"));
    setFont(songFont(kPoints));

    auto line = [this](const char *name) {
        auto *label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse); // a device path can be copied
        return label;
    };
    m_device = line("deviceLine");
    m_automatic = line("automaticLine");
    m_lastReading = line("lastReadingLine");

    m_table = new QTableWidget(static_cast<int>(kPolledDevices.size()), ColumnCount, this);
    m_table->setObjectName(QStringLiteral("diagnosticsTable"));
    m_table->setHorizontalHeaderLabels(
        {tr("请求"), tr("正常应答"), tr("坏帧"), tr("错误应答"), tr("无应答"), tr("最近正常应答")});
    // These captions are set by position, so their order has to agree with the row that row()
    // gives each device.
    m_table->setVerticalHeaderLabels({tr("智能电表"), tr("数字电表"), tr("温度模块")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every cell is created once here, because refresh writes to item() without checking it for
    // null.
    for (int r = 0; r < m_table->rowCount(); ++r) {
        for (int c = 0; c < ColumnCount; ++c) {
            auto *cell = new QTableWidgetItem;
            cell->setTextAlignment(c == LastGoodColumn ? Qt::AlignCenter
                                                       : (Qt::AlignRight | Qt::AlignVCenter));
            m_table->setItem(r, c, cell);
        }
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_device);
    layout->addWidget(m_automatic);
    layout->addWidget(m_lastReading);
    layout->addWidget(m_table);
    // The window is as large as its table and lines: it grows with the counters' digits and
    // never cuts a column.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The timer is only prepared here; showEvent starts it and hideEvent stops it.
    m_refresh = new QTimer(this);
    m_refresh->setObjectName(QStringLiteral("diagnosticsRefresh"));
    m_refresh->setInterval(kRefreshIntervalMs);
    connect(m_refresh, &QTimer::timeout, this, &DiagnosticsWindow::refresh);

    // Fills the cells and fits the table before the window is first shown.
    refresh();
}

// Runs on each timer tick, on showing the window and after a new site is set. It rereads
// everything from the station, so a missed tick loses nothing.
void DiagnosticsWindow::refresh()
{
    const DeviceDiagnostics &diagnostics = m_station->diagnostics();
    m_device->setText(texts::deviceInUse(m_station->device()));
    m_automatic->setText(texts::automaticState(m_station->automatic()));
    m_lastReading->setText(texts::lastReading(lastReadingOf(diagnostics)));

    for (const PolledDevice device : kPolledDevices) {
        const DeviceCounters &c = diagnostics.counters(device);
        const int r = row(device);
        m_table->item(r, RequestsColumn)->setText(QString::number(c.requestsSent));
        m_table->item(r, GoodColumn)->setText(QString::number(c.goodReplies));
        m_table->item(r, BadFrameColumn)->setText(QString::number(c.badFrames));
        m_table->item(r, ErrorColumn)->setText(QString::number(c.errorReplies));
        m_table->item(r, MissingColumn)->setText(QString::number(c.missingReplies));
        m_table->item(r, LastGoodColumn)
            ->setText(c.lastGoodReply.isValid() ? texts::moment(c.lastGoodReply) : tr("从未"));
        // The station's polled devices also feed the site model, so their counts there advance
        // with this timer and not through deviceChanged.
        if (m_site)
            m_site->legacyChanged(device, c);
    }
    // Must follow the texts, as a counter going from 999 to 1000 may need a wider column.
    fitTable();
    // The ages count on the clock of the screen; each reading keeps the time it was taken.
    if (m_site)
        m_site->setNow(QDateTime::currentMSecsSinceEpoch());
}

// May be called again with another site: the tables are built only once, while the model, the
// filter entries and the column widths are renewed.
void DiagnosticsWindow::showSite(const Site &site)
{
    if (!m_site)
        buildSiteArea();
    // The model takes the site first because the filter below is filled from its lines().
    m_site->setSite(site, m_station->linePlan());
    // Clearing the box and adding the first entry both change the current index, and each would
    // run filterByLine on a half-filled list. It is called once below instead.
    m_lineFilter->blockSignals(true);
    m_lineFilter->clear();
    // The empty data of this entry is what filterExactly takes as no filter. Being the first entry
    // added to an empty box it becomes current, so a new site starts with all its lines shown.
    m_lineFilter->addItem(tr("全部线路"), QString());
    for (const QString &line : m_site->lines())
        m_lineFilter->addItem(line, line);
    m_lineFilter->blockSignals(false);
    filterByLine();
    refresh();
    // Comes after refresh so that the widths start from cells that already hold counts.
    fitSiteColumns();
}

void DiagnosticsWindow::fitSiteColumns()
{
    // Once for a site, not at every count that grows: as wide as the names, and as the widest
    // count, moment, state, value and age the columns will come to hold.
    m_devices->resizeColumnsToContents();
    m_points->resizeColumnsToContents();
    const QFontMetrics metrics = m_devices->fontMetrics();
    // Two average characters stand in for the cell's margins, which the bare text width leaves
    // out.
    const int room = 2 * metrics.averageCharWidth();
    // Only ever widens: it starts from the width fitted to the contents and takes the widest
    // sample text if that needs more.
    auto atLeast = [room, &metrics](QTableView *view, int column, const QStringList &texts) {
        int width = view->columnWidth(column);
        for (const QString &text : texts)
            width = std::max(width, metrics.horizontalAdvance(text) + room);
        view->setColumnWidth(column, width);
    };
    // Room for eight digits, so counts up to 99999999 fit without refitting.
    const QString count = QStringLiteral("00000000");
    atLeast(m_devices, SiteDevicesModel::StateColumn,
            {SiteDevicesModel::healthText(DeviceHealth::Unknown),
             SiteDevicesModel::healthText(DeviceHealth::Answering),
             SiteDevicesModel::healthText(DeviceHealth::NotAnswering),
             SiteDevicesModel::healthText(DeviceHealth::BackedOff)});
    for (const int column : {SiteDevicesModel::RequestsColumn, SiteDevicesModel::RepliesColumn,
                             SiteDevicesModel::RefusedColumn, SiteDevicesModel::MissingColumn})
        atLeast(m_devices, column, {count});
    atLeast(m_devices, SiteDevicesModel::LastReplyColumn, {texts::moment(QDateTime::currentDateTime())});
    // Negative samples with exponents leave room for the sign, the decimal point and the exponent.
    // The 'g' format turns to an exponent below 0.0001, so the second sample has one at any
    // precision.
    atLeast(m_points, SitePointsModel::ValueColumn,
            {QString::number(-1.2345678e7, 'g', SitePointsModel::kShownDigits),
             QString::number(-1.2345678e-5, 'g', SitePointsModel::kShownDigits)});
    atLeast(m_points, SitePointsModel::UnitColumn, {QStringLiteral("m³/h")});
    // The two ages are 59 minutes 59 seconds and 23 hours 59 minutes, given in milliseconds.
    atLeast(m_points, SitePointsModel::AgeColumn,
            {SitePointsModel::ageText(3'599'000), SitePointsModel::ageText(86'340'000)});
}

// Runs once, from the first showSite. It creates the model before the views that read it and
// leaves the line filter empty for showSite to fill.
void DiagnosticsWindow::buildSiteArea()
{
    m_site = new SiteDevicesModel(this);
    m_site->setObjectName(QStringLiteral("siteDevicesModel"));

    auto *filterLabel = new QLabel(tr("线路："), this);
    filterLabel->setObjectName(QStringLiteral("siteLineLabel"));
    m_lineFilter = new QComboBox(this);
    m_lineFilter->setObjectName(QStringLiteral("siteLineFilter"));
    m_lineFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filterLabel->setBuddy(m_lineFilter);
    // The box is still empty, so this cannot fire before the tables that filterByLine uses exist.
    connect(m_lineFilter, &QComboBox::currentIndexChanged, this, &DiagnosticsWindow::filterByLine);

    // Each view gets a proxy of its own, handed back through the pointer argument, so the two
    // tables sort and filter independently. Sorting uses a separate role, so the order need not
    // follow the displayed text.
    auto table = [this](const char *name, QAbstractItemModel *source, QSortFilterProxyModel **proxy,
                        int sortRole) {
        *proxy = new QSortFilterProxyModel(this);
        (*proxy)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Sort"));
        (*proxy)->setSourceModel(source);
        (*proxy)->setSortRole(sortRole);
        auto *view = new QTableView(this);
        view->setObjectName(QString::fromLatin1(name));
        view->setModel(*proxy);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setWordWrap(false);
        view->verticalHeader()->hide();
        // With word wrap off a row holds one line of text, so a fixed height of the font plus 6
        // pixels replaces measuring each row.
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        view->horizontalHeader()->setStretchLastSection(true);
        // The site's own order until the operator sorts by a column.
        view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        // Switching sorting on sorts at once by the indicator's column, so the indicator has to be
        // cleared before this call.
        view->setSortingEnabled(true);
        return view;
    };
    m_devices = table("siteDevicesTable", m_site, &m_devicesView, SiteDevicesModel::SortRole);
    m_points = table("sitePointsTable", m_site->points(), &m_pointsView, SitePointsModel::SortRole);
    // The age beside its value, not at the far side of the window.
    m_points->horizontalHeader()->setStretchLastSection(false);
    // setModel gives the view a new selection model, so this connection has to follow it and would
    // be lost if the model were set again.
    connect(m_devices->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DiagnosticsWindow::showPointsOfChosenDevice);

    // The chosen device's points over time, in the points history.
    m_pointHistory = new QPushButton(tr("测点历史"), this);
    m_pointHistory->setObjectName(QStringLiteral("sitePointHistory"));
    // The opener may be set before or after this button exists. This line covers the first case
    // and setPointHistoryOpener the second.
    m_pointHistory->setEnabled(bool(m_pointHistoryOpener));
    connect(m_pointHistory, &QPushButton::clicked, this, [this] {
        // With no device chosen the opener is still called, with an empty list.
        if (m_pointHistoryOpener)
            m_pointHistoryOpener(pointsOfChosenDevice());
    });

    // The chosen meter's consumption by day and tariff period.
    m_energy = new QPushButton(tr("能耗统计"), this);
    m_energy->setObjectName(QStringLiteral("siteEnergy"));
    m_energy->setEnabled(bool(m_energyOpener));
    connect(m_energy, &QPushButton::clicked, this, [this] {
        // The name is empty when no device is chosen, so the opener has to accept that.
        if (m_energyOpener)
            m_energyOpener(chosenDevice());
    });

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(m_lineFilter);
    filterRow->addStretch();
    filterRow->addWidget(m_pointHistory);
    filterRow->addWidget(m_energy);

    // This is the layout made in the constructor, so the site area goes below the counters table.
    auto *outer = qobject_cast<QVBoxLayout *>(layout());
    outer->addLayout(filterRow);
    // Spare height is shared three to two between devices and points.
    outer->addWidget(m_devices, 3);
    outer->addWidget(m_points, 2);
    // The site's tables scroll: the window is no longer as large as its contents, and the bounds
    // the fixed size left behind go with it.
    outer->setSizeConstraint(QLayout::SetDefaultConstraint);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The preferred size is cut to the free area of the screen, so on a 1024 x 768 area the window
    // opens at 1024 x 768.
    QSize size = kSiteSize;
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableSize());
    resize(size);
}

void DiagnosticsWindow::filterByLine()
{
    const QString line = m_lineFilter->currentData().toString();
    // A device chosen on another line would be hidden by the filter, so the choice is dropped
    // first. If there was one, this also runs showPointsOfChosenDevice, which returns the points
    // from the device filter to the line filter.
    m_devices->clearSelection();
    filterExactly(m_devicesView, SiteDevicesModel::LineRole, line);
    filterExactly(m_pointsView, SitePointsModel::LineRole, line);
}

// An empty function disables the button. If the site area is not built yet the opener is only
// stored, and buildSiteArea reads it.
void DiagnosticsWindow::setPointHistoryOpener(std::function<void(const QStringList &points)> opener)
{
    m_pointHistoryOpener = std::move(opener);
    if (m_pointHistory)
        m_pointHistory->setEnabled(bool(m_pointHistoryOpener));
}

// Works like setPointHistoryOpener: stored at any time, applied to the button once that exists.
void DiagnosticsWindow::setEnergyOpener(std::function<void(const QString &device)> opener)
{
    m_energyOpener = std::move(opener);
    if (m_energy)
        m_energy->setEnabled(bool(m_energyOpener));
}

// The index comes from the view's proxy and the name is read through it, so the result is right
// under any sorting or filter. Empty without a site or a chosen row.
QString DiagnosticsWindow::chosenDevice() const
{
    if (!m_site)
        return {};
    const QModelIndexList chosen = m_devices->selectionModel()->selectedRows(SiteDevicesModel::NameColumn);
    return chosen.isEmpty() ? QString() : chosen.first().data().toString();
}

// Builds names of the form device.quantity: device "M1" with quantity "Ua" gives "M1.Ua". It walks
// the model and not the proxy, so the list keeps the model's order however the table is sorted.
QStringList DiagnosticsWindow::pointsOfChosenDevice() const
{
    QStringList points;
    const QString device = chosenDevice();
    if (device.isEmpty())
        return points;
    // A device name that is not empty means the site exists, so m_site needs no check here.
    const SitePointsModel *all = m_site->points();
    for (int row = 0; row < all->rowCount(); ++row) {
        const QModelIndex at = all->index(row, SitePointsModel::QuantityColumn);
        if (at.data(SitePointsModel::DeviceRole).toString() == device)
            points << device + QLatin1Char('.') + at.data().toString();
    }
    return points;
}

void DiagnosticsWindow::showPointsOfChosenDevice()
{
    const QModelIndexList chosen = m_devices->selectionModel()->selectedRows(SiteDevicesModel::NameColumn);
    if (chosen.isEmpty()) {
        // Without a chosen device the table falls back to all points of the current line.
        filterExactly(m_pointsView, SitePointsModel::LineRole, m_lineFilter->currentData().toString());
        return;
    }
    // The proxy holds one filter at a time, so the device replaces the line. Nothing is lost by
    // that, as the chosen row already passed the line filter.
    filterExactly(m_pointsView, SitePointsModel::DeviceRole, chosen.first().data().toString());
}

// Changes that arrive before the first showSite are dropped, as there is no model to hold them.
void DiagnosticsWindow::deviceChanged(const QString &line, int device, DeviceHealth health,
                                      const PolledCounts &counts)
{
    if (m_site)
        m_site->deviceChanged(line, device, health, counts);
}

// Taken in even while the window is hidden, since only the refresh timer stops then. Before the
// first showSite the readings are dropped.
void DiagnosticsWindow::readingsTaken(const QList<Reading> &readings)
{
    if (m_site)
        m_site->readingsTaken(readings);
}

void DiagnosticsWindow::fitTable()
{
    // The whole table in view and nothing more: every column at its contents' width with room on
    // either side, every row, no scroll bar.
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    const int room = 2 * m_table->fontMetrics().averageCharWidth();
    // The widths were set afresh just above, so the extra room does not pile up from one refresh
    // to the next.
    for (int c = 0; c < ColumnCount; ++c)
        m_table->setColumnWidth(c, m_table->columnWidth(c) + room);
    QHeaderView *down = m_table->verticalHeader();
    down->setMinimumWidth(down->sizeHint().width() + room);
    const int frame = 2 * m_table->frameWidth();
    // Width is the row captions plus the columns plus both frame edges: captions of 80, columns of
    // 500 and a frame of 1 give 582. The height is summed the same way from the header and the
    // rows.
    m_table->setFixedSize(down->minimumWidth() + m_table->horizontalHeader()->length() + frame,
                          m_table->horizontalHeader()->sizeHint().height() + down->length() + frame);
}

void DiagnosticsWindow::showEvent(QShowEvent *event)
{
    // Refreshes before starting the timer, so a reopened window does not show old counts until the
    // first tick.
    refresh();
    m_refresh->start();
    QWidget::showEvent(event);
}

void DiagnosticsWindow::hideEvent(QHideEvent *event)
{
    // A hidden window need not reread the station; showEvent catches up when it returns.
    m_refresh->stop();
    QWidget::hideEvent(event);
}

} // namespace quorvane
