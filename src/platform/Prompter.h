#pragma once

#include <QString>
#include <optional>

// The user prompts of the program: message, question and input boxes and the file dialogs. Windows and
// port objects show what a user must see through this interface only, so tests can answer the questions
// and check what was asked; the program uses DialogPrompter.
class Prompter
{
public:
    enum class Icon
    {
        None,
        Information,
        Exclamation,
        Critical,
        Question
    };
    enum class Buttons
    {
        Ok,
        OkCancel,
        YesNo,
        YesNoCancel,
        RetryCancel,
        AbortRetryIgnore
    };
    enum class Answer
    {
        Ok,
        Cancel,
        Yes,
        No,
        Retry,
        Abort,
        Ignore
    };

    virtual ~Prompter() = default;

    virtual Answer MessageBox(const QString& title, const QString& text, Icon icon, Buttons buttons) = 0;
    // Nothing when the user cancels.
    virtual std::optional<QString> InputBox(const QString& title, const QString& prompt,
                                            const QString& defaultText) = 0;
    virtual std::optional<QString> OpenFileName(const QString& title, const QString& startPath,
                                                const QString& filter) = 0;
    virtual std::optional<QString> SaveFileName(const QString& title, const QString& startPath,
                                                const QString& filter) = 0;

    // The common case: a modal box with the exclamation icon and an OK button.
    void ShowExclamation(const QString& title, const QString& text);
};
