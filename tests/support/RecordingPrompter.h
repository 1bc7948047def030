#pragma once

#include "platform/Prompter.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <functional>

// Answers prompts from a script and records what was asked, so tests can check every message a user
// would have seen. Unscripted message boxes answer with their first button; unscripted input boxes and
// file dialogs are cancelled.
class RecordingPrompter : public Prompter
{
public:
    struct Prompt
    {
        QString kind; // "message", "input", "open", "save"
        QString title;
        QString text;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
    };

    Answer MessageBox(const QString& title, const QString& text, Icon icon, Buttons buttons) override;
    std::optional<QString> InputBox(const QString& title, const QString& prompt,
                                    const QString& defaultText) override;
    std::optional<QString> OpenFileName(const QString& title, const QString& startPath,
                                        const QString& filter) override;
    std::optional<QString> SaveFileName(const QString& title, const QString& startPath,
                                        const QString& filter) override;

    QList<Prompt> prompts;
    QQueue<Answer> answers;
    QQueue<std::optional<QString>> texts;
    // Runs while a message box is up, as other windows, timers and signals do while a real box waits.
    std::function<void(const Prompt&)> whileShown;

    // The texts of all message boxes so far, in order.
    QStringList MessageTexts() const;
    void Clear() { prompts.clear(); }
};
