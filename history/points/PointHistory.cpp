#include "PointHistory.h"

#include "FileDialogs.h"
#include "HistoryText.h"
#include "HistoryWindow.h"
#include "PointExportJob.h"
#include "PointGrid.h"
#include "RangePickers.h"
#include "SongFont.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace quorvane {

namespace {

constexpr int kPointRole = Qt::UserRole + 1;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// A colour per chosen point, told apart on screen and in print.
const QList<QColor> &seriesColours()
{
    static const QList<QColor> colours{QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                       QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                       QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                       QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f),
                                       QColor(0xbc, 0xbd, 0x22), QColor(0x17, 0xbe, 0xcf)};
    return colours;
}

// What a time label needs to tell its ticks apart at the span shown.
QString timeFormatFor(qint64 spanMs)
{
    if (spanMs <= kDayMs)
        return QStringLiteral("HH:mm:ss");
    if (spanMs <= 60 * kDayMs)
        return QStringLiteral("MM-dd HH:mm");
    return QStringLiteral("yyyy-MM-dd");
}

} // namespace

PointHistory::PointHistory(StoreFactory factory, QString station, const QList<SitePoint> &points,
                           QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
    , m_station(std::move(station))
    , m_points(points)
{
    guardFileDialogs();
    setObjectName(QStringLiteral("PointHistory"));
    setWindowTitle(HistoryTr::tr("测点历史"));
    setFont(songFont(9));
    resize(1180, 760);

    auto *chooser = new QWidget(this);
    auto *chooserLayout = new QVBoxLayout(chooser);
    chooserLayout->setContentsMargins(0, 0, 0, 0);
    m_filter = new QLineEdit(chooser);
    m_filter->setObjectName(QStringLiteral("pointFilter"));
    m_filter->setPlaceholderText(HistoryTr::tr("筛选测点"));
    m_filter->setClearButtonEnabled(true);
    m_tree = new QTreeWidget(chooser);
    m_tree->setObjectName(QStringLiteral("pointTree"));
    chooserLayout->addWidget(m_filter);
    chooserLayout->addWidget(m_tree);
    buildChooser();
    connect(m_filter, &QLineEdit::textChanged, this, &PointHistory::filterPoints);

    // The pickers as the history window has them, with the ranges asked for most beside them.
    m_pickers = new RangePickers(RangePickers::Layout{QRect(0, 0, 6015, 735), {120, 1440, 3240, 4560}}, this);
    m_pickers->setFixedSize(m_pickers->size());
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_pickers);
    const struct
    {
        const char *name;
        QString caption;
        RangePreset preset;
    } presets[] = {{"todayButton", HistoryTr::tr("今天"), RangePreset::Today},
                   {"yesterdayButton", HistoryTr::tr("昨天"), RangePreset::Yesterday},
                   {"lastSevenDaysButton", HistoryTr::tr("最近7天"), RangePreset::LastSevenDays},
                   {"thisMonthButton", HistoryTr::tr("本月"), RangePreset::ThisMonth}};
    for (const auto &preset : presets) {
        auto *button = new QPushButton(preset.caption, this);
        button->setObjectName(QLatin1String(preset.name));
        const RangePreset which = preset.preset;
        connect(button, &QPushButton::clicked, this, [this, which] { applyPreset(which); });
        controls->addWidget(button);
    }
    m_query = new QPushButton(HistoryTr::tr("查询"), this);
    m_query->setObjectName(QStringLiteral("queryButton"));
    m_reset = new QPushButton(HistoryTr::tr("复位"), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setEnabled(false);
    // What was queried, in a file: the same export as the command line's.
    m_exportCsv = new QPushButton(HistoryTr::tr("导出CSV…"), this);
    m_exportCsv->setObjectName(QStringLiteral("exportCsvButton"));
    m_exportXlsx = new QPushButton(HistoryTr::tr("导出XLSX…"), this);
    m_exportXlsx->setObjectName(QStringLiteral("exportXlsxButton"));
    connect(m_exportCsv, &QPushButton::clicked, this, [this] { exportFromButton(PointFileFormat::Csv); });
    connect(m_exportXlsx, &QPushButton::clicked, this, [this] { exportFromButton(PointFileFormat::Xlsx); });
    controls->addSpacing(12);
    controls->addWidget(m_query);
    controls->addWidget(m_reset);
    controls->addStretch(1);
    controls->addWidget(m_exportCsv);
    controls->addWidget(m_exportXlsx);
    showExportControls();

    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setFont(songFont(9));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_view = new ChartView(chart, this);
    m_view->setObjectName(QStringLiteral("pointChart"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumHeight(260);
    connect(m_reset, &QPushButton::clicked, m_view, &ChartView::reset);
    connect(m_view, &ChartView::zoomedChanged, m_reset, &QPushButton::setEnabled);
    connect(m_query, &QPushButton::clicked, this, &PointHistory::query);

    m_hover = new QLabel(this);
    m_hover->setObjectName(QStringLiteral("hoverLine"));
    m_hover->setTextFormat(Qt::PlainText);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setTextFormat(Qt::PlainText);

    m_grid = new PointGrid(m_factory, this);

    auto *views = new QSplitter(Qt::Vertical, this);
    auto *chartArea = new QWidget(views);
    auto *chartLayout = new QVBoxLayout(chartArea);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(m_view, 1);
    chartLayout->addWidget(m_hover);
    views->addWidget(chartArea);
    views->addWidget(m_grid);
    views->setStretchFactor(0, 3);
    views->setStretchFactor(1, 2);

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
    sides->setStretchFactor(1, 4);
    // Wide enough for a device's name and its points' quantities and units.
    chooser->setMinimumWidth(220);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sides);

    applyPreset(RangePreset::Today);
}

PointHistory::~PointHistory()
{
    delete m_job; // cancels a chart still reading and waits for its thread
    // The file is what was asked for: an export goes on with its progress in a window of its own.
    if (m_export)
        m_export->outliveWindow();
}

void PointHistory::showExportControls()
{
    const bool free = m_exportable.has_value() && !m_export;
    m_exportCsv->setEnabled(free);
    m_exportXlsx->setEnabled(free);
}

void PointHistory::exportFromButton(PointFileFormat format)
{
    askExportFile(this, QStringLiteral("exportPointsDialog"), format == PointFileFormat::Xlsx,
                  QStringLiteral("points"), [this, format](const QString &path) { exportTo(path, format); });
}

bool PointHistory::exportTo(const QString &path, PointFileFormat format)
{
    if (path.isEmpty() || !m_exportable || m_export)
        return false;
    const QString what =
        format == PointFileFormat::Xlsx ? HistoryTr::tr("导出XLSX") : HistoryTr::tr("导出CSV");
    // Excel opened by a double click reads a CSV as UTF-8 only after the byte order mark.
    BackgroundJob *job = startPointExport(this, m_factory, *m_exportable, format, path, ByteOrderMark::With);
    m_export = job;
    m_status->clear();
    showExportControls();
    tellExportEnd(this, m_status, job, what, path, [this, path](const Status &written) {
        m_export = nullptr;
        showExportControls();
        emit exported(path, written);
    });
    return true;
}

namespace {
QPointer<PointHistory> &openWindow()
{
    static QPointer<PointHistory> window;
    return window;
}
} // namespace

PointHistory *PointHistory::showSingle(const StoreFactory &factory, const QString &station,
                                       const QList<SitePoint> &points, const QStringList &chosen)
{
    QPointer<PointHistory> &open = openWindow();
    if (!open) {
        open = new PointHistory(factory, station, points);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (!chosen.isEmpty())
        open->choosePoints(chosen);
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

PointHistory *PointHistory::instance()
{
    return openWindow();
}

QChart *PointHistory::chart() const
{
    return m_view->chart();
}

void PointHistory::buildChooser()
{
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({HistoryTr::tr("测点"), HistoryTr::tr("单位")});
    m_tree->setRootIsDecorated(true);
    QHash<QString, QTreeWidgetItem *> devices;
    for (const SitePoint &point : std::as_const(m_points)) {
        QTreeWidgetItem *&device = devices[point.device];
        if (!device) {
            device = new QTreeWidgetItem(m_tree, {point.device});
            device->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            device->setCheckState(0, Qt::Unchecked);
        }
        auto *item = new QTreeWidgetItem(device, {point.quantity, point.unit});
        item->setData(0, kPointRole, point.name);
        item->setToolTip(0, point.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
    m_tree->expandAll();
    m_tree->resizeColumnToContents(0);
    m_tree->resizeColumnToContents(1);
}

void PointHistory::filterPoints(const QString &text)
{
    const QString wanted = text.trimmed();
    for (int d = 0; d < m_tree->topLevelItemCount(); ++d) {
        QTreeWidgetItem *device = m_tree->topLevelItem(d);
        const bool deviceMatches = device->text(0).contains(wanted, Qt::CaseInsensitive);
        bool any = false;
        for (int p = 0; p < device->childCount(); ++p) {
            QTreeWidgetItem *item = device->child(p);
            const bool shown = wanted.isEmpty() || deviceMatches ||
                               item->data(0, kPointRole).toString().contains(wanted, Qt::CaseInsensitive) ||
                               item->text(1).contains(wanted, Qt::CaseInsensitive);
            item->setHidden(!shown);
            any = any || shown;
        }
        device->setHidden(!any);
    }
}

void PointHistory::setFilter(const QString &text)
{
    m_filter->setText(text);
}

QStringList PointHistory::chosenPoints() const
{
    QStringList chosen;
    for (int d = 0; d < m_tree->topLevelItemCount(); ++d) {
        QTreeWidgetItem *device = m_tree->topLevelItem(d);
        for (int p = 0; p < device->childCount(); ++p) {
            if (device->child(p)->checkState(0) == Qt::Checked)
                chosen << device->child(p)->data(0, kPointRole).toString();
        }
    }
    return chosen;
}

void PointHistory::choosePoints(const QStringList &points)
{
    for (int d = 0; d < m_tree->topLevelItemCount(); ++d) {
        QTreeWidgetItem *device = m_tree->topLevelItem(d);
        for (int p = 0; p < device->childCount(); ++p) {
            QTreeWidgetItem *item = device->child(p);
            item->setCheckState(0, points.contains(item->data(0, kPointRole).toString()) ? Qt::Checked
                                                                                         : Qt::Unchecked);
        }
    }
}

void PointHistory::applyPreset(RangePreset preset)
{
    m_pickers->setRange(presetRange(preset, QDate::currentDate()));
}

QString PointHistory::unitOf(const QString &point) const
{
    for (const SitePoint &p : m_points) {
        if (p.name == point)
            return p.unit;
    }
    return {};
}

QString PointHistory::hoverText(const QString &point, const QString &unit, qint64 atMs, double value)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(atMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString shown = QString::number(value, 'g', 10);
    return unit.isEmpty() ? QStringLiteral("%1  %2  %3").arg(point, time, shown)
                          : QStringLiteral("%1  %2  %3 %4").arg(point, time, shown, unit);
}

void PointHistory::query()
{
    if (m_job)
        return;
    m_status->clear();
    const QStringList chosen = chosenPoints();
    if (chosen.isEmpty()) {
        m_status->setText(HistoryTr::tr("请选择测点"));
        return;
    }
    const MsSpan span = spanOf(m_pickers->range());
    if (span.isEmpty()) {
        m_status->setText(noRowsInRange());
        return;
    }
    // The grid shows its first screen while the chart is read.
    QStringList headings;
    for (const QString &point : chosen) {
        const QString unit = unitOf(point);
        headings << pointHeader({point, unit});
    }
    m_grid->setQuery(PointQuery{m_station, chosen, span.fromMs, span.toMs}, headings);
    PointExport exportable{m_station, {}, span.fromMs, span.toMs};
    for (const QString &point : chosen)
        exportable.columns.append({point, unitOf(point)});
    m_exportable = exportable;
    showExportControls();

    const int columns = std::max(100, int(std::lround(m_view->width() * m_view->devicePixelRatioF())));
    auto slot = std::make_shared<MadeStore>(m_factory());
    auto result = std::make_shared<PointChartData>();
    const QString station = m_station;
    auto work = [slot, station, chosen, span, columns, result](JobProgress &progress) -> Status {
        // Opened, read and dropped on this thread: a connection belongs to its thread.
        Result<std::unique_ptr<MeasurementStore>> store = openConnection(std::move(*slot));
        if (!store)
            return store.failure();
        Result<PointChartData> read =
            readPointChart(**store, station, chosen, span.fromMs, span.toMs, columns, progress);
        if (!read)
            return read.failure();
        *result = std::move(read).value();
        return {};
    };
    auto *job = new BackgroundJob(this, HistoryTr::tr("正在读取数据…"), work);
    m_job = job;
    connect(job, &BackgroundJob::finished, this, [this, job, result](const Status &read, bool cancelled) {
        job->deleteLater();
        m_job = nullptr;
        qint64 readings = 0;
        for (const PointChartSeries &series : result->series)
            readings += series.readings;
        const bool drawn = read && !cancelled;
        if (drawn)
            draw(*result);
        if (drawn && readings == 0)
            m_status->setText(noRowsInRange());
        if (!read && !cancelled)
            showFailure(this, HistoryTr::tr("查询"), read.error());
        emit queryFinished(drawn);
    });
    job->start();
}

void PointHistory::draw(const PointChartData &read)
{
    QChart *c = chart();
    clearChart(c);
    m_fitted.clear();
    m_hover->clear();
    m_drawn = read;

    auto *x = new QDateTimeAxis;
    x->setLabelsFont(songFont(9));
    x->setTickCount(7);
    x->setRange(QDateTime::fromMSecsSinceEpoch(read.fromMs), QDateTime::fromMSecsSinceEpoch(read.toMs - 1));
    relabel(x);
    connect(x, &QDateTimeAxis::rangeChanged, this, [this, x] { relabel(x); });
    c->addAxis(x, Qt::AlignBottom);

    // A value axis per unit, in the order the units first come among the chosen points; the first
    // on the left, the second on the right, any further one scales its series without labels.
    QStringList units;
    for (const PointChartSeries &series : read.series) {
        if (!units.contains(unitOf(series.point)))
            units << unitOf(series.point);
    }
    QHash<QString, QValueAxis *> axisOf;
    for (qsizetype u = 0; u < units.size(); ++u) {
        std::optional<double> lowest, highest;
        for (const PointChartSeries &series : read.series) {
            if (unitOf(series.point) != units[u] || !series.lowest)
                continue;
            lowest = lowest ? std::min(*lowest, *series.lowest) : *series.lowest;
            highest = highest ? std::max(*highest, *series.highest) : *series.highest;
        }
        auto *y = new QValueAxis;
        y->setObjectName(QStringLiteral("unitAxis%1").arg(u));
        y->setLabelsFont(songFont(9));
        y->setTitleText(units[u]);
        y->setTitleFont(songFont(9));
        const ValueAxisRange fitted = valueAxisRange(lowest, highest);
        m_fitted.insert(y, fitted);
        y->setRange(fitted.minimum, fitted.maximum);
        retick(y);
        connect(y, &QValueAxis::rangeChanged, this, [this, y] { retick(y); });
        c->addAxis(y, u % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        y->setVisible(u < 2);
        axisOf.insert(units[u], y);
    }

    for (qsizetype s = 0; s < read.series.size(); ++s) {
        const PointChartSeries &series = read.series[s];
        const QString unit = unitOf(series.point);
        QValueAxis *y = axisOf.value(unit);
        const QColor colour = seriesColours()[s % seriesColours().size()];
        const QString name =
            unit.isEmpty() ? series.point : QStringLiteral("%1 (%2)").arg(series.point, unit);
        bool named = false;
        const auto attach = [&](QXYSeries *line) {
            c->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(y);
            line->setColor(colour);
            const QString point = series.point;
            connect(line, &QXYSeries::hovered, this,
                    [this, line, point, unit](const QPointF &at, bool state) {
                        if (!state)
                            return;
                        // The reading nearest the cursor along the time axis, not the cursor's own place.
                        const QList<QPointF> points = line->points();
                        const auto after =
                            std::lower_bound(points.cbegin(), points.cend(), at.x(),
                                             [](const QPointF &p, double time) { return p.x() < time; });
                        auto nearest = after == points.cend() ? std::prev(after) : after;
                        if (after != points.cbegin() && after != points.cend() &&
                            at.x() - std::prev(after)->x() < after->x() - at.x())
                            nearest = std::prev(after);
                        if (nearest != points.cend())
                            m_hover->setText(hoverText(point, unit, qint64(nearest->x()), nearest->y()));
                    });
            line->setName(name);
            if (named) {
                for (QLegendMarker *marker : c->legend()->markers(line))
                    marker->setVisible(false);
            }
            named = true;
        };
        QScatterSeries *alone = nullptr;
        for (const PointChartPiece &piece : series.pieces) {
            if (!piece.high.isEmpty()) {
                // The band of the lowest and highest under the line of the last values.
                // The band owns its edges: the chart deletes the band alone.
                auto *band = new QAreaSeries;
                auto *upper = new QLineSeries(band);
                upper->replace(piece.high);
                auto *lower = new QLineSeries(band);
                lower->replace(piece.low);
                band->setUpperSeries(upper);
                band->setLowerSeries(lower);
                QColor fill = colour;
                fill.setAlpha(60);
                band->setBrush(fill);
                band->setPen(Qt::NoPen);
                c->addSeries(band);
                band->attachAxis(x);
                band->attachAxis(y);
                for (QLegendMarker *marker : c->legend()->markers(band))
                    marker->setVisible(false);
            }
            if (piece.line.size() == 1) {
                // A value alone between two gaps is still shown: all of them as one set of dots.
                if (!alone) {
                    alone = new QScatterSeries;
                    alone->setMarkerSize(5);
                    alone->setBorderColor(colour);
                }
                alone->append(piece.line.first());
                continue;
            }
            auto *line = new QLineSeries;
            line->replace(piece.line);
            attach(line);
        }
        if (alone)
            attach(alone);
    }
    m_view->takeHome();
}

void PointHistory::relabel(QDateTimeAxis *axis)
{
    axis->setFormat(timeFormatFor(axis->max().toMSecsSinceEpoch() - axis->min().toMSecsSinceEpoch()));
}

void PointHistory::retick(QValueAxis *axis)
{
    const ValueAxisRange fittedRange = m_fitted.value(axis);
    const bool whole = axis->min() == fittedRange.minimum && axis->max() == fittedRange.maximum;
    const ValueAxisRange ticks = whole ? fittedRange : valueAxisTicks(axis->min(), axis->max());
    // Ticks from a round value on, so that they stay round however far the view is moved.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(ticks.tickAnchor);
    axis->setTickInterval(ticks.tickInterval);
    axis->setTickCount(std::max(ticks.tickCount, 2));
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(ticks.decimals));
}

} // namespace quorvane
