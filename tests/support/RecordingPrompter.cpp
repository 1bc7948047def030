/*
 * Records each call in prompts, then answers from scripted queues. MessageBox takes the next
 * queued Answer, or else the first button of its set. It runs whileShown before answering, as a
 * real modal box would let other code run. InputBox and both file dialogs share the texts queue in
 * call order, and return nullopt once it is empty.
 */
#include "support/RecordingPrompter.h"

Prompter::Answer RecordingPrompter::MessageBox(const QString& title, const QString& text, Icon icon,
                                               Buttons buttons)
{
    prompts.append({QStringLiteral("message"), title, text, icon, buttons});
    if (whileShown) {
        // A copy: the hook may show further boxes, which grow the list.
        const Prompt shown = prompts.last();
        whileShown(shown);
    }
    // A scripted answer is returned as it is, even when the box has no such button.
    if (!answers.isEmpty())
        return answers.dequeue();
    // The first-button default: YesNo and YesNoCancel give Yes, RetryCancel gives Retry,
    // AbortRetryIgnore gives Abort, and Ok and OkCancel fall through to Ok.
    switch (buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return Answer::Yes;
    case Buttons::RetryCancel:
        return Answer::Retry;
    case Buttons::AbortRetryIgnore:
        return Answer::Abort;
    case Buttons::Ok:
    case Buttons::OkCancel:
        break;
    }
    return Answer::Ok;
}

std::optional<QString> RecordingPrompter::InputBox(const QString& title, const QString& prompt,
                                                   const QString&)
{
    prompts.append({QStringLiteral("input"), title, prompt});
    // A queued nullopt cancels this prompt even when further texts are queued behind it.
    return texts.isEmpty() ? std::nullopt : texts.dequeue();
}

std::optional<QString> RecordingPrompter::OpenFileName(const QString& title, const QString&, const QString&)
{
    prompts.append({QStringLiteral("open"), title, QString()});
    return texts.isEmpty() ? std::nullopt : texts.dequeue();
}

std::optional<QString> RecordingPrompter::SaveFileName(const QString& title, const QString&, const QString&)
{
    prompts.append({QStringLiteral("save"), title, QString()});
    return texts.isEmpty() ? std::nullopt : texts.dequeue();
}

QStringList RecordingPrompter::MessageTexts() const
{
    QStringList result;
    for (const Prompt& prompt : prompts) {
        if (prompt.kind == u"message")
            result << prompt.text;
    }
    return result;
}
