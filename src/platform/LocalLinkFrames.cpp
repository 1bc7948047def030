/*
 * Turns LinkFrame values into bytes and back. Encode checks the type's field count, converts each
 * field to UTF-8 and writes the body length, the type byte and each length-prefixed field.
 * LinkFrameDecoder::Feed steps through the states Length, Body and Failed over bytes as they
 * arrive and hands a complete body to ParseBody, which rebuilds the frame. Once failed, the
 * decoder consumes all further input and completes no more frames.
 */
#include "platform/LocalLinkFrames.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

void AppendLength(QByteArray& out, quint32 length)
{
    char bytes[LinkFrames::LengthBytes];
    qToBigEndian(length, bytes);
    out.append(bytes, LinkFrames::LengthBytes);
}

quint32 ReadLength(const char* at)
{
    return qFromBigEndian<quint32>(at);
}

} // namespace

namespace LinkFrames {

// An unknown byte cast to the enum matches no case and falls through to -1, which ParseBody uses
// to reject unknown types.
int FieldCount(quint8 type)
{
    switch (static_cast<LinkFrameType>(type)) {
    case LinkFrameType::Advise:
        return 3;
    case LinkFrameType::Accepted:
        return 0;
    case LinkFrameType::Refused:
    case LinkFrameType::Data:
    case LinkFrameType::Execute:
        return 1;
    }
    return -1;
}

QByteArray Encode(const LinkFrame& frame)
{
    // A type without a count gives -1, which never equals a list size, so such a frame is rejected
    // too.
    if (FieldCount(static_cast<quint8>(frame.type)) != frame.fields.size())
        return {};
    QList<QByteArray> fields;
    // body starts at 1 for the type byte; each field adds its 4-byte length and its UTF-8 bytes,
    // e.g. a Refused frame with the text "no" has body 1 + 4 + 2 = 7 and 11 bytes in all.
    qsizetype body = 1;
    for (const QString& field : frame.fields) {
        fields << field.toUtf8();
        body += LengthBytes + fields.last().size();
        // Checked after each field, so conversion stops as soon as the limit is passed.
        if (body > qsizetype(MaxBody))
            return {};
    }
    QByteArray out;
    out.reserve(LengthBytes + body);
    AppendLength(out, static_cast<quint32>(body));
    out.append(static_cast<char>(frame.type));
    for (const QByteArray& field : fields) {
        AppendLength(out, static_cast<quint32>(field.size()));
        out.append(field);
    }
    return out;
}

} // namespace LinkFrames

qsizetype LinkFrameDecoder::Feed(const char* data, qsizetype size, bool& completed)
{
    completed = false;
    if (size <= 0)
        return 0;
    // Reporting every byte consumed lets a caller's read position still reach the end of its data.
    if (m_state == State::Failed)
        return size;

    qsizetype used = 0;
    if (m_state == State::Length) {
        // The length word may itself arrive split; its bytes collect at the front of m_body.
        const qsizetype take = qMin<qsizetype>(LinkFrames::LengthBytes - m_lengthFill, size);
        m_body.append(data, take);
        m_lengthFill += int(take);
        used = take;
        if (m_lengthFill < LinkFrames::LengthBytes)
            return used;
        m_length = ReadLength(m_body.constData());
        m_body.resize(0);
        m_lengthFill = 0;
        // A zero length cannot hold the type byte, and a length over MaxBody is refused before any
        // body byte is stored.
        if (m_length == 0 || m_length > LinkFrames::MaxBody) {
            m_state = State::Failed;
            return size;
        }
        m_state = State::Body;
    }

    // Takes only what the frame still needs; bytes past its end stay for the next call, which is
    // why Feed returns the count used.
    const qsizetype take = qMin<qsizetype>(qsizetype(m_length) - m_body.size(), size - used);
    m_body.append(data + used, take);
    used += take;
    if (m_body.size() < qsizetype(m_length))
        return used;

    m_state = State::Length;
    if (!ParseBody()) {
        m_state = State::Failed;
        m_body = QByteArray();
        return size;
    }
    m_body.resize(0);
    completed = true;
    return used;
}

bool LinkFrameDecoder::ParseBody()
{
    const char* const at = m_body.constData();
    const qsizetype size = m_body.size();
    const int count = LinkFrames::FieldCount(static_cast<quint8>(at[0]));
    if (count < 0)
        return false;
    LinkFrame frame;
    frame.type = static_cast<LinkFrameType>(at[0]);
    qsizetype pos = 1;
    for (int i = 0; i < count; ++i) {
        if (size - pos < LinkFrames::LengthBytes)
            return false;
        const quint32 length = ReadLength(at + pos);
        pos += LinkFrames::LengthBytes;
        // A field must fit in what is left of the body; both sides are compared as unsigned 64-bit
        // values.
        if (length > quint64(size - pos))
            return false;
        // Strict: a malformed sequence fails the frame instead of becoming U+FFFD, and a leading byte order
        // mark is text like any other, so that every accepted field encodes back to the same bytes.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString field = utf8(QByteArrayView(at + pos, qsizetype(length)));
        if (utf8.hasError())
            return false;
        frame.fields << std::move(field);
        pos += length;
    }
    // Bytes left after the last field make the frame malformed, so each accepted body has exactly
    // one layout.
    if (pos != size)
        return false;
    m_frame = std::move(frame);
    return true;
}
