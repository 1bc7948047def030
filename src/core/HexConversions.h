#pragma once

#include "core/ByteValueArray.h"

#include <QByteArray>
#include <QString>

// Conversions between numbers, hexadecimal text and the letter code, and the big-endian buffer helpers.
// Hex that we produce is upper case; hex that we read may be either case. Bytes travel as QByteArray
// (one element per byte); texts a user types or sees are QString.

// Buffer helpers: big-endian, most significant byte first. Each returns the index after what it wrote.
int PutWordInBuffer(ByteValueArray& array, qint32 value, int index);
int PutLongInBuffer(ByteValueArray& array, double value, int index);
double GetLongFromBuffer(const ByteValueArray& array, int index);
// Stores the byte values of text from index on; returns the number of bytes (0 for an empty text).
int PutStrInBuffer(ByteValueArray& array, const QByteArray& text, int index);
// Parses hex pairs ("12 3,4" gives 12 03 04) from index on; returns index + the number of values stored.
int ConvertHexStrToBuffer(ByteValueArray& array, const QString& hexText, int index);

// Fixed-width hex readers: the text is upper-cased, cut to N characters and left-padded with "0" to N;
// a character that is not a hex digit counts as 0.
qint16 ConvertHexCharToVal(const QString& text);    // N = 1
qint16 ConvertHexByteStrToVal(const QString& text); // N = 2
qint32 ConvertHexWordStrToVal(const QString& text); // N = 4
double ConvertHexLongStrToVal(const QString& text); // N = 8

// Fixed-width hex writers, upper case, leading zeros kept. Negative values are written as their
// two's-complement low bits. A double is rounded to a whole number and taken modulo 2^32; NaN and the
// infinities count as 0 (the same holds for PutLongInBuffer).
QString ConvertByteToHexStr(qint16 value);
QString ConvertWordToHexStr(qint32 value);
QString ConvertAddr24ToHexStr(qint32 value);
QString ConvertLongToHexStr(double value);
// Every byte as two hex digits and a space: "AB" gives "41 42 ".
QString ConvertStrToHexStr(const QByteArray& bytes);

// Letter code: hex digits 1 to 15 written "A" to "O", 0 written "P" (DMP station identifiers).
// A negative value, NaN or an infinity gives the empty text; 0 gives "P".
QString ConvertValToLetterStr(double value);
double ConvertLetterStrToVal(const QString& text);
