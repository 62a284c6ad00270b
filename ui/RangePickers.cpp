#include "RangePickers.h"

#include "SongFont.h"
#include "Translations.h"
#include "Twips.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QTimeEdit>

#include <algorithm>
#include <optional>
#include <type_traits>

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

// What the operator types over a picker's whole text, read field by field against its display
// format. The picker's own editing works on one field (section) at a time and, when the whole
// text is replaced, keeps the first field's old number whatever was typed: typing "00:00:00" over
// 08:15:30 gave 08:00:00. Here every digit lands in the field it is typed into, a field that is
// full (or would exceed its largest value) goes on into the next, and any other character ends
// the field. A key that no value could follow is refused, so the text always shows a value in
// the making.
class WholeTextTyping
{
public:
    explicit WholeTextTyping(const QString &format)
    {
        QString literal;
        for (qsizetype i = 0; i < format.size();) {
            const QChar c = format.at(i);
            qsizetype n = 1;
            while (i + n < format.size() && format.at(i + n) == c)
                ++n;
            i += n;
            if (!c.isLetter() && c != u'\'') {
                literal += QString(n, c);
                continue;
            }
            const std::optional<Field> field = fieldOf(c, n);
            if (!field) {
                // Names of months or days, 12-hour clocks, quoted text: left to the picker.
                m_fields.clear();
                return;
            }
            m_literals.append(literal);
            literal.clear();
            m_fields.append(*field);
        }
        m_literals.append(literal);
    }

    bool isUsable() const { return !m_fields.isEmpty(); }
    bool isEmpty() const { return m_typed.isEmpty() || (m_typed.size() == 1 && m_typed.first().isEmpty()); }

    // Takes one typed character; false, leaving the text as it was, when no value can go on so.
    bool type(QChar c)
    {
        if (c.isDigit()) {
            const QString digit(c);
            if (m_typed.isEmpty())
                return fits(m_fields.first(), digit) && (m_typed.append(digit), true);
            QString &current = m_typed.last();
            const Field &field = m_fields.at(m_typed.size() - 1);
            if (current.size() < field.digits && fits(field, current + digit)) {
                current += digit;
                return true;
            }
            if (current.isEmpty() || m_typed.size() == m_fields.size() ||
                !fits(m_fields.at(m_typed.size()), digit))
                return false;
            m_typed.append(digit);
            return true;
        }
        // Any other character ends the field typed so far, as its separator would.
        if (m_typed.isEmpty() || m_typed.last().isEmpty() || m_typed.size() == m_fields.size())
            return false;
        m_typed.append(QString());
        return true;
    }

    void erase()
    {
        if (m_typed.isEmpty())
            return;
        if (m_typed.last().isEmpty())
            m_typed.removeLast();
        else
            m_typed.last().chop(1);
        if (isEmpty())
            m_typed.clear();
    }

    // The text as typed so far, with the format's separators.
    QString text() const
    {
        QString shown;
        for (qsizetype i = 0; i < m_typed.size(); ++i)
            shown += m_literals.at(i) + m_typed.at(i);
        return shown;
    }

    // The value typed: a field typed in part holds the number typed, a field not typed its lowest
    // value (a year the year of current); a day past the month's end is its last day.
    QDateTime value(const QDateTime &current) const
    {
        int year = current.date().year(), month = 1, day = 1, hour = 0, minute = 0, second = 0;
        const bool hasDate = std::any_of(m_fields.cbegin(), m_fields.cend(),
                                         [](const Field &f) { return f.kind <= Kind::Day; });
        if (!hasDate) {
            month = current.date().month();
            day = current.date().day();
        }
        for (qsizetype i = 0; i < m_typed.size(); ++i) {
            if (m_typed.at(i).isEmpty())
                continue;
            const int v = std::max(m_typed.at(i).toInt(), m_fields.at(i).min);
            switch (m_fields.at(i).kind) {
            case Kind::Year:
                year = v;
                break;
            case Kind::ShortYear:
                year = current.date().year() / 100 * 100 + v;
                break;
            case Kind::Month:
                month = v;
                break;
            case Kind::Day:
                day = v;
                break;
            case Kind::Hour:
                hour = v;
                break;
            case Kind::Minute:
                minute = v;
                break;
            case Kind::Second:
                second = v;
                break;
            }
        }
        const QDate first(year, month, 1);
        const QDate date(year, month, std::min(day, first.daysInMonth()));
        return QDateTime(date, QTime(hour, minute, second));
    }

private:
    enum class Kind
    {
        Year,
        ShortYear,
        Month,
        Day,
        Hour,
        Minute,
        Second,
    };
    struct Field
    {
        Kind kind;
        int digits;
        int min;
        int max;
    };

