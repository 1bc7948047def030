/*
 * A line edit holding a number in one of four typed forms. Each user edit passes through
 * OnTextEdited, which fixes the letter case and rolls the text back to m_lastGood when it is
 * refused. Each change of text passes through OnTextChanged, which records an accepted text and
 * emits ValueChanged only when that text differs from the last one. Value and Format convert
 * between the text and a double according to the kind.
 */
#include "widgets/NumericField.h"

#include "core/HexConversions.h"

#include <QLocale>
#include <cmath>

NumericField::NumericField(Kind kind, QWidget* parent) : QLineEdit(parent), m_kind(kind)
{
    switch (kind) {
    case Kind::Integer:
        setMaxLength(5);
        break;
    case Kind::LetterCode:
        m_maximum = 4294967295.0;
        setMaxLength(8);
        break;
    case Kind::Letter:
        m_minimum = 'a';
        m_maximum = 'z';
        setMaxLength(1);
        break;
    case Kind::TwoDecimals:
        m_maximum = 4294967295.0;
        setMaxLength(16);
        break;
    }
    // The field starts at its minimum ("0", "a" or "0.00" for the plain kinds). It is set before
    // the signals are connected, so no ValueChanged is sent for it.
    m_lastGood = Format(m_minimum);
    setText(m_lastGood);
    connect(this, &QLineEdit::textEdited, this, &NumericField::OnTextEdited);
    connect(this, &QLineEdit::textChanged, this, &NumericField::OnTextChanged);
}

// Neither the shown text nor m_lastGood is checked against the new range.
void NumericField::SetRange(double minimum, double maximum, int maxDigits)
{
    m_minimum = minimum;
    m_maximum = maximum;
    setMaxLength(maxDigits);
}

double NumericField::Value() const
{
    const QString shown = text();
    switch (m_kind) {
    case Kind::Integer:
        return shown.isEmpty() ? 0 : shown.toDouble();
    case Kind::LetterCode:
        return ConvertLetterStrToVal(shown);
    case Kind::Letter:
        return shown.isEmpty() ? 0 : shown.at(0).unicode();
    case Kind::TwoDecimals:
        return QLocale::c().toDouble(shown);
    }
    return 0;
}

void NumericField::SetValue(double value)
{
    if (!std::isfinite(value))
        value = 0;
    setText(Format(value));
}

QString NumericField::Format(double value) const
{
    switch (m_kind) {
    case Kind::Integer:
        // Rounded half away from zero, so 2.5 shows as "3".
        return QString::number(static_cast<qint64>(std::llround(value)));
    case Kind::LetterCode:
        return ConvertValToLetterStr(value);
    case Kind::Letter:
        // A value outside a to z gives an empty text, which Value reads as 0.
        return value >= 'a' && value <= 'z' ? QString(QChar(static_cast<char16_t>(value))) : QString();
    case Kind::TwoDecimals:
        return QLocale::c().toString(value, 'f', 2);
    }
    return {};
}

bool NumericField::Accepts(const QString& text) const
{
    // An empty text is always accepted, so the user can clear the field before typing.
    if (text.isEmpty())
        return true;
    switch (m_kind) {
    case Kind::Integer: {
        for (QChar c : text) {
            // isDigit is also true for other scripts' digits, so only ASCII 0 to 9 pass. Only the
            // maximum is checked: with 65535, "65536" is refused.
            if (!c.isDigit() || c.unicode() > '9')
                return false;
        }
        const double value = text.toDouble();
        return value <= m_maximum;
    }
    case Kind::LetterCode:
        for (QChar c : text) {
            const char16_t u = c.toUpper().unicode();
            if (u < 'A' || u > 'P')
                return false;
        }
        return true;
    case Kind::Letter:
        return text.size() == 1 && text.at(0) >= u'a' && text.at(0) <= u'z';
    case Kind::TwoDecimals: {
        bool ok = false;
        QLocale::c().toDouble(text, &ok);
        return ok;
    }
    }
    return false;
}

void NumericField::OnTextEdited(const QString& text)
{
    // Typing that would not make a number of this field is refused, leaving the last good text.
    QString candidate = text;
    if (m_kind == Kind::LetterCode)
        candidate = candidate.toUpper();
    if (m_kind == Kind::Letter)
        candidate = candidate.toLower();
    if (!Accepts(candidate)) {
        // The caret goes back to where the refused character was typed. With last good text "12",
        // typing "x" at the end leaves the caret at 3, so "12" is restored with the caret at 2.
        const int caret = std::max(0, cursorPosition() - 1);
        setText(m_lastGood);
        setCursorPosition(std::min(caret, static_cast<int>(m_lastGood.size())));
        return;
    }
    if (candidate != text) {
        const int caret = cursorPosition();
        setText(candidate);
        setCursorPosition(caret);
    }
}

void NumericField::OnTextChanged(const QString& text)
{
    // Only LetterCode is upper-cased here. A text the program sets that is not accepted is neither
    // recorded nor reported.
    QString candidate = m_kind == Kind::LetterCode ? text.toUpper() : text;
    if (!Accepts(candidate))
        return;
    if (candidate == m_lastGood)
        return;
    m_lastGood = candidate;
    emit ValueChanged(Value());
}
