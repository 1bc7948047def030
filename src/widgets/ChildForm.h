#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class RichTextBox;
class QMdiSubWindow;

// A child window of the main window. It lives in its slot from its creation to the end of the run; closing
// it only hides it. It keeps two flags: loaded (it is open and its callbacks and timers work) and save
// (it was restored or opened during this run, so closing the program writes its section).
class ChildForm : public QWidget
{
    Q_OBJECT
public:
    explicit ChildForm(QWidget* parent = nullptr);

    // What the main window calls: restoring sets the save flag; saving writes only when it is set.
    void Restore(const QString& fileName, const QString& sectionName);
    void Save(const QString& fileName, const QString& sectionName);

    // Each window moves its own fields to and from its section. The base keeps "Left" and "Top" (and
    // "Width" and "Height" when resizable) of the window in the main window's area.
    virtual void RestoreFormParameters(const QString& fileName, const QString& sectionName);
    virtual void SaveFormParameters(const QString& fileName, const QString& sectionName);

    // A child window can be made smaller than its controls need (they are squeezed), so that it never forces
    // the size of the main window, whose area takes its children's minimum sizes.
    QSize minimumSizeHint() const override { return {160, 120}; }

    bool IsLoaded() const { return m_loaded; }
    bool SaveFlag() const { return m_saveFlag; }
    void SetSaveFlag(bool on) { m_saveFlag = on; }

    // The main window calls this each time the form becomes the active child window.
    void Activate();
    // Whether this form is the main window's active child window (a form outside a main window counts as
    // active while it is the active top-level window).
    bool IsActiveChild() const;

    // The frame this form sits in inside the main window's area (null before it is added).
    QMdiSubWindow* SubWindow() const;
    // The rich text box that has the keyboard focus in this window, if any (for Edit Cut/Copy/Paste).
    RichTextBox* FocusedRichTextBox() const;

    // Anything a handler of the window calls may wait in a nested event loop (a message box, the socket
    // dialog, a delay that lets events run), and meanwhile the window may be closed (File > Exit, SIGTERM,
    // its Close button) or asked to be deleted. A handler that may wait holds a HandlerScope: the window is
    // not deleted under it (a deleteLater waits for the last scope to end), and after each call that may
    // have waited the handler asks StillOpen() and stops when the window is no longer in the opening it
    // began in (closed, or closed and opened again).
    class HandlerScope
    {
    public:
        explicit HandlerScope(ChildForm& form);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;
        bool StillOpen() const;

    private:
        QPointer<ChildForm> m_form;
        quint64 m_opening;
    };

protected:
    // A window registers with port objects and opens sockets when it opens, and lets go when it closes.
    virtual void OnOpen() {}
    virtual void OnClose() {}
    virtual void OnActivate() {}
    virtual bool IsResizable() const { return true; }

    // The size the window has before it is first shown or restored, in pixels of its frame: the window's
    // own size as its constructor set it (a window that set none: what its controls ask for).
    QSize LoadSize() const;

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* PlacementWidget();
    bool m_loaded = false;
    bool m_saveFlag = false;
    // Counts the openings, so that a handler can tell a window opened again from the one it began in.
    quint64 m_opening = 0;
    int m_runningHandlers = 0;
    bool m_deleteHeld = false;
};

// A data test window: the main window tells it its slot index and can make it resume its test.
class DataTestForm : public ChildForm
{
    Q_OBJECT
public:
    using ChildForm::ChildForm;
    virtual void SetTestIndex(int index) = 0;
    virtual void ResumeTest() = 0;
};
