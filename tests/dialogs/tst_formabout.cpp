/*
 * Tests the About dialog: the revision text it builds from three numbers, the labels it fills from
 * VersionInfo and from its constructor's string, and that only its OK button closes it, with
 * Accepted as the result.
 */
#include "core/VersionInfo.h"
#include "dialogs/formAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestFormAbout : public QObject
{
    Q_OBJECT
private slots:
    void revisionText_data();
    void revisionText();
    void showsVersionRecord();
    void okCloses_otherKeysDoNot();
};

// Minor and revision are padded to two digits but never cut, so 123 stays three digits; the major
// number is not padded.
void TestFormAbout::revisionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.2.0") << 1 << 2 << 0 << "Revision 1.02.00";
    QTest::newRow("10.15.7") << 10 << 15 << 7 << "Revision 10.15.07";
    QTest::newRow("0.0.123") << 0 << 0 << 123 << "Revision 0.00.123";
}

void TestFormAbout::revisionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, text);
    QCOMPARE(formAbout::RevisionText(major, minor, revision), text);
}

void TestFormAbout::showsVersionRecord()
{
    // The constructor's string goes unchanged into the part-number label.
    formAbout about(QStringLiteral("Release (074-2316-05x)"));
    QCOMPARE(about.windowTitle(), QString::fromUtf8(VersionInfo::ProductName));
    QCOMPARE(about.labelTitle->text(), QString::fromUtf8(VersionInfo::FileDescription));
    QCOMPARE(about.labelRevision->text(),
             formAbout::RevisionText(VersionInfo::Major, VersionInfo::Minor, VersionInfo::Revision));
    QCOMPARE(about.labelPartNumber->text(), QStringLiteral("Release (074-2316-05x)"));
    QCOMPARE(about.labelCopyright->text(), QString::fromUtf8(VersionInfo::LegalNotice));
    QCOMPARE(about.labelCompanyName->text(), QString::fromUtf8(VersionInfo::CompanyName));
}

void TestFormAbout::okCloses_otherKeysDoNot()
{
    // Letter and space keys must leave the dialog open; the mouse click on OK then closes and
    // accepts it.
    formAbout about{QString()};
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::keyClick(&about, Qt::Key_A);
    QTest::keyClick(&about, Qt::Key_Space);
    QVERIFY(about.isVisible());
    QTest::mouseClick(about.buttonOk, Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestFormAbout)
#include "tst_formabout.moc"
