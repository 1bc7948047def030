#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The frames two running instances exchange over a link socket. A frame is a 32-bit big-endian length of
// the rest, a type byte, then the type's fixed number of text fields, each a 32-bit big-endian length and
// that many bytes of UTF-8.
enum class LinkFrameType : quint8
{
    Advise = 1,   // client to source: application, topic, item; asks for an automatic link
    Accepted = 2, // source to client: the link or the last execute request was taken (no fields)
    Refused = 3,  // source to client: why the link or the last execute request was not taken
    Data = 4,     // source to client: the linked item's new value
    Execute = 5,  // client to source: one command line for the linked topic
};

struct LinkFrame
{
    LinkFrameType type = LinkFrameType::Accepted;
    QStringList fields;

    bool operator==(const LinkFrame&) const = default;
};

namespace LinkFrames {

// The largest frame after its length word; a peer announcing more is dropped before anything is stored.
inline constexpr quint32 MaxBody = 1u << 20;
inline constexpr int LengthBytes = 4;

// The number of fields a frame of this type carries, or -1 for a byte that is no frame type.
int FieldCount(quint8 type);
// The bytes of frame, or an empty array when it has the wrong number of fields or would exceed MaxBody.
QByteArray Encode(const LinkFrame& frame);

} // namespace LinkFrames

// Reassembles frames from bytes received in any split. A frame longer than MaxBody, of an unknown type,
// with fields that do not fill it exactly or that are not valid UTF-8 fails the decoder for good: the
// connection it came from can no longer be trusted to be in step.
class LinkFrameDecoder
{
public:
    // Decodes from data until a frame completes or the data ends and returns the number of bytes consumed
    // (all of them once failed). When a frame completed, completed is set and the frame is Frame().
    qsizetype Feed(const char* data, qsizetype size, bool& completed);

    const LinkFrame& Frame() const { return m_frame; }
    bool HasFailed() const { return m_state == State::Failed; }

private:
    enum class State : quint8
    {
        Length,
        Body,
        Failed
    };

    bool ParseBody();

    State m_state = State::Length;
    quint32 m_length = 0;
    int m_lengthFill = 0;
    QByteArray m_body; // grows with what arrives, never reserved from the announced length
    LinkFrame m_frame;
};
