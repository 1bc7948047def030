#pragma once

#include <QByteArray>
#include <QString>

// Line ends and character classes of received and typed text.

// Drops every NUL and makes every line end CR LF (a lone CR or a lone LF becomes CR LF).
QByteArray ConvertToCrLf(const QByteArray& text);

// The first fieldCount (1 to 4) dot-separated decimal fields of an address, each AND 255, placed in the
// low bytes of a big-endian 32-bit number ("10.0.0.1" with 4 gives 167772161). Missing fields and fields
// without digits count as 0; a fieldCount below 1 gives 0, one above 4 is read as 4.
double ConvertIpStrToIpVal(const QString& address, int fieldCount);

// Each looks at the first character only; an empty text gives false.
bool IsPrintableChar(const QByteArray& text); // space to "~", CR or LF
bool IsLowerCaseChar(const QByteArray& text);
bool IsUpperCaseChar(const QByteArray& text);
bool IsDigitChar(const QByteArray& text);
bool IsHexChar(const QByteArray& text);
