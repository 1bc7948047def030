#include "dialogs/formSocketDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

formSocketDialog::formSocketDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formSocketDialog"));
    setWindowTitle(QString());
    setWindowModality(Qt::ApplicationModal);
    labelDialog = new QLabel(QStringLiteral("....."), this);
    labelDialog->setObjectName(QStringLiteral("labelDialog"));
    labelDialog->setMinimumWidth(260);
    buttonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    connect(buttonCancel, &QPushButton::clicked, this, [this] { Cancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labelDialog);
    layout->addLayout(buttons);
}

void formSocketDialog::Begin(const SocketDialogRequest& request)
{
    labelDialog->setText(request.message);
    // Shown modally for as long as the work takes; the work's own wait keeps the window responsive.
    show();
}

void formSocketDialog::End()
{
    hide();
}

void formSocketDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        Cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void formSocketDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window is a way out too; it hides again when the work ends.
    Cancel();
    event->ignore();
}
