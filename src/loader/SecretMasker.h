#pragma once

#include <QByteArray>
#include <QList>

// Hides secrets in text about to be shown: every occurrence (letter case ignored, since a radio may echo
// in capitals) becomes Mask, so neither the secret nor its length is shown. Text is passed through as a
// stream: a tail that could be the start of a secret is held back until the next piece shows whether it
// is one, so an echo that arrives in pieces is masked too. Nothing is lost or reordered: the held tail
// leads the next piece, and Flush gives it up when no more text is coming soon.
class SecretMasker
{
public:
    static constexpr char Mask[] = "********";

    // Secrets in force; empty ones are ignored.
    void SetSecrets(const QList<QByteArray>& secrets);

    // The text that may be shown now, masked; what could begin a secret stays held.
    QByteArray Pass(const QByteArray& text);
    // The held tail, as it is (it holds no whole secret), and nothing held any more.
    QByteArray Flush();
    bool Holding() const { return !m_held.isEmpty(); }

private:
    QList<QByteArray> m_lowerSecrets;
    qsizetype m_longest = 0;
    QByteArray m_held;
};
