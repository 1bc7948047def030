#pragma once

#include "comm/SocketSetupWork.h"

#include <QDialog>

class QLabel;
class QPushButton;

// The small window shown while a port object sets up a socket: it says which host and port are being
// reached and, while an outgoing connection is awaited, offers Cancel (or Esc).
class formSocketDialog : public QDialog, public SocketSetupWork
{
    Q_OBJECT
public:
    explicit formSocketDialog(QWidget* parent = nullptr);

    QLabel* labelDialog = nullptr;
    QPushButton* buttonCancel = nullptr;

protected:
    void Begin(const SocketDialogRequest& request) override;
    void End() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
