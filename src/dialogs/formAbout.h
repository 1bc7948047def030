#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: the program's name, description, version, release label, legal notice and company,
// taken from the build's version record when it opens.
class formAbout : public QDialog
{
    Q_OBJECT
public:
    explicit formAbout(const QString& releaseLabel, QWidget* parent = nullptr);

    // The about box keeps no settings.
    void RestoreFormParameters(const QString& fileName, const QString& sectionName);
    void SaveFormParameters(const QString& fileName, const QString& sectionName);

    // "Revision 1.02.00" for version 1.2, revision 0.
    static QString RevisionText(int major, int minor, int revision);

    QLabel* labelTitle = nullptr;
    QLabel* labelRevision = nullptr;
    QLabel* labelPartNumber = nullptr;
    QLabel* labelCopyright = nullptr;
    QLabel* labelCompanyName = nullptr;
    QPushButton* buttonOk = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
