#include "RangePickers.h"

#include "Twips.h"

#include <QDateEdit>
#include <QFont>
#include <QLocale>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr int kPickerTop = 240;
constexpr int kPickerWidth = 1335;
constexpr int kPickerHeight = 375;

QRect pickerRect(int left)
{
    return twipsRect(left, kPickerTop, kPickerWidth, kPickerHeight);
}

// The short date form of the user's regional settings; without any (the C locale) the ISO form,
// which also fits the picker's width where C's "d MMM yyyy" is cut off.
QString shortDateFormat()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? u"yyyy-MM-dd"_s : locale.dateFormat(QLocale::ShortFormat);
}

QDateEdit *makeDatePicker(const QString &name, int left, QWidget *parent)
{
    auto *picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(shortDateFormat());
    picker->setGeometry(pickerRect(left));
    return picker;
}

QTimeEdit *makeTimePicker(const QString &name, int left, QWidget *parent)
{
    auto *picker = new QTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(u"HH:mm:ss"_s);
    picker->setGeometry(pickerRect(left));
    return picker;
}

} // namespace

RangePickers::Layout RangePickers::form2Layout()
{
    return {QRect(120, 120, 6015, 735), {120, 1440, 3240, 4560}};
}

RangePickers::Layout RangePickers::form3Layout()
{
    return {QRect(0, 4800, 12615, 735), {120, 1440, 9720, 11040}};
}

RangePickers::RangePickers(const Layout &layout, QWidget *parent)
    : RangePickers(layout.frameTwips, layout.pickerLeftsTwips, parent)
{}

RangePickers::RangePickers(const QRect &frameTwips, const std::array<int, 4> &pickerLeftsTwips,
                           QWidget *parent)
    : QGroupBox(u"请输入需要查询的日期时间设定"_s, parent)
{
    setObjectName(u"Frame1"_s);
    setFont(QFont(u"宋体"_s, 9));
    setGeometry(twipsRect(frameTwips.x(), frameTwips.y(), frameTwips.width(), frameTwips.height()));
    m_startDate = makeDatePicker(u"DTPicker1"_s, pickerLeftsTwips[0], this);
    m_startTime = makeTimePicker(u"DTPicker2"_s, pickerLeftsTwips[1], this);
    m_endDate = makeDatePicker(u"DTPicker3"_s, pickerLeftsTwips[2], this);
    m_endTime = makeTimePicker(u"DTPicker4"_s, pickerLeftsTwips[3], this);
}

void RangePickers::loadDefaults()
{
    // Each picker takes the clock as text, read anew for each: a load that straddles midnight
    // or a second gives the pickers the texts of their own moments.
    m_startDate->setDate(QDate::fromString(QDate::currentDate().toString(u"yyyy-MM-dd"), u"yyyy-MM-dd"));
    m_startTime->setTime(QTime::fromString(QTime::currentTime().toString(u"HH:mm:ss"), u"HH:mm:ss"));
    m_endDate->setDate(QDate::fromString(QDate::currentDate().toString(u"yyyy-MM-dd"), u"yyyy-MM-dd"));
    m_endTime->setTime(QTime::fromString(QTime::currentTime().toString(u"HH:mm:ss"), u"HH:mm:ss"));
}

TimeRange RangePickers::range() const
{
    return {m_startDate->date(), m_endDate->date(), m_startTime->time(), m_endTime->time()};
}

void RangePickers::setRange(const TimeRange &range)
{
    m_startDate->setDate(range.startDate);
    m_startTime->setTime(range.startTime);
    m_endDate->setDate(range.endDate);
    m_endTime->setTime(range.endTime);
}

} // namespace quorvane
