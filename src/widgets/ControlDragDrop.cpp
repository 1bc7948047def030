/*
 * Line edits are marked as sources or targets by a property on the field itself and are all
 * watched by this one filter, which keeps no list of them. A double-click on a source starts a
 * copy drag of its whole text. A target that is not read-only takes text dragged from any field
 * but itself, and the drop goes through DropText.
 */
#include "widgets/ControlDragDrop.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

namespace {
constexpr const char* SourceProperty = "otfDragSource";
constexpr const char* TargetProperty = "otfDropTarget";
} // namespace

ControlDragDrop::ControlDragDrop(QObject* parent) : QObject(parent) {}

void ControlDragDrop::AddSource(QLineEdit* field)
{
    field->setProperty(SourceProperty, true);
    field->installEventFilter(this);
}

void ControlDragDrop::AddTarget(QLineEdit* field)
{
    field->setProperty(TargetProperty, true);
    field->setAcceptDrops(true);
    field->installEventFilter(this);
}

void ControlDragDrop::DropText(QLineEdit* target, const QString& text)
{
    if (target->isReadOnly())
        return;
    target->setText(text);
    // setText does not emit textEdited, so it is emitted here. Listeners that follow only the
    // user's typing, such as NumericField's check of each edit, then treat a drop as typed text.
    emit target->textEdited(target->text());
    target->setFocus(Qt::OtherFocusReason);
}

bool ControlDragDrop::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (field->property(SourceProperty).toBool()) {
            auto* drag = new QDrag(field);
            auto* mime = new QMimeData;
            mime->setText(field->text());
            drag->setMimeData(mime);
            // exec runs a nested event loop until the drag ends. Returning true keeps the
            // double-click from reaching the field as well.
            drag->exec(Qt::CopyAction);
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (field->property(TargetProperty).toBool()) {
            // A DragEnter event is also a QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasText() && !field->isReadOnly() && drag->source() != field) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        break;
    case QEvent::Drop:
        if (field->property(TargetProperty).toBool()) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->mimeData()->hasText() && drop->source() != field) {
                DropText(field, drop->mimeData()->text());
                drop->acceptProposedAction();
            }
            // True even when the drop is refused, so the line edit never inserts the text itself.
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
