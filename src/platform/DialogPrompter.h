/*
 * Declares the Prompter that shows every prompt as a modal Qt dialog over a parent window, which
 * can be replaced after construction through SetParent.
 */
#pragma once

#include "platform/Prompter.h"

#include <QPointer>
#include <QWidget>

// Prompts as modal Qt dialogs over the given parent window.
class DialogPrompter : public Prompter
{
public:
    explicit DialogPrompter(QWidget* parent = nullptr);
    void SetParent(QWidget* parent) { m_parent = parent; }

    Answer MessageBox(const QString& title, const QString& text, Icon icon, Buttons buttons) override;
    std::optional<QString> InputBox(const QString& title, const QString& prompt,
                                    const QString& defaultText) override;
    std::optional<QString> OpenFileName(const QString& title, const QString& startPath,
                                        const QString& filter) override;
    std::optional<QString> SaveFileName(const QString& title, const QString& startPath,
                                        const QString& filter) override;

private:
    // QPointer turns null when the parent widget is destroyed, so later prompts open without a
    // parent instead of over a deleted window.
    QPointer<QWidget> m_parent;
};
