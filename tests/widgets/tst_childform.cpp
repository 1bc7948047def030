// The child-window base: where a window's size comes from before it is first shown, and how a handler that
// waits in a nested event loop learns that its window was closed or asked to be deleted meanwhile.
#include "core/Delay.h"
#include "widgets/ChildForm.h"
#include "widgets/WindowPlacement.h"

#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace {

class SizedForm : public ChildForm
{
public:
    // The label gives the frame a size hint of its own; loadSize is applied only when valid, so an
    // invalid one leaves the layout's size.
    explicit SizedForm(QSize loadSize)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Some controls"), this));
        if (loadSize.isValid())
            resize(loadSize);
    }
};

// Its opening waits 50 ms with events running, as a message box or a delay would; what happens meanwhile
// is the test's.
class WaitingForm : public ChildForm
{
public:
    // The flag is held by reference so the test can still read it after the form has been
    // destroyed.
    explicit WaitingForm(bool& destroyed) : m_destroyed(destroyed) {}
    ~WaitingForm() override { m_destroyed = true; }

    std::function<void(WaitingForm&)> duringWait;
    // Filled in by OnOpen for the test to inspect once show() has returned.
    int openings = 0;
    bool stillOpenAfterWait = false;
    bool destroyedDuringWait = false;

protected:
    void OnOpen() override
    {
        // Only the first opening waits, so a show() from inside duringWait does not start a second
        // nested wait.
        if (++openings > 1)
            return;
        const HandlerScope scope(*this);
        // Queued with zero delay so it runs inside the event loop of DelaySeconds, while the
        // handler is waiting.
        QTimer::singleShot(0, this, [this] {
            if (duringWait)
                duringWait(*this);
        });
        DelaySeconds(0.05f, true);
        // Read after the wait; if a deletion had already happened, this line would run on a
        // destroyed form.
        destroyedDuringWait = m_destroyed;
        stillOpenAfterWait = scope.StillOpen();
    }

private:
    bool& m_destroyed;
};

} // namespace

class TestChildForm : public QObject
{
    Q_OBJECT
private slots:
    void restore_neverShownWindowKeepsItsLoadSize_data();
    void restore_neverShownWindowKeepsItsLoadSize();
    void handlerScope_seesCloseAndHoldsDeletion_data();
    void handlerScope_seesCloseAndHoldsDeletion();
};

void TestChildForm::restore_neverShownWindowKeepsItsLoadSize_data()
{
    QTest::addColumn<QSize>("loadSize");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("expected"); // invalid: the frame's size hint
    QTest::newRow("load size, no section") << QSize(668, 421) << QByteArray() << QSize(668, 421);
    QTest::newRow("load size, section without a size")
        << QSize(668, 421) << QByteArray("[Window]\r\nLeft=150\r\n") << QSize(668, 421);
    // The stored 6000 by 3000 twips must come out as 400 by 200 pixels, which is 15 twips to a
    // pixel.
    QTest::newRow("stored size wins")
        << QSize(668, 421) << QByteArray("[Window]\r\nWidth=6000\r\nHeight=3000\r\n") << QSize(400, 200);
    QTest::newRow("no load size: what its controls ask for") << QSize() << QByteArray() << QSize();
}

void TestChildForm::restore_neverShownWindowKeepsItsLoadSize()
{
    QFETCH(QSize, loadSize);
    QFETCH(QByteArray, file);
    QFETCH(QSize, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.ini"));
    if (!file.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    // As the main window keeps its restored windows: in the area of a window not yet shown, hidden.
    QMdiArea area;
    auto* form = new SizedForm(loadSize);
    QMdiSubWindow* frame = area.addSubWindow(form);
    frame->hide();
    // An invalid expected size becomes the frame's size hint before Restore, so that row checks
    // that Restore changed nothing.
    if (!expected.isValid())
        expected = frame->sizeHint();

    form->Restore(path, QStringLiteral("Window"));
    QCOMPARE(frame->size(), expected);
    // Save writes the size in rounded twips with CRLF line ends, whichever source the size came
    // from.
    form->Save(path, QStringLiteral("Window"));
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray written = in.readAll();
    QVERIFY2(written.contains("Width=" + QByteArray::number(qRound(PixelsToTwips(expected.width(), frame))) +
                              "\r\nHeight=" +
                              QByteArray::number(qRound(PixelsToTwips(expected.height(), frame))) + "\r\n"),
             written.constData());
}

void TestChildForm::handlerScope_seesCloseAndHoldsDeletion_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("stillOpen");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("closed") << "close" << false;
    QTest::newRow("closed and opened again") << "close and show" << false;
    // A requested deletion alone leaves the window open, but the deletion must wait until the
    // handler ends.
    QTest::newRow("deletion asked for") << "deleteLater" << true;
    QTest::newRow("closed and deletion asked for") << "close and deleteLater" << false;
}

void TestChildForm::handlerScope_seesCloseAndHoldsDeletion()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, stillOpen);
    bool destroyed = false;
    auto* form = new WaitingForm(destroyed);
    const QPointer<WaitingForm> guard(form);
    // Each word in the row's text picks one action, run in the order close, show, deleteLater.
    form->duringWait = [meanwhile](WaitingForm& self) {
        if (meanwhile.startsWith(QStringLiteral("close")))
            self.close();
        if (meanwhile.endsWith(QStringLiteral("show")))
            self.show();
        if (meanwhile.endsWith(QStringLiteral("deleteLater")))
            self.deleteLater();
    };
    form->show();
    QVERIFY(guard);
    QVERIFY(!form->destroyedDuringWait);
    QCOMPARE(form->stillOpenAfterWait, stillOpen);
    // The form counts as loaded unless it was closed and not shown again.
    QCOMPARE(form->IsLoaded(), meanwhile == QStringLiteral("nothing") ||
                                   meanwhile.endsWith(QStringLiteral("show")) ||
                                   meanwhile == QStringLiteral("deleteLater"));
    if (meanwhile.endsWith(QStringLiteral("deleteLater"))) {
        // Held until the handler ended, then done as asked.
        QTRY_VERIFY(destroyed);
        QVERIFY(!guard);
    } else {
        // Nothing else must delete the form, so after a short wait the test deletes it itself.
        QTest::qWait(20);
        QVERIFY(!destroyed);
        delete form;
    }
}

QTEST_MAIN(TestChildForm)
#include "tst_childform.moc"
