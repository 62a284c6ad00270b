#include "Form3.h"

#include "BackgroundJob.h"
#include "ChartLabels.h"
#include "ChartQuery.h"
#include "ChartReducer.h"
#include "HistoryText.h"
#include "HistoryWindow.h"
#include "OutputFile.h"
#include "PreviewPrint.h"
#include "RangePickers.h"
#include "SongFont.h"
#include "Twips.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QValueAxis>

#include <cmath>

namespace quorvane {

namespace {

// Two rows of different days can share a time of day, but an axis label must be unique: the
// repeat is told apart by invisible zero-width spaces.
QString uniqueLabel(const QString &label, QHash<QString, int> &seen)
{
    const int n = seen[label]++;
    return n == 0 ? label : label + QString(n, QChar(0x200B));
}

} // namespace

struct Form3::Plot
{
    qint64 rows = 0;
    QString seriesLabel;
    QList<QList<QPointF>> segments;
    QList<QPair<qint64, QString>> labels; // row and its time of day
    std::optional<double> lowest, highest;
};

const Form3::Series &Form3::series(int option)
{
    // The column each series is read from, and its name in the legend.
    static const Series all[3] = {
        {QStringLiteral("智能表电能kwh"), QT_TRANSLATE_NOOP("History", "智能表电能")},
        {QStringLiteral("数字表电能kwh"), QT_TRANSLATE_NOOP("History", "数字表电能")},
        {QStringLiteral("温度℃"), QT_TRANSLATE_NOOP("History", "温度℃")}};
    return all[std::clamp(option, 1, 3) - 1];
}

Form3::Form3(StoreFactory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
{
    setUpHistoryWindow(this, QStringLiteral("Form3"), QStringLiteral("Form3"),
                       twipsRect(4320, 2910, 12615, 6180));

    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitleFont(songFont(12, QFont::Bold));
    chart->legend()->setFont(songFont(9));
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_view = new ChartView(chart, this);
    m_view->setObjectName(QStringLiteral("MSChart1"));
    m_view->setGeometry(twipsRect(120, 120, 12495, 4575));
    m_view->setRenderHint(QPainter::Antialiasing);

    m_pickers = new RangePickers(RangePickers::form3Layout(), this);

    // The options belong to the window, in the frame's band between the start and end pickers.
    const struct
    {
        const char *name;
        QString caption;
        QRect rect;
    } options[3] = {{"Option1", HistoryTr::tr("智能表电能"), twipsRect(3600, 5040, 1335, 375)},
                    {"Option2", HistoryTr::tr("数字表电能"), twipsRect(5640, 5040, 1455, 375)},
                    {"Option3", HistoryTr::tr("温度"), twipsRect(7800, 5040, 1095, 375)}};
    for (int i = 0; i < 3; ++i) {
        m_options[i] = new QRadioButton(options[i].caption, this);
        m_options[i]->setObjectName(QLatin1String(options[i].name));
        m_options[i]->setGeometry(options[i].rect);
        m_options[i]->raise();
    }
    m_options[0]->setChecked(true);

    m_query = commandButton(this, "Command1", HistoryTr::tr("查询"), twipsRect(0, 5640, 1575, 495));
    m_print = commandButton(this, "Command2", HistoryTr::tr("打印预览"), twipsRect(11040, 5640, 1575, 495));
    // Beside "查询": the whole range again after zooming or panning.
    m_reset = commandButton(this, "Command3", HistoryTr::tr("复位"), twipsRect(1680, 5640, 1095, 495));
    m_reset->setEnabled(false);
    connect(m_reset, &QPushButton::clicked, m_view, &ChartView::reset);
    connect(m_view, &ChartView::zoomedChanged, m_reset, &QPushButton::setEnabled);
    connect(m_query, &QPushButton::clicked, this, &Form3::query);
    connect(m_print, &QPushButton::clicked, this, &Form3::printPreview);
    // Between "复位" and "打印预览".
    m_status = statusLine(this, twipsRect(2880, 5640, 8055, 495));

    showStoredContent();
    // Load: the pickers at the current date and time.
    m_pickers->loadDefaults();
}

Form3::~Form3()
{
    delete m_job; // cancels a query still reading and waits for its thread
}

Form3 *Form3::showSingle(const StoreFactory &factory)
{
    return SingleWindow<Form3>::show(factory);
}

Form3 *Form3::instance()
{
    return SingleWindow<Form3>::instance();
}

QChart *Form3::chart() const
{
    return m_view->chart();
}

int Form3::selectedOption() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_options[i]->isChecked())
            return i + 1;
    }
    return 1;
}

