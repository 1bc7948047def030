#pragma once

#include <QObject>

class QLineEdit;

// Dragging a field's text onto another field: double-clicking a source starts a drag of its whole text;
// dropping on a target replaces the target's text with it and gives the target the keyboard focus.
class ControlDragDrop : public QObject
{
    Q_OBJECT
public:
    explicit ControlDragDrop(QObject* parent = nullptr);

    void AddSource(QLineEdit* field);
    void AddTarget(QLineEdit* field);

    // What a drop does, callable without a drag.
    static void DropText(QLineEdit* target, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
