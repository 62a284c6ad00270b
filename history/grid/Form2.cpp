#include "Form2.h"

#include "BackgroundJob.h"
#include "CsvExport.h"
#include "DataReport.h"
#include "FileDialogs.h"
#include "Form3.h"
#include "HistoryGrid.h"
#include "HistoryModel.h"
#include "HistoryText.h"
#include "HistoryWindow.h"
#include "RangePickers.h"
#include "SongFont.h"
#include "Twips.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

namespace quorvane {

Form2::Form2(StoreFactory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
{
    setUpHistoryWindow(this, QStringLiteral("Form2"), HistoryTr::tr("数据库"),
                       twipsRect(6150, 2640, 10890, 6615));

    m_pickers = new RangePickers(RangePickers::form2Layout(), this);
    m_query = commandButton(this, "Command1", HistoryTr::tr("查询"), twipsRect(6360, 240, 1215, 495));
    m_preview = commandButton(this, "Command2", HistoryTr::tr("打印预览"), twipsRect(7680, 240, 1215, 495));
    m_chart = commandButton(this, "Command3", HistoryTr::tr("曲线"), twipsRect(9360, 240, 1215, 495));

    m_model = new HistoryModel(this);
    m_grid = new HistoryGrid(m_model, this);
    m_grid->setObjectName(QStringLiteral("DataGrid1"));
    m_grid->setGeometry(twipsRect(120, 960, 10575, 5055));
    m_grid->setFont(songFont(9));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, &Form2::showGridMenu);

    // Under the grid, in the strip the window leaves below it.
    m_status = statusLine(this, twipsRect(120, 6075, 10575, 435));
    connect(m_model, &HistoryModel::countingFinished, this, &Form2::showCountedRows);

    connect(m_query, &QPushButton::clicked, this, &Form2::query);
    connect(m_preview, &QPushButton::clicked, this, &Form2::printPreview);
    connect(m_chart, &QPushButton::clicked, this, &Form2::showChart);

    // Load: the pickers at the current date and time; no query runs, the grid stays empty.
    m_pickers->loadDefaults();
}

Form2::~Form2()
{
    // The operator closed the window, not the export started from it: a year of rows takes
    // minutes, and the file is what was asked for. The export goes on with its progress (and its
    // cancel button) in a window of its own and tells its outcome when it ends.
    if (m_export)
        m_export->outliveWindow();
}

Form2 *Form2::showSingle(const StoreFactory &factory)
{
    return SingleWindow<Form2>::show(factory);
}

Form2 *Form2::instance()
{
    return SingleWindow<Form2>::instance();
}

void Form2::query()
{
    m_status->clear();
    const TimeRange range = m_pickers->range();
    Result<std::unique_ptr<MeasurementStore>> store = openConnection(m_factory());
    if (!store) {
        m_model->clear();
        showFailure(this, HistoryTr::tr("查询"), store.error());
        return;
    }
    if (const Status queried = m_model->setQuery(std::move(store).value(), range); !queried)
        showFailure(this, HistoryTr::tr("查询"), queried.error());
}

void Form2::showCountedRows()
{
    // A grid without lines alone looks like a query that did not run.
    if (m_model->hasResult() && m_model->totalRows() == 0 && m_model->lastRead().ok())
        m_status->setText(noRowsInRange());
}

QStringList Form2::csvFilterNames()
{
    return {HistoryTr::tr("CSV (Excel, UTF-8 带 BOM)"), HistoryTr::tr("CSV (UTF-8)")};
}

QStringList Form2::csvFilters()
{
    // The dialog shows the names alone (it hides the patterns), so they read as offered.
    QStringList filters;
    for (const QString &name : csvFilterNames())
        filters << name + QStringLiteral(" (*.csv)");
    return filters;
}

void Form2::printPreview()
{
    const TimeRange range = m_pickers->range();
    Result<std::unique_ptr<MeasurementStore>> store = openConnection(m_factory());
    if (!store) {
        showFailure(this, HistoryTr::tr("打印预览"), store.error());
        return;
    }
    DataReport *report = DataReport::instance();
    report->setDataSource(std::move(store).value(), range);
    if (const Status bound = bindDataReport1(report->layout()); !bound) {
        showFailure(this, HistoryTr::tr("打印预览"), bound.error());
        return;
    }
    report->show(m_factory, this);
}

void Form2::showChart()
{
    Form3::showSingle(m_factory);
}

Status Form2::exportCurrentResult(const QString &path, ByteOrderMark mark)
{
    if (!m_model->hasResult())
        return fail(HistoryTr::tr("没有查询结果"));
    if (m_model->isCounting())
        return fail(HistoryTr::tr("查询尚未完成"));
    Result<std::unique_ptr<MeasurementStore>> store = openConnection(m_factory());
    if (!store)
        return store.failure();
    return exportCsv(**store, m_model->range(), m_model->dayCounts(), path, {}, OutputFile::Reader::Wait,
                     mark);
}

void Form2::showGridMenu(const QPoint &position)
{
    QMenu menu(this);
    QAction *csv = menu.addAction(HistoryTr::tr("导出CSV…"));
    csv->setObjectName(QStringLiteral("exportCsv"));
    csv->setEnabled(m_model->hasResult() && !m_export);
    connect(csv, &QAction::triggered, this, &Form2::exportFromMenu);
    menu.exec(m_grid->viewport()->mapToGlobal(position));
}

void Form2::exportFromMenu()
{
    QFileDialog *dialog = saveFileDialog(this, QStringLiteral("exportCsvDialog"), HistoryTr::tr("导出CSV"),
                                         QStringLiteral("data.csv"), csvFilters().join(QStringLiteral(";;")));
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString &path) {
        // The name alone or the whole filter, as the dialog hides the patterns or not.
        const bool forExcel = dialog->selectedNameFilter().startsWith(csvFilterNames().first());
        exportTo(path, forExcel ? ByteOrderMark::With : ByteOrderMark::Without);
    });
    dialog->open();
}

