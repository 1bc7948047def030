#pragma once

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

protected:
    // A window registers with port objects and opens sockets when it opens, and lets go when it closes.
    virtual void OnOpen() {}
    virtual void OnClose() {}
    virtual void OnActivate() {}
    virtual bool IsResizable() const { return true; }

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* PlacementWidget();
    bool m_loaded = false;
    bool m_saveFlag = false;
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