void Form3::showStoredContent()
{
    // The content the chart carries until its first query: one series over five rows.
    Plot stored;
    stored.rows = 5;
    stored.seriesLabel = QStringLiteral("C1");
    const double values[5] = {20.0, 45.0, 30.0, 60.0, 40.0};
    QList<QPointF> points;
    for (int i = 0; i < 5; ++i) {
        points.append(QPointF(i, values[i]));
        stored.labels.append({i, QStringLiteral("R%1").arg(i + 1)});
    }
    stored.segments = {points};
    stored.lowest = 20.0;
    stored.highest = 60.0;
    draw(stored);
}

void Form3::query()
{
    if (m_job)
        return;
    m_status->clear();
    chart()->setTitle(HistoryTr::tr("数据对应折线图"));

    const TimeRange range = m_pickers->range();
    const Series chosen = series(selectedOption());
    const int columns = std::max(100, int(std::lround(m_view->width() * m_view->devicePixelRatioF())));
    auto slot = std::make_shared<MadeStore>(m_factory());
    auto result = std::make_shared<Plot>();
    result->seriesLabel = HistoryTr::tr(chosen.label);
    const SummarySeries summarySeries = SummarySeries(selectedOption() - 1);

    // The value axis may take more of the width once it shows the values read: a few digits more.
    const QFontMetricsF labelMetrics(songFont(9));
    const int labels = chartLabelsFitting(
        range, labelMetrics,
        chart()->plotArea().width() - labelMetrics.horizontalAdvance(QStringLiteral("0000")), kAxisLabels);
    auto work = [slot, range, summarySeries, columns, labels, result](JobProgress &progress) -> Status {
        // Opened, read and dropped on this thread: a connection belongs to its thread.
        Result<std::unique_ptr<MeasurementStore>> store = openConnection(std::move(*slot));
        if (!store)
            return store.failure();
        Result<ChartData> read = readChart(**store, range, summarySeries, columns, labels, progress);
        if (!read)
            return read.failure();
        ChartData &chart = *read;
        result->rows = chart.rows;
        result->segments = std::move(chart.segments);
        result->labels = std::move(chart.labels);
        result->lowest = chart.lowest;
        result->highest = chart.highest;
        return {};
    };

    auto *job = new BackgroundJob(this, HistoryTr::tr("正在读取数据…"), work);
    m_job = job;
    connect(job, &BackgroundJob::finished, this, [this, job, result](const Status &read, bool cancelled) {
        job->deleteLater();
        m_job = nullptr;
        const bool drawn = read && !cancelled && result->rows > 0;
        if (drawn)
            draw(*result);
        // The chart keeps what it showed; without a word it would look like the rows drawn.
        if (read && !cancelled && result->rows == 0)
            m_status->setText(noRowsInRange());
        if (!read && !cancelled)
            showFailure(this, HistoryTr::tr("查询"), read.error());
        emit queryFinished(drawn);
    });
    job->start();
}