void Form2::exportTo(const QString &path, ByteOrderMark mark)
{
    if (path.isEmpty() || !m_model->hasResult() || m_export)
        return;
    // The grid's rows: each counted day's first rows up to the count the grid has of it, so rows
    // logged since the query stay out, and while the grid still counts its later days every row
    // of those, so the export starts at once instead of waiting for a year to be counted. They
    // are read once more on a connection and thread of their own, so a year of rows neither
    // freezes the window nor disturbs the grid's pages; the progress is the range's days done.
    auto slot = std::make_shared<MadeStore>(m_factory());
    const TimeRange range = m_model->range();
    const DayCounts counted = m_model->dayCounts();
    const bool countedToTheEnd = !m_model->isCounting();
    auto *job =
        new BackgroundJob(this, HistoryTr::tr("正在导出CSV…"),
                          [slot, range, counted, countedToTheEnd, path, mark](JobProgress &p) -> Status {
                              Result<std::unique_ptr<MeasurementStore>> store =
                                  openConnection(std::move(*slot));
                              if (!store)
                                  return store.failure();
                              return exportCsv(
                                  **store, range, counted, countedToTheEnd, path,
                                  [&p](const CsvDays &days) {
                                      p.total = days.total;
                                      p.done = days.done;
                                      return !p.cancelRequested;
                                  },
                                  OutputFile::Reader::DontWait, mark);
                          });
    m_export = job;
    m_status->clear();
    // Told over this window while it is open, else in a box of its own: the job may outlive it.
    QPointer<Form2> window = this;
    connect(job, &BackgroundJob::finished, job, [window, job, path](const Status &written, bool cancelled) {
        job->deleteLater();
        const QString what = HistoryTr::tr("导出CSV");
        if (!written && !cancelled)
            showJobFailure(window, job->caption(), what, written.error());
        else if (written && window)
            window->m_status->setText(jobDoneText(what, path));
        else if (written)
            showJobDone(nullptr, job->caption(), what, path);
        if (window)
            emit window->csvExported(path, written);
    });
    job->start();
}

} // namespace quorvane
