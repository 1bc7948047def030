#pragma once

#include <QChar>
#include <QString>
#include <optional>

// The rules of the hex entry line: the user types hex digits, and the line keeps them in pairs separated
// by single spaces as they are typed, wherever the caret is. The caret is a position between
// characters, 0 to text.size().
namespace HexEntry {

// A typed character the hex line accepts: a hex digit (either case, returned upper-cased) or a space.
// Anything else gives std::nullopt and is swallowed.
std::optional<QChar> AcceptKey(QChar typed);

// Backspace that removes a whole digit where a plain one would only remove a separator: at the end of a
// line that ends in a space, the space and the character before it go and the caret stays at the end;
// otherwise, right after a space, the character before that space goes and the caret lands before the
// space. Returns false when neither applies, and the caller deletes one character as usual.
bool Backspace(QString& text, int& caret);

// Brings the line into shape after every change, keeping the caret at the same place in the text (at the
// end if it was at the end): a run of spaces shrinks to one, a space goes after every second character of
// a run of non-spaces that continues, and a line ending in two non-spaces gets a space appended. A caret
// right before an inserted space stays before it. The result is already in shape.
void Reformat(QString& text, int& caret);

} // namespace HexEntry
