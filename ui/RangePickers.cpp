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

// What the operator types into a picker, read field by field against its display format. The
// picker's own editing works on one field (section) at a time: typed over the whole text it keeps
// the first field's old number whatever was typed (typing "00:00:00" over 08:15:30 gave 08:00:00),
// and a separator typed after a field that moved on by itself skips the next field. Here every
// digit lands in the field it is typed into, a field that is full (or would exceed its largest
// value) goes on into the next, and any other character ends the field. A key that no value could
// follow is refused, so the text always shows a value in the making.
//
// Typed over the whole text (selected), the typing replaces it: a field not typed takes its lowest
// value. Typed at the cursor, or over part of the text, the typing overtypes from the field there
// on: the fields before it and those not reached keep their values.
class FieldTyping
{
public:
    enum class Mode
    {
        WholeText,
        FromCursor,
    };

    FieldTyping(const QString &format, Mode mode)
        : m_mode(mode)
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

    // Begins a typing at the cursor: in the field the cursor is in or at the end of, or in the
    // next one when it stands in a separator; every field keeps its text as the picker shows it
    // until it is typed over.
    void beginAt(int cursor, const QDateTime &current)
    {
        m_kept.clear();
        for (const Field &field : std::as_const(m_fields))
            m_kept.append(QString::number(numberOf(field, current)).rightJustified(field.shownDigits, u'0'));
        m_first = 0;
        int end = 0;
        for (qsizetype i = 0; i < m_fields.size(); ++i) {
            end += int(m_literals.at(i).size());
            if (cursor < end)
                break; // in the separator before field i
            m_first = i;
            end += int(m_kept.at(i).size());
            if (cursor <= end)
                break;
        }
    }