    static std::optional<Field> fieldOf(QChar letter, qsizetype repeat)
    {
        switch (letter.unicode()) {
        case u'y':
            if (repeat == 4)
                return Field{Kind::Year, 4, 1, 9999};
            if (repeat == 2)
                return Field{Kind::ShortYear, 2, 0, 99};
            return std::nullopt;
        case u'M':
            return repeat <= 2 ? std::optional(Field{Kind::Month, 2, 1, 12}) : std::nullopt;
        case u'd':
            return repeat <= 2 ? std::optional(Field{Kind::Day, 2, 1, 31}) : std::nullopt;
        case u'H':
            return repeat <= 2 ? std::optional(Field{Kind::Hour, 2, 0, 23}) : std::nullopt;
        case u'm':
            return repeat <= 2 ? std::optional(Field{Kind::Minute, 2, 0, 59}) : std::nullopt;
        case u's':
            return repeat <= 2 ? std::optional(Field{Kind::Second, 2, 0, 59}) : std::nullopt;
        default:
            return std::nullopt;
        }
    }

    // Whether digits can begin (or be) a number of the field.
    static bool fits(const Field &field, const QString &digits)
    {
        const int v = digits.toInt();
        return v <= field.max && (digits.size() < field.digits || v >= field.min);
    }

    QList<Field> m_fields;
    QStringList m_literals; // before each field, and after the last
    QStringList m_typed;    // the digits of each field begun, in order
};

// A date or time picker that, over and above its own editing field by field, takes a whole text
// typed over its selected text (see WholeTextTyping). The typed text stands as it is typed until
// the operator leaves the picker, presses Enter or another editing key, and then becomes the
// value, shown at once in the picker's form: fields not typed show as they were taken; nothing
// typed shows the value as it was. Esc drops the typing and shows the value as it was.
template <class Edit> class WholeTextPicker : public Edit
{
public:
    explicit WholeTextPicker(QWidget *parent)
        : Edit(parent)
    {
        this->lineEdit()->installEventFilter(this);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        QLineEdit *edit = this->lineEdit();
        const QString text = event->text();
        const QChar c = text.size() == 1 ? text.at(0) : QChar();
        const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        const bool printable = plain && !c.isNull() && c.isPrint();
        const bool wholeSelected = edit->hasSelectedText() && edit->selectedText() == edit->text();
        if (printable && wholeSelected && (m_typing || c.isDigit())) {
            WholeTextTyping typing(this->displayFormat());
            if (typing.isUsable())
                m_typing = typing;
        }
        if (!m_typing) {
            Edit::keyPressEvent(event);
            return;
        }
        if (printable) {
            if (m_typing->type(c))
                showTyped();
            event->accept();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Backspace:
            m_typing->erase();
            showTyped();
            event->accept();
            return;
        case Qt::Key_Escape:
            m_typing.reset();
            showValue();
            event->accept();
            return;
        case Qt::Key_A:
            if (event->modifiers() & Qt::ControlModifier) {
                edit->selectAll();
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        // Enter and every other key act on the value typed.
        commit();
        Edit::keyPressEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        commit();
        Edit::focusOutEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        commit();
        Edit::mousePressEvent(event);
    }

    void wheelEvent(QWheelEvent *event) override
    {
        commit();
        Edit::wheelEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == this->lineEdit() && event->type() == QEvent::MouseButtonPress)
            commit();
        return Edit::eventFilter(watched, event);
    }

    // While typing, the text is a value in the making: the picker neither takes it nor puts it
    // right until the typing ends.
    QValidator::State validate(QString &input, int &pos) const override
    {
        if (m_typing)
            return QValidator::Intermediate;
        return Edit::validate(input, pos);
    }

private:
    void commit()
    {
        if (!m_typing)
            return;
        const WholeTextTyping typing = *m_typing;
        m_typing.reset();
        if (typing.isEmpty()) {
            showValue();
            return;
        }
        const QDateTime typed = typing.value(this->dateTime());
        if constexpr (std::is_base_of_v<QTimeEdit, Edit>)
            this->setTime(typed.time());
        else
            this->setDate(typed.date());
        showValue();
    }

    // The text typed so far, out of reach of the picker's own editing: its handlers of the text
    // and of the cursor would take the text as a field being edited and put the old one back.
    void showTyped()
    {
        QLineEdit *edit = this->lineEdit();
        const QSignalBlocker quiet(edit);
        edit->setText(m_typing->text());
    }

    // The value in the picker's form, whether or not it changed.
    void showValue() { this->lineEdit()->setText(this->textFromDateTime(this->dateTime())); }

    std::optional<WholeTextTyping> m_typing;
};

QDateEdit *makeDatePicker(const QString &name, int left, QWidget *parent)
{
    auto *picker = new WholeTextPicker<QDateEdit>(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(shortDateFormat());
    // The pop-up is a window of its own, which takes the regional settings rather than its
    // picker's locale: its month and weekday names follow the interface's language.
    picker->calendarWidget()->setLocale(interfaceLocale(interfaceLanguage()));
    picker->setGeometry(pickerRect(left));
    return picker;
}

QTimeEdit *makeTimePicker(const QString &name, int left, QWidget *parent)
{
    auto *picker = new WholeTextPicker<QTimeEdit>(parent);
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
    : QGroupBox(tr("请输入需要查询的日期时间设定"), parent)
{
    setObjectName(u"Frame1"_s);
    setFont(songFont(9));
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
