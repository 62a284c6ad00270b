#pragma once

#include "MeasurementStore.h"

#include <QGroupBox>
#include <QRect>

#include <array>

class QDateEdit;
class QTimeEdit;

namespace quorvane {

// Frame1 of the history windows: "请输入需要查询的日期时间设定" with the start date DTPicker1, the
// start time DTPicker2, the end date DTPicker3 and the end time DTPicker4, each 1335 x 375 twips
// at top 240 inside the frame.
class RangePickers : public QGroupBox
{
    Q_OBJECT
public:
    // Where the frame sits in its window and the lefts of DTPicker1..DTPicker4 inside it, all
    // in twips.
    struct Layout
    {
        QRect frameTwips;
        std::array<int, 4> pickerLeftsTwips;
    };
    static Layout form2Layout();
    static Layout form3Layout();

    explicit RangePickers(const Layout &layout, QWidget *parent = nullptr);
    RangePickers(const QRect &frameTwips, const std::array<int, 4> &pickerLeftsTwips,
                 QWidget *parent = nullptr);

    // The defaults of a window's load: DTPicker1 to DTPicker4 in this order, each from the
    // clock read afresh, a date through its text "YYYY-MM-DD", a time through "HH:MM:SS".
    void loadDefaults();

    // The selection of the four pickers.
    TimeRange range() const;
    void setRange(const TimeRange &range);

    QDateEdit *startDate() const { return m_startDate; }
    QTimeEdit *startTime() const { return m_startTime; }
    QDateEdit *endDate() const { return m_endDate; }
    QTimeEdit *endTime() const { return m_endTime; }

private:
    QDateEdit *m_startDate;
    QTimeEdit *m_startTime;
    QDateEdit *m_endDate;
    QTimeEdit *m_endTime;
};

} // namespace quorvane
