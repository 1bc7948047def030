/*
 * Implements the Prompter interface with modal Qt dialogs shown over an optional parent. Three
 * helpers translate between the Prompter enums and QMessageBox icons and buttons. MessageBox
 * converts the request, runs the box and maps the clicked button back. The input and file prompts
 * report a cancel as an empty optional.
 */
#include "platform/DialogPrompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon ToQtIcon(Prompter::Icon icon)
{
    switch (icon) {
    case Prompter::Icon::Information:
        return QMessageBox::Information;
    case Prompter::Icon::Exclamation:
        return QMessageBox::Warning;
    case Prompter::Icon::Critical:
        return QMessageBox::Critical;
    case Prompter::Icon::Question:
        return QMessageBox::Question;
    case Prompter::Icon::None:
        break;
    }
    // Icon::None and any value outside the switch both end here with no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(Prompter::Buttons buttons)
{
    switch (buttons) {
    case Prompter::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Prompter::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Prompter::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Prompter::Buttons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case Prompter::Buttons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case Prompter::Buttons::Ok:
        break;
    }
    // Buttons::Ok and any value not listed above give a single Ok button.
    return QMessageBox::Ok;
}

// button is what exec() returned, a QMessageBox standard button value; offered decides the answer
// when the box was closed without pressing one of its buttons.
Prompter::Answer FromQtButton(int button, Prompter::Buttons offered)
{
    switch (button) {
    case QMessageBox::Ok:
        return Prompter::Answer::Ok;
    case QMessageBox::Yes:
        return Prompter::Answer::Yes;
    case QMessageBox::No:
        return Prompter::Answer::No;
    case QMessageBox::Retry:
        return Prompter::Answer::Retry;
    case QMessageBox::Abort:
        return Prompter::Answer::Abort;
    case QMessageBox::Ignore:
        return Prompter::Answer::Ignore;
    default:
        break;
    }
    // Escape or the window's close button: the box's way out.
    return offered == Prompter::Buttons::Ok ? Prompter::Answer::Ok : Prompter::Answer::Cancel;
}

} // namespace

DialogPrompter::DialogPrompter(QWidget* parent) : m_parent(parent) {}

Prompter::Answer DialogPrompter::MessageBox(const QString& title, const QString& text, Icon icon,
                                            Buttons buttons)
{
    // The box lives on the stack, and exec() blocks in its own event loop until the box closes;
    // when m_parent has been cleared, the box opens without a parent.
    QMessageBox box(ToQtIcon(icon), title, text, ToQtButtons(buttons), m_parent);
    return FromQtButton(box.exec(), buttons);
}

std::optional<QString> DialogPrompter::InputBox(const QString& title, const QString& prompt,
                                                const QString& defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    // ok is false only on cancel, so text the user accepts as empty comes back as an empty string,
    // not as nullopt.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> DialogPrompter::OpenFileName(const QString& title, const QString& startPath,
                                                    const QString& filter)
{
    const QString name = QFileDialog::getOpenFileName(m_parent, title, startPath, filter);
    // The dialog returns an empty name when cancelled, which is turned into nullopt; the save
    // dialog below does the same.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> DialogPrompter::SaveFileName(const QString& title, const QString& startPath,
                                                    const QString& filter)
{
    const QString name = QFileDialog::getSaveFileName(m_parent, title, startPath, filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}
