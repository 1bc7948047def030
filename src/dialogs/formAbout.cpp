/*
 * Builds a modal About box that shows a logo painted at run time next to selectable labels holding
 * the product name, description, revision, the release label passed in, the legal notice and the
 * company name, with an OK button below. The constructor creates every widget and layout at once
 * and connects OK to accept. Key handling is narrowed so that only Escape, Return and Enter act on
 * the box.
 */
#include "dialogs/formAbout.h"

#include "core/VersionInfo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A mast with radio waves, drawn so the build carries no image files.
QPixmap DrawLogo()
{
    // Filled white first, because a new QPixmap holds undefined pixels.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0, 70, 140);
    painter.setPen(QPen(blue, 3));
    // Two legs spread from the mast top down to the bottom, joined by a crossbar.
    painter.drawLine(32, 30, 22, 58);
    painter.drawLine(32, 30, 42, 58);
    painter.drawLine(25, 48, 39, 48);
    painter.setBrush(blue);
    painter.drawEllipse(QPointF(32, 26), 4, 4);
    painter.setBrush(Qt::NoBrush);
    // Three arcs share the mast-top centre; Qt gives arc angles in sixteenths of a degree, so each
    // arc runs from 30° to 150°, above the mast.
    for (int radius : {10, 17, 24}) {
        const QRectF arc(32 - radius, 26 - radius, 2 * radius, 2 * radius);
        painter.drawArc(arc, 30 * 16, 120 * 16);
    }
    return pixmap;
}

QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Selectable but not editable, so the version and notice text can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

formAbout::formAbout(const QString& releaseLabel, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formAbout"));
    setModal(true);
    setWindowTitle(QString::fromUtf8(VersionInfo::ProductName));

    auto* logoFrame = new QFrame(this);
    logoFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto* logoLayout = new QVBoxLayout(logoFrame);
    auto* logo = new QLabel(logoFrame);
    logo->setPixmap(DrawLogo());
    logoLayout->addWidget(logo);

    labelTitle =
        MakeLabel(QStringLiteral("labelTitle"), QString::fromUtf8(VersionInfo::FileDescription), this);
    QFont titleFont = labelTitle->font();
    // The title is drawn 40 % larger than the default label font, and bold.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    labelTitle->setFont(titleFont);
    labelRevision =
        MakeLabel(QStringLiteral("labelRevision"),
                  RevisionText(VersionInfo::Major, VersionInfo::Minor, VersionInfo::Revision), this);
    // The release label is shown exactly as the caller passes it.
    labelPartNumber = MakeLabel(QStringLiteral("labelPartNumber"), releaseLabel, this);
    labelCopyright =
        MakeLabel(QStringLiteral("labelCopyright"), QString::fromUtf8(VersionInfo::LegalNotice), this);
    labelCompanyName =
        MakeLabel(QStringLiteral("labelCompanyName"), QString::fromUtf8(VersionInfo::CompanyName), this);
    buttonOk = new QPushButton(QStringLiteral("OK"), this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    // As the default button, OK is the button that Enter activates.
    buttonOk->setDefault(true);
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    for (QLabel* label : {labelTitle, labelRevision, labelPartNumber, labelCopyright, labelCompanyName})
        texts->addWidget(label);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    // The logo keeps its size at the top while the text column takes all the extra width.
    top->addWidget(logoFrame, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

QString formAbout::RevisionText(int major, int minor, int revision)
{
    // Minor and revision are zero-padded to at least two digits; for example, 3, 5, 7 gives
    // "Revision 3.05.07", and 123 stays "123".
    return QStringLiteral("Revision %1.%2.%3")
        .arg(major)
        .arg(minor, 2, 10, QLatin1Char('0'))
        .arg(revision, 2, 10, QLatin1Char('0'));
}

void formAbout::RestoreFormParameters(const QString&, const QString&) {}
void formAbout::SaveFormParameters(const QString&, const QString&) {}

void formAbout::keyPressEvent(QKeyEvent* event)
{
    // Keys typed on the box do nothing, but Enter and Escape close it as in any dialog.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The base QDialog handling rejects on Escape and clicks the default OK button on Enter or
        // Return.
        QDialog::keyPressEvent(event);
        return;
    }
    // Accepting the event stops it from reaching the parent widget.
    event->accept();
}
