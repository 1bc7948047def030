#include "loader/SecretMasker.h"

#include <algorithm>

void SecretMasker::SetSecrets(const QList<QByteArray>& secrets)
{
    m_lowerSecrets.clear();
    m_longest = 0;
    for (const QByteArray& secret : secrets) {
        if (secret.isEmpty())
            continue;
        m_lowerSecrets.append(secret.toLower());
        m_longest = std::max(m_longest, secret.size());
    }
    // The longest first, so that a secret that begins another one does not leave the rest of it in clear.
    std::stable_sort(m_lowerSecrets.begin(), m_lowerSecrets.end(),
                     [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
}

QByteArray SecretMasker::Pass(const QByteArray& text)
{
    QByteArray pending = m_held + text;
    m_held.clear();
    if (m_lowerSecrets.isEmpty())
        return pending;

    const QByteArray lower = pending.toLower();
    // The next place each secret occurs from the current position on (-1: no more).
    QList<qsizetype> next(m_lowerSecrets.size());
    for (qsizetype k = 0; k < m_lowerSecrets.size(); ++k)
        next[k] = lower.indexOf(m_lowerSecrets[k]);

    QByteArray out;
    out.reserve(pending.size());
    qsizetype at = 0;
    for (;;) {
        qsizetype best = -1;
        qsizetype bestIndex = -1;
        for (qsizetype k = 0; k < next.size(); ++k) {
            if (next[k] >= 0 && (best < 0 || next[k] < best)) {
                best = next[k];
                bestIndex = k;
            }
        }
        if (best < 0)
            break;
        out.append(pending.constData() + at, best - at);
        out.append(Mask);
        at = best + m_lowerSecrets[bestIndex].size();
        for (qsizetype k = 0; k < next.size(); ++k) {
            if (next[k] >= 0 && next[k] < at)
                next[k] = lower.indexOf(m_lowerSecrets[k], at);
        }
    }

    // Hold back the longest tail (after the last mask) that a secret begins with.
    const qsizetype maxHeld = std::min(m_longest - 1, pending.size() - at);
    qsizetype held = 0;
    for (qsizetype length = maxHeld; length > 0 && held == 0; --length) {
        const QByteArrayView tail = QByteArrayView(lower).last(length);
        for (const QByteArray& secret : m_lowerSecrets) {
            if (secret.size() > length && secret.startsWith(tail)) {
                held = length;
                break;
            }
        }
    }
    out.append(pending.constData() + at, pending.size() - at - held);
    m_held = pending.right(held);
    return out;
}

QByteArray SecretMasker::Flush()
{
    QByteArray held;
    held.swap(m_held);
    return held;
}
