/*
 * Lets the user pick meters, a date range and a step, reads the energy figures on a background
 * thread, and shows them as a stacked bar chart and a table. query() checks the choices and starts
 * the read; its end leads to showFigures(), which stores the result in m_shown. Export and print
 * preview work from m_shown, not from the controls, so they match what is on screen even after the
 * choices have been changed. m_job and m_export mark a running read and a running export, and
 * allow one of each at a time. showSingle() keeps one such window open for the program.
 */
#include "EnergyWindow.h"

#include "EnergyReportPdf.h"
#include "EnergyTable.h"
#include "FileDialogs.h"
#include "HistoryText.h"
#include "HistoryWindow.h"
#include "SongFont.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvane {

EnergyWindow::EnergyWindow(StoreFactory factory, Site site, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
    , m_site(std::move(site))
{
    guardFileDialogs();
    setObjectName(QStringLiteral("EnergyWindow"));
    setWindowTitle(HistoryTr::tr("能耗统计"));
    setFont(songFont(9));
    resize(1180, 760);

    auto *chooser = new QWidget(this);
    auto *chooserLayout = new QVBoxLayout(chooser);
    chooserLayout->setContentsMargins(0, 0, 0, 0);
    auto *metersLabel = new QLabel(HistoryTr::tr("表计"), chooser);
    m_meters = new QListWidget(chooser);
    m_meters->setObjectName(QStringLiteral("energyMeterList"));
    metersLabel->setBuddy(m_meters);
    for (const QString &meter : energyMeters(m_site)) {
        auto *item = new QListWidgetItem(meter, m_meters);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Every meter at first, as the exports take them.
        item->setCheckState(Qt::Checked);
    }
    if (m_meters->count() > 0)
        m_meters->setCurrentRow(0);
    chooserLayout->addWidget(metersLabel);
    chooserLayout->addWidget(m_meters);
    chooser->setMinimumWidth(160);

    const QDate today = QDate::currentDate();
    auto *monthLabel = new QLabel(HistoryTr::tr("月份"), this);
    // Only year and month are visible in this field; query() goes back to the first of the month
    // whatever day the date holds.
    m_month = new QDateEdit(QDate(today.year(), today.month(), 1), this);
    m_month->setObjectName(QStringLiteral("energyMonth"));
    m_month->setDisplayFormat(QStringLiteral("yyyy-MM"));
    monthLabel->setBuddy(m_month);
    m_byDays = new QCheckBox(HistoryTr::tr("日期范围"), this);
    m_byDays->setObjectName(QStringLiteral("energyByDays"));
    m_from = new QDateEdit(QDate(today.year(), today.month(), 1), this);
    m_from->setObjectName(QStringLiteral("energyFrom"));
    m_from->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_from->setCalendarPopup(true);
    auto *toLabel = new QLabel(HistoryTr::tr("至"), this);
    m_to = new QDateEdit(today, this);
    m_to->setObjectName(QStringLiteral("energyTo"));
    m_to->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_to->setCalendarPopup(true);
    toLabel->setBuddy(m_to);
    auto *stepLabel = new QLabel(HistoryTr::tr("步长"), this);
    m_step = new QComboBox(this);
    m_step->setObjectName(QStringLiteral("energyStep"));
    // The step is kept as an int in the item's data, which query() and chooseStep() read back. Its
    // text is translated and cannot serve as a key.
    m_step->addItem(HistoryTr::tr("按日"), QVariant::fromValue(int(EnergyStep::Day)));
    m_step->addItem(HistoryTr::tr("按时"), QVariant::fromValue(int(EnergyStep::Hour)));
    stepLabel->setBuddy(m_step);
    m_query = new QPushButton(HistoryTr::tr("查询"), this);
    m_query->setObjectName(QStringLiteral("energyQueryButton"));
    m_query->setAutoDefault(true);
    connect(m_query, &QPushButton::clicked, this, &EnergyWindow::query);
    connect(m_byDays, &QCheckBox::toggled, this, &EnergyWindow::showRangeControls);
    // The signal fires only on a change, so the initial state of the date fields is set by a
    // direct call.
    showRangeControls();
    // What is shown, in a file or on paper: the same files and report as the command line's.
    m_exportCsv = new QPushButton(HistoryTr::tr("导出CSV…"), this);
    m_exportCsv->setObjectName(QStringLiteral("energyExportCsv"));
    m_exportXlsx = new QPushButton(HistoryTr::tr("导出XLSX…"), this);
    m_exportXlsx->setObjectName(QStringLiteral("energyExportXlsx"));
    m_preview = new QPushButton(HistoryTr::tr("打印预览"), this);
    m_preview->setObjectName(QStringLiteral("energyPreviewButton"));
    connect(m_exportCsv, &QPushButton::clicked, this, [this] { exportFromButton(EnergyFileFormat::Csv); });
    connect(m_exportXlsx, &QPushButton::clicked, this, [this] { exportFromButton(EnergyFileFormat::Xlsx); });
    connect(m_preview, &QPushButton::clicked, this, [this] {
        if (QPrintPreviewDialog *window = preview())
            window->open();
    });
    // Whole in either language, however narrow the window.
    for (QPushButton *button : {m_query, m_exportCsv, m_exportXlsx, m_preview}) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // The larger of the style's size hint and the measured text with a margin on either side
        // wins: a text of 60 pixels with margins of 6 needs 72, even if the hint says 70.
        button->setMinimumWidth(
            std::max(button->sizeHint().width(),
                     button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin));
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    // Nothing has been read yet, so this disables both exports and the preview.
    showOutputControls();

    auto *controls = new QHBoxLayout;
    controls->addWidget(monthLabel);
    controls->addWidget(m_month);
    controls->addSpacing(12);
    controls->addWidget(m_byDays);
    controls->addWidget(m_from);
    controls->addWidget(toLabel);
    controls->addWidget(m_to);
    controls->addSpacing(12);
    controls->addWidget(stepLabel);
    controls->addWidget(m_step);
    controls->addSpacing(12);
    controls->addWidget(m_query);
    controls->addStretch(1);
    controls->addWidget(m_exportCsv);
    controls->addWidget(m_exportXlsx);
    controls->addWidget(m_preview);

    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setFont(songFont(9));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_view = new QChartView(chart, this);
    m_view->setObjectName(QStringLiteral("energyChart"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumHeight(240);
    m_hover = new QLabel(this);
    m_hover->setObjectName(QStringLiteral("energyHover"));
    m_hover->setTextFormat(Qt::PlainText);

    m_table = new EnergyTable(this);
    m_tableView = new QTableView(this);
    m_tableView->setObjectName(QStringLiteral("energyTable"));
    m_tableView->setModel(m_table);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setWordWrap(false);
    m_tableView->verticalHeader()->hide();
    // Fixed rows share the one height set below, so the view need not measure each row's contents.
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(m_tableView->fontMetrics().height() + 6);
    m_tableView->horizontalHeader()->setStretchLastSection(true);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("energyStatus"));
    // File paths and error texts can end up here. As plain text, characters such as "<" are shown
    // as they are and not taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);

    auto *views = new QSplitter(Qt::Vertical, this);
    auto *chartArea = new QWidget(views);
    auto *chartLayout = new QVBoxLayout(chartArea);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(m_view, 1);
    chartLayout->addWidget(m_hover);
    views->addWidget(chartArea);
    views->addWidget(m_tableView);
    views->setStretchFactor(0, 1);
    views->setStretchFactor(1, 1);

    auto *right = new QVBoxLayout;
    right->addLayout(controls);
    right->addWidget(views, 1);
    right->addWidget(m_status);
    auto *sides = new QSplitter(Qt::Horizontal, this);
    auto *rightArea = new QWidget(sides);
    rightArea->setLayout(right);
    sides->addWidget(chooser);
    sides->addWidget(rightArea);
    sides->setStretchFactor(0, 1);
    sides->setStretchFactor(1, 5);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sides);

    const QList<QWidget *> order{m_meters, m_month,     m_byDays,     m_from,    m_to,   m_step,
                                 m_query,  m_exportCsv, m_exportXlsx, m_preview, m_view, m_tableView};
    // setTabOrder() links only two widgets at a time, so the chain is built pair by pair from
    // front to back.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    m_meters->setFocus();
}

EnergyWindow::~EnergyWindow()
{
    delete m_job; // cancels a read still running and waits for its thread
    // The file is what was asked for: an export goes on with its progress in a window of its own.
    if (m_export)
        m_export->outliveWindow();
}

// Sets the output buttons from m_shown and m_export, so it must be called after either changes.
// The preview stays available during an export, since it only reads the figures shown.
void EnergyWindow::showOutputControls()
{
    const bool shown = m_shown.has_value();
    m_exportCsv->setEnabled(shown && !m_export);
    m_exportXlsx->setEnabled(shown && !m_export);
    m_preview->setEnabled(shown);
}

// The path chosen in the dialog comes back through the lambda. exportTo() then checks for itself
// that there is something to export and no export running.
void EnergyWindow::exportFromButton(EnergyFileFormat format)
{
    askExportFile(this, QStringLiteral("exportEnergyDialog"), format == EnergyFileFormat::Xlsx,
                  QStringLiteral("energy"), [this, format](const QString &path) { exportTo(path, format); });
}

// Starts writing the shown figures to path in the background. True means only that the export has
// started; how it ended comes with the exported() signal. An empty path, nothing shown or an
// export already running gives false and changes nothing.
bool EnergyWindow::exportTo(const QString &path, EnergyFileFormat format)
{
    if (path.isEmpty() || !m_shown || m_export)
        return false;
    const QString what =
        format == EnergyFileFormat::Xlsx ? HistoryTr::tr("导出XLSX") : HistoryTr::tr("导出CSV");
    // The figures shown are written as they are, never read again; the store's connection (made,
    // not opened) only keeps the file off the store's own files.
    auto slot = std::make_shared<MadeStore>(m_factory());
    // The job gets its own copy, because a query finishing in the meantime replaces m_shown while
    // the export is still working on another thread.
    const QList<EnergyFigure> figures = m_shown->figures;
    auto work = [slot, figures, format, path](JobProgress &) -> Status {
        const ReadingStore *store = *slot ? slot->value().get() : nullptr;
        return exportEnergy(figures, format, path, store);
    };
    const QString label =
        format == EnergyFileFormat::Xlsx ? HistoryTr::tr("正在导出XLSX…") : HistoryTr::tr("正在导出CSV…");
    auto *job = new BackgroundJob(this, label, work);
    // m_export is set before showOutputControls(), which reads it to disable both export buttons.
    m_export = job;
    m_status->clear();
    showOutputControls();
    // The end is hooked up before start(), so that even a very short export is reported. Clearing
    // m_export first lets showOutputControls() enable the buttons again before exported() tells
    // the listeners.
    tellExportEnd(this, m_status, job, what, path, [this, path](const Status &written) {
        m_export = nullptr;
        showOutputControls();
        emit exported(path, written);
    });
    job->start();
    return true;
}

// Makes a preview of the figures on screen, or returns null when none have been shown. The window
// is not opened yet; that is left to the caller, as the preview button does with open().
QPrintPreviewDialog *EnergyWindow::preview()
{
    if (!m_shown)
        return nullptr;
    return energyReportPreview(EnergyReport(*m_shown), this);
}

namespace {
// The one window of the program, or null. The QPointer clears itself when the window is deleted,
// so nothing has to reset it on close.
QPointer<EnergyWindow> &openWindow()
{
    static QPointer<EnergyWindow> window;
    return window;
}
} // namespace

// Brings the single window to the front, making it first if there is none. A window already open
// is reused and keeps the factory and site it was made with.
EnergyWindow *EnergyWindow::showSingle(const StoreFactory &factory, const Site &site,
                                       const QStringList &chosen)
{
    QPointer<EnergyWindow> &open = openWindow();
    if (!open) {
        open = new EnergyWindow(factory, site);
        // Closing deletes the window, which clears the pointer in openWindow(), and the next call
        // makes a new one.
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    const QStringList offered = energyMeters(site);
    QStringList known;
    // Names the site does not offer are dropped. With M1 and M2 offered, a choice of M1 and X
    // ticks M1 alone; if no name is left, the ticks stay as they are.
    for (const QString &meter : chosen) {
        if (offered.contains(meter))
            known << meter;
    }
    if (!known.isEmpty())
        open->chooseMeters(known);
    open->QWidget::show();
    open->raise();
    open->activateWindow();
    return open;
}

EnergyWindow *EnergyWindow::instance()
{
    return openWindow();
}

QChart *EnergyWindow::chart() const
{
    return m_view->chart();
}

QStringList EnergyWindow::chosenMeters() const
{
    QStringList chosen;
    for (int i = 0; i < m_meters->count(); ++i) {
        if (m_meters->item(i)->checkState() == Qt::Checked)
            chosen << m_meters->item(i)->text();
    }
    return chosen;
}

// Ticks exactly the meters named and unticks the others. Unknown names have no effect, and an
// empty list unticks everything, which query() then refuses.
void EnergyWindow::chooseMeters(const QStringList &meters)
{
    for (int i = 0; i < m_meters->count(); ++i) {
        QListWidgetItem *item = m_meters->item(i);
        item->setCheckState(meters.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

// Switches to a whole month. Unticking the box also enables the month field and disables the day
// fields, through its toggled signal.
void EnergyWindow::chooseMonth(const QDate &day)
{
    m_byDays->setChecked(false);
    m_month->setDate(QDate(day.year(), day.month(), 1));
}

void EnergyWindow::chooseDays(const QDate &from, const QDate &to)
{
    m_byDays->setChecked(true);
    m_from->setDate(from);
    m_to->setDate(to);
}

void EnergyWindow::chooseStep(EnergyStep step)
{
    // findData() gives -1 for a step the box does not offer, such as Month, and the current choice
    // then stays.
    const int at = m_step->findData(QVariant::fromValue(int(step)));
    if (at >= 0)
        m_step->setCurrentIndex(at);
}

// Enter starts the query from the window's fields too, as long as the focused widget leaves the
// key unhandled and passes it up to its parent.
void EnergyWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        query();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EnergyWindow::showRangeControls()
{
    const bool days = m_byDays->isChecked();
    m_month->setEnabled(!days);
    m_from->setEnabled(days);
    m_to->setEnabled(days);
}

// Reads the figures for the current choices. Bad choices end with a message in the status line and
// start no job; otherwise the read runs in the background and queryFinished() tells when it is
// over.
void EnergyWindow::query()
{
    // Disabling the button is not enough, because Enter and outside callers reach this method too.
    if (m_job)
        return;
    m_status->clear();
    EnergyQuery wanted;
    wanted.station = m_site.station;
    wanted.meters = chosenMeters();
    wanted.step = EnergyStep(m_step->currentData().toInt());
    if (m_byDays->isChecked()) {
        wanted.from = m_from->date();
        wanted.to = m_to->date();
    } else {
        const QDate month = m_month->date();
        wanted.from = QDate(month.year(), month.month(), 1);
        // The last day is found by going one month on and one day back, which suits every month
        // length: 2028-02-01 becomes 2028-03-01 and then 2028-02-29.
        wanted.to = wanted.from.addMonths(1).addDays(-1);
    }
    if (wanted.meters.isEmpty()) {
        m_status->setText(HistoryTr::tr("请选择表计"));
        return;
    }
    if (wanted.from > wanted.to) {
        m_status->setText(HistoryTr::tr("起始日期晚于结束日期"));
        return;
    }
    // Both ends count, hence the + 1: from the 1st to the 3rd is daysTo() 2, so three days. The
    // order of the dates has been checked above, so the count is at least 1.
    if (wanted.step == EnergyStep::Hour && wanted.from.daysTo(wanted.to) + 1 > kMostHourDays) {
        m_status->setText(HistoryTr::tr("按时统计最多%1天").arg(kMostHourDays));
        return;
    }

    // Made here, opened, read and dropped on the job's thread: a connection belongs to its thread.
    auto slot = std::make_shared<MadeStore>(m_factory());
    // Shared by the job, which fills it on its thread, and the handler below, which reads it once
    // the job has finished.
    auto result = std::make_shared<QList<EnergyFigure>>();
    // The job works on copies of the site and the query, so it touches no member of the window
    // from its own thread.
    const Site site = m_site;
    auto work = [slot, site, wanted, result](JobProgress &) -> Status {
        // The connection is moved out of the slot into a local of the job, so it is closed when
        // the work returns, on the same thread that opened it, also after a failed read.
        Result<std::unique_ptr<MeasurementStore>> store = openConnection(std::move(*slot));
        if (!store)
            return store.failure();
        Result<QList<EnergyFigure>> read = readEnergy(**store, site, wanted);
        if (!read)
            return read.failure();
        *result = std::move(read).value();
        return {};
    };
    auto *job = new BackgroundJob(this, HistoryTr::tr("正在读取数据…"), work);
    m_job = job;
    m_query->setEnabled(false);
    // With the window as context, Qt drops the connection when the window is destroyed, so the
    // handler never runs on a dead window.
    connect(job, &BackgroundJob::finished, this,
            [this, job, result, wanted](const Status &read, bool cancelled) {
                // The job is the sender of the signal being handled, so it is deleted later and
                // not on the spot. Clearing m_job lets the next query start.
                job->deleteLater();
                m_job = nullptr;
                m_query->setEnabled(true);
                // A cancelled read is neither shown nor reported as a failure: the former figures
                // stay on screen, and queryFinished() carries false.
                const bool shown = read && !cancelled;
                if (shown)
                    showFigures(wanted, *result);
                if (!read && !cancelled) {
                    const QString what = HistoryTr::tr("查询");
                    m_status->setText(HistoryTr::tr("%1失败：%2").arg(what, read.error()));
                    showFailure(this, what, read.error());
                }
                emit queryFinished(shown);
            });
    job->start();
}

void EnergyWindow::showFigures(const EnergyQuery &query, const QList<EnergyFigure> &figures)
{
    const EnergyStep step = query.step;
    const bool tariff = m_site.energy.tariff.has_value();
    const QString currency = tariff ? m_site.energy.tariff->currency : QString();
    // The range and step come from the query that was run, not from the controls, which may have
    // been changed while the read was going on. The report and the exports thus describe the
    // figures actually shown.
    m_shown = EnergyReportContent{m_site.station, query.meters, query.from, query.to,
                                  step,           figures,      tariff,     currency};
    showOutputControls();
    m_table->setFigures(figures, step, tariff, currency);
    m_tableView->resizeColumnsToContents();
    // Kept for hoverBar(), which must format times by the step of the bars on screen and not by
    // the one now selected.
    m_shownStep = step;
    m_bars = energyBars(figures, tariff);
    m_hover->clear();
    QStackedBarSeries *series = drawEnergyChart(chart(), m_bars, step, tariff);
    // The connection belongs to the series just drawn, so it is made again for each result. A null
    // series has no bars to hover over.
    if (series)
        connect(series, &QStackedBarSeries::hovered, this,
                [this](bool state, int index, QBarSet *) { hoverBar(state, index); });
    // An empty list of bars also counts as having no data, since any_of() is false for it.
    const bool any = std::any_of(m_bars.cbegin(), m_bars.cend(),
                                 [](const EnergyBar &bar) { return bar.state != EnergyState::Missing; });
    if (!any)
        m_status->setText(noRowsInRange());
}

void EnergyWindow::hoverBar(bool state, int index)
{
    if (!state || index < 0 || index >= m_bars.size())
        return;
    const EnergyBar &bar = m_bars[index];
    const QString when = bar.start.toString(
        m_shownStep == EnergyStep::Hour ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    // A missing bar gets its state only; a figure of 0.00 kWh would look like a reading.
    if (bar.state == EnergyState::Missing) {
        m_hover->setText(QStringLiteral("%1  %2").arg(when, energyStateText(bar.state)));
        return;
    }
    QString text = QStringLiteral("%1  %2 kWh").arg(when, QString::number(bar.total(), 'f', 2));
    if (m_site.energy.tariff) {
        for (int p = 0; p < kTariffPeriodCount; ++p)
            text += QStringLiteral("  %1 %2").arg(tariffPeriodText(TariffPeriod(p)),
                                                  QString::number(bar.kwh[size_t(p)], 'f', 2));
    }
    // Both texts go into one arg() call, so they are put in together and the first is not searched
    // for place markers.
    m_hover->setText(QStringLiteral("%1  %2").arg(text, energyStateText(bar.state)));
}

} // namespace quorvane
