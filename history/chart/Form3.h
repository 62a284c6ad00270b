#pragma once

#include "BackgroundJob.h"
#include "ChartReducer.h"
#include "ChartView.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCategoryAxis;
class QChart;
class QLabel;
class QPageLayout;
class QPainter;
class QPushButton;
class QRadioButton;
class QValueAxis;

namespace quorvane {

class RangePickers;
// The chart window "Form3": a line chart MSChart1 of one series (the option buttons choose which)
// over the rows of the range of its own pickers, one point per row labelled with its time of
// day (and its date where the range spans days), drawn when "查询" is pressed. The plot zooms
// and pans; "复位" (Command3) shows the whole range again.
class Form3 : public QWidget
{
    Q_OBJECT
public:
    // The series the options choose: the column of table data and the label of the series.
    struct Series
    {
        QString column;
        const char *label; // untranslated
    };
    static const Series &series(int option); // 1, 2 or 3
    // Row labels shown along the X axis at most; they are spread over the rows.
    static constexpr int kAxisLabels = 10;

    explicit Form3(StoreFactory factory, QWidget *parent = nullptr);
    ~Form3() override;

    // Shows the one chart window, modeless and without owner: a new one loaded afresh (its
    // pickers at the current date and time), or the open one brought forward as it is.
    static Form3 *showSingle(const StoreFactory &factory);
    static Form3 *instance();

    RangePickers *pickers() const { return m_pickers; }
    ChartView *chartView() const { return m_view; }
    QChart *chart() const;
    // The option selected now (1, 2 or 3).
    int selectedOption() const;
    bool isQuerying() const { return m_job != nullptr; }

    // "查询": reads the rows of the pickers' range on a thread of its own (with progress and a
    // way to cancel) and draws them when all are read; a range without rows keeps the chart.
    void query();
    // "打印预览": the chart as drawn, in a print preview.
    void printPreview();
    // The chart as drawn, on one landscape page of a PDF file, written as OutputFile writes.
    Status writeChartPdf(const QString &path);

signals:
    // A query has ended: drawn tells whether the chart took new rows.
    void queryFinished(bool drawn);
    // After a print to a file from the preview has ended.
    void chartPdfWritten(const QString &path, const Status &written);

private:
    struct Plot; // what a query gives the chart to draw
    void showStoredContent();
    void paintChart(QPainter &painter, const QPageLayout &layout, int resolution);
    void draw(const Plot &result);
    // Round ticks for the range the value axis shows: those it was fitted with at its whole
    // range, else a round step for the part zoomed into.
    void retick(QValueAxis *axis);
    // The row labels that lie inside the range the X axis shows.
    void relabel(QCategoryAxis *axis);

    StoreFactory m_factory;
    ChartView *m_view;
    ValueAxisRange m_fitted;
    QList<QPair<double, QString>> m_labels; // row and its label, each label told apart
    RangePickers *m_pickers;
    QRadioButton *m_options[3];
    QPushButton *m_query;
    QPushButton *m_print;
    QPushButton *m_reset;
    QLabel *m_status;
    QPointer<BackgroundJob> m_job;
};

} // namespace quorvane
