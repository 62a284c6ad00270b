#include "Form2.h"

#include "BackgroundJob.h"
#include "CsvExport.h"
#include "DataReport.h"
#include "FileDialogs.h"
#include "Form3.h"
#include "HistoryGrid.h"
#include "HistoryModel.h"
#include "HistoryText.h"
#include "RangePickers.h"
#include "SongFont.h"
#include "Twips.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

namespace quorvane {

namespace {
QPointer<Form2> &theForm2()
{
    static QPointer<Form2> form;
    return form;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QRect &twipsGeometry)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(twipsGeometry);
    return b;
}
} // namespace

Form2::Form2(StoreFactory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
{
    guardFileDialogs();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("数据库"));
    setFont(songFont(9));
    setGeometry(twipsRect(6150, 2640, 10890, 6615));
    setFixedSize(size());

    m_pickers = new RangePickers(RangePickers::form2Layout(), this);
    m_query = button(this, "Command1", QStringLiteral("查询"), twipsRect(6360, 240, 1215, 495));
    m_preview = button(this, "Command2", QStringLiteral("打印预览"), twipsRect(7680, 240, 1215, 495));
    m_chart = button(this, "Command3", QStringLiteral("曲线"), twipsRect(9360, 240, 1215, 495));

    m_model = new HistoryModel(this);
    m_grid = new HistoryGrid(m_model, this);
    m_grid->setObjectName(QStringLiteral("DataGrid1"));
    m_grid->setGeometry(twipsRect(120, 960, 10575, 5055));
    m_grid->setFont(songFont(9));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, &Form2::showGridMenu);

    connect(m_query, &QPushButton::clicked, this, &Form2::query);
    connect(m_preview, &QPushButton::clicked, this, &Form2::printPreview);
    connect(m_chart, &QPushButton::clicked, this, &Form2::showChart);

    // Load: the pickers at the current date and time; no query runs, the grid stays empty.
    m_pickers->loadDefaults();
}

Form2::~Form2() = default;

Form2 *Form2::showSingle(const StoreFactory &factory)
{
    QPointer<Form2> &form = theForm2();
    if (!form) {
        form = new Form2(factory);
        form->setAttribute(Qt::WA_DeleteOnClose);
    }
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

Form2 *Form2::instance()
{
    return theForm2();
}

void Form2::query()
{
    const TimeRange range = m_pickers->range();
    std::unique_ptr<MeasurementStore> store = m_factory();
    QString error;
    if (const Status opened = store ? store->open() : Status(fail(QString())); !opened) {
        m_model->clear();
        showError(QStringLiteral("查询"), opened.error());
        return;
    }
    if (!m_model->setQuery(std::move(store), range, &error))
        showError(QStringLiteral("查询"), error);
}

void Form2::printPreview()
{
    const TimeRange range = m_pickers->range();
    std::unique_ptr<MeasurementStore> store = m_factory();
    QString error;
    if (const Status opened = store ? store->open() : Status(fail(QString())); !opened) {
        showError(QStringLiteral("打印预览"), opened.error());
        return;
    }
    DataReport *report = DataReport::instance();
    report->setDataSource(std::move(store), range);
    if (!bindDataReport1(report->layout(), &error)) {
        showError(QStringLiteral("打印预览"), error);
        return;
    }
    report->show(m_factory, this);
}

void Form2::showChart()
{
    Form3::showSingle(m_factory);
}

bool Form2::exportCurrentResult(const QString &path, QString *error)
{
    if (!m_model->hasResult()) {
        if (error)
            *error = QStringLiteral("没有查询结果");
        return false;
    }
    if (m_model->isCounting()) {
        if (error)
            *error = QStringLiteral("查询尚未完成");
        return false;
    }
    std::unique_ptr<MeasurementStore> store = m_factory();
    if (const Status opened = store ? store->open() : Status(fail(QString())); !opened) {
        if (error)
            *error = opened.error();
        return false;
    }
    return exportCsv(*store, m_model->range(), m_model->dayCounts(), path, error);
}

void Form2::showGridMenu(const QPoint &position)
{
    QMenu menu(this);
    QAction *csv = menu.addAction(QStringLiteral("导出CSV…"));
    csv->setObjectName(QStringLiteral("exportCsv"));
    csv->setEnabled(m_model->hasResult() && !m_export && !m_exportWaiting);
    connect(csv, &QAction::triggered, this, &Form2::exportFromMenu);
    menu.exec(m_grid->viewport()->mapToGlobal(position));
}

void Form2::exportFromMenu()
{
    QFileDialog *dialog = saveFileDialog(this, QStringLiteral("exportCsvDialog"), QStringLiteral("导出CSV"),
                                         QStringLiteral("data.csv"), QStringLiteral("CSV (*.csv)"));
    connect(dialog, &QFileDialog::fileSelected, this, &Form2::exportTo);
    dialog->open();
}

void Form2::exportTo(const QString &path)
{
    if (path.isEmpty() || !m_model->hasResult() || m_export)
        return;
    if (m_model->isCounting()) {
        // The grid's rows are those of every day once counted; the export waits for the last.
        m_exportWaiting = true;
        connect(
            m_model, &HistoryModel::countingFinished, this,
            [this, path] {
                m_exportWaiting = false;
                exportTo(path);
            },
            Qt::SingleShotConnection);
        return;
    }
    // Exactly the grid's rows: each day's first rows up to the count the grid has of it, read
    // once more on a connection and thread of its own, so a year of rows neither freezes the
    // window nor disturbs the grid's pages, and rows logged since the query stay out.
    auto slot = std::make_shared<std::unique_ptr<MeasurementStore>>(m_factory());
    const TimeRange range = m_model->range();
    const DayCounts days = m_model->dayCounts();
    const qint64 total = m_model->totalRows();
    auto error = std::make_shared<QString>();
    auto *job = new BackgroundJob(this, QStringLiteral("正在导出CSV…"),
                                  [slot, range, days, total, path, error](JobProgress &p) {
                                      std::unique_ptr<MeasurementStore> store = std::move(*slot);
                                      const Status opened = store ? store->open() : Status(fail(QString()));
                                      if (!opened) {
                                          *error = opened.error();
                                          return false;
                                      }
                                      p.total = total;
                                      return exportCsv(
                                          *store, range, days, path, error.get(),
                                          [&p](qint64 rows) {
                                              p.done = rows;
                                              return !p.cancelRequested;
                                          },
                                          OutputFile::Reader::DontWait);
                                  });
    m_export = job;
    connect(job, &BackgroundJob::finished, this, [this, job, path, error](bool ok, bool cancelled) {
        job->deleteLater();
        if (!ok && !cancelled)
            showError(QStringLiteral("导出CSV"), *error);
        emit csvExported(path, ok);
    });
    job->start();
}

void Form2::showError(const QString &what, const QString &error)
{
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("%1失败：%2").arg(what, error), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace quorvane
