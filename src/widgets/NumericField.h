#pragma once

#include <QLineEdit>

// A text field that holds a number: its value can be read and set as a number, it can be locked
// (read-only), and it reports every change of its value. The kinds are the ways numbers are typed in the
// program's windows.
class NumericField : public QLineEdit
{
    Q_OBJECT
public:
    enum class Kind
    {
        Integer,    // decimal digits, a whole number from minimum to maximum, at most maxDigits digits
        LetterCode, // a station identifier in the letter code ("A" to "P"), at most 8 letters
        Letter,     // one lower-case letter "a" to "z"; the value is its character code
        TwoDecimals // shown with two decimals ("0.00"); set by the program
    };

    explicit NumericField(Kind kind = Kind::Integer, QWidget* parent = nullptr);

    void SetRange(double minimum, double maximum, int maxDigits);
    Kind FieldKind() const { return m_kind; }

    double Value() const;
    void SetValue(double value);
    bool IsLocked() const { return isReadOnly(); }
    void SetLocked(bool locked) { setReadOnly(locked); }

signals:
    // The value changed, by the user or by the program.
    void ValueChanged(double value);

private:
    void OnTextEdited(const QString& text);
    void OnTextChanged(const QString& text);
    bool Accepts(const QString& text) const;
    QString Format(double value) const;

    Kind m_kind;
    double m_minimum = 0;
    double m_maximum = 65535;
    QString m_lastGood;
};
