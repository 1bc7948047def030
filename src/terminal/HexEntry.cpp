#include "terminal/HexEntry.h"

#include <algorithm>

namespace HexEntry {

std::optional<QChar> AcceptKey(QChar typed)
{
    const char16_t c = typed.unicode();
    // ASCII only: QChar::isDigit() would also let through digits of other scripts.
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || c == u' ')
        return typed;
    if (c >= u'a' && c <= u'f')
        return QChar(static_cast<char16_t>(c - u'a' + u'A'));
    return std::nullopt;
}

bool Backspace(QString& text, int& caret)
{
    const int size = static_cast<int>(text.size());
    if (caret == size && size > 0 && text.at(size - 1) == u' ') {
        text.chop(std::min(size, 2));
        caret = static_cast<int>(text.size());
        return true;
    }
    if (caret >= 2 && caret <= size && text.at(caret - 1) == u' ') {
        text.remove(caret - 2, 1);
        caret -= 2;
        return true;
    }
    return false;
}

void Reformat(QString& text, int& caret)
{
    const qsizetype size = text.size();
    const qsizetype oldCaret = std::clamp<qsizetype>(caret, 0, size);

    // One pass into a new string: the lines reach tens of thousands of characters, and inserting into or
    // removing from the middle of a QString would make every change quadratic.
    QString out;
    out.reserve(size + size / 2 + 1);
    qsizetype newCaret = -1;
    int run = 0; // non-space characters since the last space of out
    for (qsizetype i = 0; i < size; ++i) {
        // The caret is placed before this character is handled, so a caret in front of an inserted space
        // stays in front of it, and one in front of a dropped space lands after the space that stays.
        if (i == oldCaret)
            newCaret = out.size();
        const QChar c = text.at(i);
        if (c == u' ') {
            if (out.isEmpty() || out.back() != u' ')
                out += c;
            run = 0;
            continue;
        }
        if (run == 2) {
            out += u' ';
            run = 0;
        }
        out += c;
        ++run;
    }
    // Two non-spaces at the end: the next digit starts a new pair, so its separator is already there.
    if (run == 2)
        out += u' ';
    if (newCaret < 0) // the caret was at the end
        newCaret = out.size();

    text = std::move(out);
    caret = static_cast<int>(newCaret);
}

} // namespace HexEntry
