#pragma once

#include <QList>
#include <QObject>

class QKeyEvent;
class QWidget;

// The Alt letters of a child window's controls. Inside the main window every child window and the menu bar
// share one top-level window for their shortcuts, so a letter that the menu bar or another child window also
// carries would make the active window's letter ambiguous (and the menu would often win). This gives a letter
// to the window that has the keyboard focus first: when one of its visible, enabled controls carries it, the
// control acts (a label gives the focus to its buddy, a button is pressed, a frame gives the focus to its
// first control, a tab is selected); a letter the window does not carry goes on to the menu bar as before.
// Controls that share a letter take turns getting the focus, as in any dialog, and none is pressed.
class FormMnemonics : public QObject
{
    Q_OBJECT
public:
    explicit FormMnemonics(QWidget* form);

    // What Alt with this key acts on in the window now, in the order they take turns.
    struct Target
    {
        QWidget* carrier = nullptr; // the control that shows the letter
        QWidget* focus = nullptr;   // what gets the focus (null for a tab)
        int tabIndex = -1;          // the tab selected, when the carrier is a tab bar
    };
    QList<Target> Targets(int key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Handles(QObject* watched, const QKeyEvent* key) const;
    void Trigger(int key);

    QWidget* m_form;
};
