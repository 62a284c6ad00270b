#pragma once

#include "BandedReport.h"
#include "MeasurementStore.h"

#include <QDate>
#include <QPageSize>
#include <QStringList>
#include <QTime>

namespace quorvane {

// The texts of a row as measurementTexts() gives them, made for a stream of rows in time order:
// the date's text kept while the day lasts, the time of day written from its digits.
class ReportTexts
{
public:
    const QStringList &of(const MeasurementRow &row)
    {
        if (m_texts.isEmpty())
            m_texts.resize(5);
        if (row.date != m_date || m_texts[0].isNull()) {
            m_date = row.date;
            m_texts[0] = row.date.toString(QStringLiteral("yyyy-MM-dd"));
        }
        m_texts[1] = timeText(row.time);
        m_texts[2] = row.smartMeterKwh;
        m_texts[3] = row.digitalMeterKwh;
        m_texts[4] = row.temperatureC;
        return m_texts;
    }

private:
    static QString timeText(const QTime &time)
    {
        if (!time.isValid())
            return time.toString(QStringLiteral("HH:mm:ss"));
        const int parts[] = {time.hour(), time.minute(), time.second()};
        QString text(8, QLatin1Char(':'));
        QChar *out = text.data();
        for (int i = 0; i < 3; ++i) {
            out[i * 3] = QLatin1Char(char('0' + parts[i] / 10));
            out[i * 3 + 1] = QLatin1Char(char('0' + parts[i] % 10));
        }
        return text;
    }

    QDate m_date;
    QStringList m_texts;
};

// The layout of DataReport1 as designed: report header with the title and the headings, an empty
// page header, one detail line per row, empty page and report footers. The text boxes carry no
// binding yet; bindDataReport1() sets it by name.
BandedReport dataReport1Layout();
// Looks up section "Section1" and in it Text1 to Text5, and binds them to the five columns.
// A failure naming the missing one when the layout lacks one of them.
Status bindDataReport1(BandedReport &report);

// The rows of the range as the report's data source: the texts of the five columns.
BandedReport::RowStream reportRows(ReadingStore &store, const TimeRange &range);

// The paper the report is laid out on.
constexpr QPageSize::PageSizeId kReportPageSize = QPageSize::A4;

} // namespace quorvane
