#include "widgets/FormMnemonics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QTabBar>

namespace {

// The key that Alt goes with for a caption's letter ("Da&ta Bits:" gives Key_T), or 0.
int MnemonicKey(const QString& text)
{
    const QKeySequence sequence = QKeySequence::mnemonic(text);
    return sequence.isEmpty() ? 0 : static_cast<int>(sequence[0].key());
}

bool CanTakeFocus(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

// A frame hands the focus to its checked option, else to its first control that takes it.
QWidget* FirstControl(QGroupBox* frame)
{
    QWidget* first = nullptr;
    for (QWidget* child : frame->findChildren<QWidget*>()) {
        if (!CanTakeFocus(child))
            continue;
        auto* button = qobject_cast<QAbstractButton*>(child);
        if (button && button->isCheckable() && button->isChecked())
            return button;
        if (!first)
            first = child;
    }
    return first;
}

} // namespace

FormMnemonics::FormMnemonics(QWidget* form) : QObject(form), m_form(form)
{
    // Key events reach the focus widget before they reach the form, and a shortcut is looked up before
    // either: only a filter on the application sees them first.
    qApp->installEventFilter(this);
}

QList<FormMnemonics::Target> FormMnemonics::Targets(int key) const
{
    QList<Target> targets;
    if (!m_form->isVisible())
        return targets;
    for (QWidget* widget : m_form->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (MnemonicKey(label->text()) == key && CanTakeFocus(label->buddy()))
                targets.append(Target{label, label->buddy()});
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (MnemonicKey(button->text()) == key && button->focusPolicy() != Qt::NoFocus)
                targets.append(Target{button, button});
        } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            QWidget* first = MnemonicKey(frame->title()) == key ? FirstControl(frame) : nullptr;
            if (first)
                targets.append(Target{frame, first});
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->isTabEnabled(i) && MnemonicKey(tabs->tabText(i)) == key)
                    targets.append(Target{tabs, nullptr, i});
            }
        }
    }
    return targets;
}

bool FormMnemonics::Handles(QObject* watched, const QKeyEvent* key) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != m_form && !m_form->isAncestorOf(widget)))
        return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const bool letterOrDigit = (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) ||
                               (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9);
    return modifiers == Qt::AltModifier && letterOrDigit && !Targets(key->key()).isEmpty();
}

bool FormMnemonics::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!Handles(watched, key))
        return false;
    // Taking the override keeps the shortcut map (the menu bar) out; the key press that follows is ours and
    // never reaches the focus widget, which would type the letter.
    if (event->type() == QEvent::KeyPress)
        Trigger(key->key());
    event->accept();
    return true;
}

void FormMnemonics::Trigger(int key)
{
    const QList<Target> targets = Targets(key);
    if (targets.isEmpty())
        return;
    if (targets.size() == 1) {
        const Target& target = targets.first();
        if (auto* tabs = qobject_cast<QTabBar*>(target.carrier)) {
            tabs->setCurrentIndex(target.tabIndex);
            return;
        }
        target.focus->setFocus(Qt::ShortcutFocusReason);
        // A button (or a label's button) is pressed; an option of a frame only takes the focus.
        auto* button = qobject_cast<QAbstractButton*>(target.focus);
        if (button && !qobject_cast<QGroupBox*>(target.carrier))
            button->animateClick();
        return;
    }
    // Shared letters: the focus goes to the next control after the one that has it.
    QWidget* focused = QApplication::focusWidget();
    qsizetype next = 0;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        QWidget* focus = targets[i].focus;
        if (focus && focused && (focus == focused || focus->isAncestorOf(focused))) {
            next = (i + 1) % targets.size();
            break;
        }
    }
    const Target& target = targets[next];
    if (auto* tabs = qobject_cast<QTabBar*>(target.carrier))
        tabs->setCurrentIndex(target.tabIndex);
    else
        target.focus->setFocus(Qt::ShortcutFocusReason);
}