    // Takes one typed character; false, leaving the text as it was, when no value can go on so.
    bool type(QChar c)
    {
        const qsizetype fields = m_fields.size() - m_first;
        if (c.isDigit()) {
            const QString digit(c);
            if (m_typed.isEmpty())
                return fits(field(0), digit) && (m_typed.append(digit), true);
            QString &current = m_typed.last();
            const Field &now = field(m_typed.size() - 1);
            if (current.size() < now.digits && fits(now, current + digit)) {
                current += digit;
                return true;
            }
            if (current.isEmpty() || m_typed.size() == fields || !fits(field(m_typed.size()), digit))
                return false;
            m_typed.append(digit);
            return true;
        }
        // Any other character ends the field typed so far, as its separator would.
        if (m_typed.isEmpty() || m_typed.last().isEmpty() || m_typed.size() == fields)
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

    // The text as typed so far, with the format's separators: over the whole text what was typed
    // alone, at the cursor the picker's text with the typed fields in place of theirs.
    QString text() const
    {
        QString shown;
        if (m_mode == Mode::WholeText) {
            for (qsizetype i = 0; i < m_typed.size(); ++i)
                shown += m_literals.at(i) + m_typed.at(i);
            return shown;
        }
        for (qsizetype i = 0; i < m_fields.size(); ++i) {
            const qsizetype typed = i - m_first;
            shown += m_literals.at(i);
            shown += typed >= 0 && typed < m_typed.size() && !m_typed.at(typed).isEmpty() ? m_typed.at(typed)
                                                                                          : m_kept.at(i);
        }
        return shown + m_literals.last();
    }

    // Where the text cursor stands: after the last character typed, or after the separator
    // typed to end a field.
    int cursor() const
    {
        if (m_mode == Mode::WholeText)
            return int(text().size());
        int at = 0;
        for (qsizetype i = 0; i < m_first + m_typed.size(); ++i) {
            at += int(m_literals.at(i).size());
            const qsizetype typed = i - m_first;
            if (typed < 0)
                at += int(m_kept.at(i).size());
            else
                at += int(m_typed.at(typed).size());
        }
        return at;
    }

    // The value typed: a field typed in part holds the number typed; a field not typed keeps its
    // value at the cursor, and over the whole text takes its lowest (a year the year of current);
    // a day past the month's end is its last day.
    QDateTime value(const QDateTime &current) const
    {
        int year = current.date().year(), month = current.date().month(), day = current.date().day();
        int hour = current.time().hour(), minute = current.time().minute(), second = current.time().second();
        const bool hasDate = std::any_of(m_fields.cbegin(), m_fields.cend(),
                                         [](const Field &f) { return f.kind <= Kind::Day; });
        if (m_mode == Mode::WholeText) {
            if (hasDate)
                month = day = 1;
            hour = minute = second = 0;
        }
        for (qsizetype i = 0; i < m_typed.size(); ++i) {
            if (m_typed.at(i).isEmpty())
                continue;
            const Field &typedField = field(i);
            const int v = std::max(m_typed.at(i).toInt(), typedField.min);
            switch (typedField.kind) {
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
        int digits;      // most digits typed
        int shownDigits; // least digits shown ("M" shows 1, "MM" 2)
        int min;
        int max;
    };

    static std::optional<Field> fieldOf(QChar letter, qsizetype repeat)
    {
        const int shown = int(repeat);
        switch (letter.unicode()) {
        case u'y':
            if (repeat == 4)
                return Field{Kind::Year, 4, 4, 1, 9999};
            if (repeat == 2)
                return Field{Kind::ShortYear, 2, 2, 0, 99};
            return std::nullopt;
        case u'M':
            return repeat <= 2 ? std::optional(Field{Kind::Month, 2, shown, 1, 12}) : std::nullopt;
        case u'd':
            return repeat <= 2 ? std::optional(Field{Kind::Day, 2, shown, 1, 31}) : std::nullopt;
        case u'H':
            return repeat <= 2 ? std::optional(Field{Kind::Hour, 2, shown, 0, 23}) : std::nullopt;
        case u'm':
            return repeat <= 2 ? std::optional(Field{Kind::Minute, 2, shown, 0, 59}) : std::nullopt;
        case u's':
            return repeat <= 2 ? std::optional(Field{Kind::Second, 2, shown, 0, 59}) : std::nullopt;
        default:
            return std::nullopt;
        }
    }

    static int numberOf(const Field &field, const QDateTime &at)
    {
        switch (field.kind) {
        case Kind::Year:
            return at.date().year();
        case Kind::ShortYear:
            return at.date().year() % 100;
        case Kind::Month:
            return at.date().month();
        case Kind::Day:
            return at.date().day();
        case Kind::Hour:
            return at.time().hour();
        case Kind::Minute:
            return at.time().minute();
        case Kind::Second:
            return at.time().second();
        }
        return 0;
    }

    // Whether digits can begin (or be) a number of the field.
    static bool fits(const Field &field, const QString &digits)
    {
        const int v = digits.toInt();
        return v <= field.max && (digits.size() < field.digits || v >= field.min);
    }

    // The i-th field of the typing, counted from the one it began in.
    const Field &field(qsizetype i) const { return m_fields.at(m_first + i); }

    Mode m_mode;
    QList<Field> m_fields;
    QStringList m_literals; // before each field, and after the last
    qsizetype m_first = 0;  // the field the typing began in
    QStringList m_kept;     // each field's text before the typing, at the cursor
    QStringList m_typed;    // the digits of each field begun, in order
};

// Keys that only change what the next key types: pressing one (Shift for the colon) is no typing
// and ends none.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// A date or time picker that takes what the operator types field by field (see FieldTyping), over
// its selected text or from its cursor. The typed text stands as it is typed until the operator
// leaves the picker, presses Enter or another editing key, and then becomes the value, shown at
// once in the picker's form; nothing typed shows the value as it was. Esc drops the typing and
// shows the value as it was.
template <class Edit> class FieldTypingPicker : public Edit
{
public:
    explicit FieldTypingPicker(QWidget *parent)
        : Edit(parent)
    {
        this->lineEdit()->installEventFilter(this);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isModifierKey(event->key())) {
            if (m_typing)
                event->accept();
            else
                Edit::keyPressEvent(event);
            return;
        }
        QLineEdit *edit = this->lineEdit();
        const QString text = event->text();
        const QChar c = text.size() == 1 ? text.at(0) : QChar();
        const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        const bool printable = plain && !c.isNull() && c.isPrint();
        const bool wholeSelected = edit->hasSelectedText() && edit->selectedText() == edit->text();
        if (printable && wholeSelected && (m_typing || c.isDigit()))
            begin(FieldTyping::Mode::WholeText);
        else if (printable && !m_typing && c.isDigit())
            begin(FieldTyping::Mode::FromCursor);
        if (!m_typing) {
            Edit::keyPressEvent(event);
            return;
        }
        if (printable) {
            if (m_typing->type(c))
                showTyped();
            else if (m_typing->isEmpty())
                cancel(); // a first digit no field there can take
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
            cancel();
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
    void begin(FieldTyping::Mode mode)
    {
        FieldTyping typing(this->displayFormat(), mode);
        if (!typing.isUsable())
            return;
        if (mode == FieldTyping::Mode::FromCursor) {
            QLineEdit *edit = this->lineEdit();
            // Over part of the text (a field the picker selected), from where that part begins.
            const int at = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            typing.beginAt(at, this->dateTime());
        }
        m_typing = typing;
    }

    void commit()
    {
        if (!m_typing)
            return;
        const FieldTyping typing = *m_typing;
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

    void cancel()
    {
        m_typing.reset();
        showValue();
    }

    // The text typed so far, out of reach of the picker's own editing: its handlers of the text
    // and of the cursor would take the text as a field being edited and put the old one back.
    void showTyped()
    {
        QLineEdit *edit = this->lineEdit();
        const QSignalBlocker quiet(edit);
        edit->setText(m_typing->text());
        edit->setCursorPosition(m_typing->cursor());
    }

    // The value in the picker's form, whether or not it changed.
    void showValue() { this->lineEdit()->setText(this->textFromDateTime(this->dateTime())); }

    std::optional<FieldTyping> m_typing;
};

QDateEdit *makeDatePicker(const QString &name, int left, QWidget *parent)
{
    auto *picker = new FieldTypingPicker<QDateEdit>(parent);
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
    auto *picker = new FieldTypingPicker<QTimeEdit>(parent);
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
