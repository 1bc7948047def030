/*
 * ChildForm is a base widget for windows that may sit in an MDI sub-window frame. It restores and
 * saves the frame's position, and its size when the window is resizable, in twips in an INI
 * section. showEvent and closeEvent mark each open and close, calling OnOpen and OnClose, and
 * count openings so that a HandlerScope can tell whether its window is still the one it started
 * in. While any scope is alive, deferred deletion is held and then reposted when the outermost
 * scope ends. Save writes nothing until Restore has run or the window has been shown.
 */
#include "widgets/ChildForm.h"

#include "core/IniAccess.h"
#include "core/ReceiveBox.h"
#include "widgets/WindowPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

ChildForm::ChildForm(QWidget* parent) : QWidget(parent) {}

void ChildForm::Restore(const QString& fileName, const QString& sectionName)
{
    RestoreFormParameters(fileName, sectionName);
    m_saveFlag = true;
}

void ChildForm::Save(const QString& fileName, const QString& sectionName)
{
    if (m_saveFlag)
        SaveFormParameters(fileName, sectionName);
}

QMdiSubWindow* ChildForm::SubWindow() const
{
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

// This is the MDI frame when the form sits in one; otherwise it is the form itself.
QWidget* ChildForm::PlacementWidget()
{
    QMdiSubWindow* frame = SubWindow();
    return frame ? static_cast<QWidget*>(frame) : this;
}

// The real size once something has resized the form; before that, the size hint of the frame, or
// of the form when there is no frame.
QSize ChildForm::LoadSize() const
{
    if (testAttribute(Qt::WA_Resized))
        return size();
    const QMdiSubWindow* frame = SubWindow();
    return frame ? frame->sizeHint() : sizeHint();
}

void ChildForm::RestoreFormParameters(const QString& fileName, const QString& sectionName)
{
    QWidget* window = PlacementWidget();
    // A frame never shown nor placed still has the size the toolkit gives any hidden widget, which says
    // nothing about this window: its own load size stands in for it.
    const QSize current =
        window != this && !window->testAttribute(Qt::WA_Resized) ? LoadSize() : window->size();
    // The current position and size, in twips, go in as the values the INI reads may replace.
    float left = static_cast<float>(PixelsToTwips(window->x(), window));
    float top = static_cast<float>(PixelsToTwips(window->y(), window));
    float width = static_cast<float>(PixelsToTwips(current.width(), window));
    float height = static_cast<float>(PixelsToTwips(current.height(), window));
    RestoreIniValue(fileName, sectionName, QStringLiteral("Left"), left);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Top"), top);
    window->move(TwipsToPixels(left, window), TwipsToPixels(top, window));
    if (IsResizable()) {
        RestoreIniValue(fileName, sectionName, QStringLiteral("Width"), width);
        RestoreIniValue(fileName, sectionName, QStringLiteral("Height"), height);
        // Clamped to at least 1 pixel each way, so a stored zero or negative size cannot collapse
        // the window.
        window->resize(std::max(TwipsToPixels(width, window), 1), std::max(TwipsToPixels(height, window), 1));
    }
}

void ChildForm::SaveFormParameters(const QString& fileName, const QString& sectionName)
{
    QWidget* window = PlacementWidget();
    // A minimized window is skipped, so its reduced geometry never replaces the saved one.
    if (window->isMinimized())
        return;
    WriteIniValue(fileName, sectionName, QStringLiteral("Left"),
                  static_cast<float>(PixelsToTwips(window->x(), window)));
    WriteIniValue(fileName, sectionName, QStringLiteral("Top"),
                  static_cast<float>(PixelsToTwips(window->y(), window)));
    if (IsResizable()) {
        WriteIniValue(fileName, sectionName, QStringLiteral("Width"),
                      static_cast<float>(PixelsToTwips(window->width(), window)));
        WriteIniValue(fileName, sectionName, QStringLiteral("Height"),
                      static_cast<float>(PixelsToTwips(window->height(), window)));
    }
}

// OnActivate runs only while the window is open.
void ChildForm::Activate()
{
    if (m_loaded)
        OnActivate();
}

bool ChildForm::IsActiveChild() const
{
    QMdiSubWindow* frame = SubWindow();
    // Inside an MDI area the window counts as active when it is the area's active sub-window;
    // otherwise the top-level window's activity decides.
    if (frame && frame->mdiArea())
        return frame->mdiArea()->activeSubWindow() == frame;
    return isActiveWindow();
}

RichTextBox* ChildForm::FocusedRichTextBox() const
{
    // Walks from the focused widget up to the form and returns the first RichTextBox on the way,
    // which may be the focused widget itself.
    for (QWidget* widget = focusWidget(); widget && widget != this; widget = widget->parentWidget()) {
        if (auto* box = dynamic_cast<RichTextBox*>(widget))
            return box;
    }
    return nullptr;
}

// Stores the opening number the window had when the scope began.
ChildForm::HandlerScope::HandlerScope(ChildForm& form) : m_form(&form), m_opening(form.m_opening)
{
    ++form.m_runningHandlers;
}

ChildForm::HandlerScope::~HandlerScope()
{
    // Only the outermost scope, and only when a deletion was held, posts it again.
    if (!m_form || --m_form->m_runningHandlers > 0 || !m_form->m_deleteHeld)
        return;
    // The deletion asked for during the handler happens once control is back in the event loop.
    m_form->m_deleteHeld = false;
    QCoreApplication::postEvent(m_form, new QDeferredDeleteEvent());
}

bool ChildForm::HandlerScope::StillOpen() const
{
    // False once the window has closed, and also after a close and reopen: a scope begun in
    // opening 3 sees 4 after the window is shown again.
    return m_form && m_form->m_loaded && m_form->m_opening == m_opening;
}

bool ChildForm::event(QEvent* event)
{
    // A deletion that arrives while a handler is running is only noted, so the form outlives the
    // handler.
    if (event->type() == QEvent::DeferredDelete && m_runningHandlers > 0) {
        m_deleteHeld = true;
        return true;
    }
    return QWidget::event(event);
}

void ChildForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show while already open, such as a restore from minimized, does not start a new opening.
    if (m_loaded)
        return;
    m_loaded = true;
    m_saveFlag = true;
    ++m_opening;
    OnOpen();
}

void ChildForm::closeEvent(QCloseEvent* event)
{
    // Closing ends the window's work but keeps it in its slot: its frame is only hidden.
    if (m_loaded) {
        m_loaded = false;
        OnClose();
    }
    event->accept();
}