void Form3::draw(const Plot &result)
{
    QChart *c = chart();
    clearChart(c);

    auto *x = new QCategoryAxis;
    x->setLabelsFont(songFont(9));
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setRange(-0.5, double(result.rows) - 0.5);
    x->setStartValue(-0.5);
    QHash<QString, int> seen;
    m_labels.clear();
    for (const auto &[row, label] : result.labels)
        m_labels.append({double(row), uniqueLabel(label, seen)});
    relabel(x);
    connect(x, &QCategoryAxis::rangeChanged, this, [this, x] { relabel(x); });
    auto *y = new QValueAxis;
    y->setLabelsFont(songFont(9));
    m_fitted = valueAxisRange(result.lowest, result.highest);
    y->setRange(m_fitted.minimum, m_fitted.maximum);
    retick(y);
    connect(y, &QValueAxis::rangeChanged, this, [this, y] { retick(y); });
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);

    // One legend entry for the series; the runs between gaps share its pen.
    const QList<QList<QPointF>> segments =
        result.segments.isEmpty() ? QList<QList<QPointF>>{{}} : result.segments;
    QColor color;
    bool first = true;
    for (const QList<QPointF> &segment : segments) {
        auto *line = new QLineSeries;
        line->setName(result.seriesLabel);
        line->replace(segment);
        if (segment.size() == 1)
            line->setPointsVisible(true); // a value alone between two gaps is still shown
        c->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
        if (first) {
            color = line->color();
            first = false;
        } else {
            line->setColor(color);
            for (QLegendMarker *marker : c->legend()->markers(line))
                marker->setVisible(false);
        }
    }
    m_view->takeHome();
}

void Form3::relabel(QCategoryAxis *axis)
{
    // A category past either end of the range would be drawn at that end, on top of the labels
    // there: the axis holds only the labels of the rows it shows.
    for (const QString &label : axis->categoriesLabels())
        axis->remove(label);
    for (const auto &[row, label] : std::as_const(m_labels)) {
        if (row >= axis->min() && row <= axis->max())
            axis->append(label, row);
    }
}

void Form3::retick(QValueAxis *axis)
{
    const bool whole = axis->min() == m_fitted.minimum && axis->max() == m_fitted.maximum;
    const ValueAxisRange ticks = whole ? m_fitted : valueAxisTicks(axis->min(), axis->max());
    // Ticks from a round value on, so that they stay round however far the view is moved.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(ticks.tickAnchor);
    axis->setTickInterval(ticks.tickInterval);
    axis->setTickCount(std::max(ticks.tickCount, 2));
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(ticks.decimals));
}

void Form3::paintChart(QPainter &painter, const QPageLayout &layout, int resolution)
{
    const QRect paintRect = layout.paintRectPixels(resolution);
    const QRectF page = paintRect.translated(-paintRect.topLeft());
    const QSizeF source = m_view->size();
    // The chart as drawn, as large as the page allows, its proportions kept.
    const double scale = std::min(page.width() / source.width(), page.height() / source.height());
    const QRectF target(page.topLeft(), source * scale);
    m_view->render(&painter, target, m_view->rect());
}

Status Form3::writeChartPdf(const QString &path)
{
    // Never waits for a FIFO's reader: the window would hang on it.
    OutputFile file(path, OutputFile::Reader::DontWait);
    if (Status opened = file.open(); !opened)
        return opened;
    QPdfWriter writer(file.device());
    writer.setResolution(QPrinter(QPrinter::HighResolution).resolution());
    writer.setTitle(windowTitle());
    writer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&writer))
        return fail(HistoryTr::tr("无法写入文件 %1").arg(path));
    paintChart(painter, writer.pageLayout(), writer.resolution());
    painter.end();
    return file.commit();
}

void Form3::printPreview()
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog *preview =
        makePreviewWindow(printer, this, QStringLiteral("Form3Preview"), HistoryTr::tr("打印预览"));
    connect(preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) {
        QPainter painter(p);
        paintChart(painter, p->pageLayout(), p->resolution());
    });
    takeOverPrint(preview, printer, QStringLiteral("Form3.pdf"), [this](const QString &path) {
        const Status written = writeChartPdf(path);
        if (!written)
            showFailure(this, HistoryTr::tr("导出PDF"), written.error());
        emit chartPdfWritten(path, written);
    });
    preview->show();
}

} // namespace quorvane
