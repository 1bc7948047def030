// What a technician reads when a serial device does not open: the reason in plain words, and advice that
// only names a group that would really let the user in.
#include "platform/QtSerialDevice.h"

#include <QTest>

using Access = QtSerialDevice::DeviceAccess;
// Registering DeviceAccess as a metatype lets it serve as a QTest data column.
Q_DECLARE_METATYPE(QtSerialDevice::DeviceAccess)

class tst_SerialOpenFailures : public QObject
{
    Q_OBJECT

private slots:
    void refusedAccess_data();
    void refusedAccess();
    void missingDevice();
};

// Each row gives a DeviceAccess and the exact text RefusedAccessText must build for /dev/ttyUSB0.
void tst_SerialOpenFailures::refusedAccess_data()
{
    const QFile::Permissions ownerRw = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions groupRw = QFile::ReadGroup | QFile::WriteGroup;
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("expected");

    const QString join =
        QStringLiteral("Permission to use /dev/ttyUSB0 was refused: add your user to the group "
                       "dialout (sudo usermod -aG dialout $USER), then log out and log in again.");
    const QString askAdmin = QStringLiteral(
        "Permission to use /dev/ttyUSB0 was refused: its owner and group (root:%1) do not let "
        "your user open it. Ask the administrator for access (on Debian, serial devices belong "
        "to the group dialout).");
    // Only a non-root group with both read and write gets the join-the-group advice; a root group,
    // an owner-only mode or a read-only group gets the ask-the-administrator text with that group
    // filled in.
    QTest::newRow("group may read and write")
        << Access{false, ownerRw | groupRw, 20, "root", "dialout"} << join;
    QTest::newRow("root's group") << Access{false, ownerRw | groupRw, 0, "root", "root"}
                                  << askAdmin.arg(QStringLiteral("root"));
    QTest::newRow("owner only") << Access{false, ownerRw, 20, "root", "dialout"}
                                << askAdmin.arg(QStringLiteral("dialout"));
    QTest::newRow("group reads only") << Access{false, ownerRw | QFile::ReadGroup, 20, "root", "dialout"}
                                      << askAdmin.arg(QStringLiteral("dialout"));
    // With the first field true, permissions are not the cause, so the text says the device is
    // held elsewhere instead.
    QTest::newRow("user may open it: held by someone")
        << Access{true, ownerRw | groupRw, 20, "root", "dialout"}
        << QStringLiteral("/dev/ttyUSB0 is in use, by the other port of this program or by another program: "
                          "close it there, then try again.");
}

void tst_SerialOpenFailures::refusedAccess()
{
    QFETCH(Access, access);
    QFETCH(QString, expected);
    QCOMPARE(QtSerialDevice::RefusedAccessText(QStringLiteral("/dev/ttyUSB0"), access), expected);
}

// DeviceNotFoundError yields its own sentence, and the system message passed in does not appear in
// it.
void tst_SerialOpenFailures::missingDevice()
{
    QCOMPARE(QtSerialDevice::OpenFailureText(QStringLiteral("/dev/ttyUSB97"),
                                             QSerialPort::DeviceNotFoundError,
                                             QStringLiteral("No such file or directory")),
             QStringLiteral("/dev/ttyUSB97 does not exist: is the adapter plugged in?"));
}

QTEST_MAIN(tst_SerialOpenFailures)
#include "tst_serialopenfailures.moc"
