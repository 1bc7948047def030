#pragma once

#include <QByteArray>
#include <QString>

// Feeds stream to a push decoder in chunks of chunkSize (0: all at once), looping Feed over each chunk as the
// port object does, and calls onItem(ringIndex) for every completed item. Returns an empty text, or what
// went wrong when Feed consumed nothing or more than it was given.
template <typename Decoder, typename OnItem>
QString FeedInChunks(Decoder& decoder, const QByteArray& stream, qsizetype chunkSize, OnItem&& onItem)
{
    const qsizetype step = chunkSize > 0 ? chunkSize : qMax<qsizetype>(stream.size(), 1);
    for (qsizetype at = 0; at < stream.size(); at += step) {
        const char* chunk = stream.constData() + at;
        qsizetype left = qMin(step, stream.size() - at);
        while (left > 0) {
            bool completed = false;
            const qsizetype used = decoder.Feed(chunk, left, completed);
            if (used <= 0 || used > left)
                return QStringLiteral("Feed consumed %1 of %2").arg(used).arg(left);
            chunk += used;
            left -= used;
            if (completed)
                onItem(decoder.LastIndex());
        }
    }
    return {};
}
