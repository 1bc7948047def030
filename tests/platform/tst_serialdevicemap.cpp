// Which device each Com number opens: the order of present devices, stored paths, and the settings file.
#include "platform/IniFile.h"
#include "platform/SerialDeviceMap.h"

#include <QTemporaryDir>
#include <QTest>

class TestSerialDeviceMap : public QObject
{
    Q_OBJECT
private slots:
    void orderDevices_data();
    void orderDevices();
    void defaults_followPresentDevicesThenTtyS();
    void storedPaths_winAndAreNotHandedOutTwice();
    void saveRestore_writesOnlyWhatWasSetOrKept();
};

// Each row pairs device paths as found with the order OrderDevices must return: ttyUSB before
// ttyACM before ttyS, numbers compared as numbers rather than text, and a repeated path kept once.
void TestSerialDeviceMap::orderDevices_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("ordered");
    QTest::newRow("USB, then ACM, then the rest")
        << QStringList{"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB0"}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0"};
    QTest::newRow("numbers in natural order")
        << QStringList{"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS11", "/dev/ttyS3"}
        << QStringList{"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS3", "/dev/ttyS11"};
    QTest::newRow("a device listed twice once")
        << QStringList{"/dev/ttyACM0", "/dev/ttyACM0"} << QStringList{"/dev/ttyACM0"};
}

// QFETCH runs once for each row of orderDevices_data; QCOMPARE on the two lists checks both the
// order and that duplicates are gone.
void TestSerialDeviceMap::orderDevices()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, ordered);
    QCOMPARE(SerialDeviceMap::OrderDevices(present), ordered);
}

// With no stored paths, Com numbers take the ordered present devices, and numbers beyond them fall
// back to /dev/ttyS with the number minus one (Com4 to ttyS3, Com32 to ttyS31); 0 and 33 lie
// outside the range and give an empty path.
void TestSerialDeviceMap::defaults_followPresentDevicesThenTtyS()
{
    QStringList present = {"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0"};
    // The lambda captures present by reference, so the map lists devices anew on each PathFor; the
    // prepend near the end depends on this.
    SerialDeviceMap map([&present] { return present; });
    QCOMPARE(map.PathFor(1), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(map.PathFor(2), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(map.PathFor(3), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(map.PathFor(4), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(map.PathFor(32), QStringLiteral("/dev/ttyS31"));
    QVERIFY(map.PathFor(0).isEmpty());
    QVERIFY(map.PathFor(33).isEmpty());
    // Defaults follow what is plugged in at the time of asking.
    present.prepend(QStringLiteral("/dev/ttyUSB1"));
    // Ordering turns S0, ACM0, USB0 plus USB1 into USB0, USB1, ACM0, S0, so Com2 moves from ACM0
    // to USB1.
    QCOMPARE(map.PathFor(2), QStringLiteral("/dev/ttyUSB1"));
}

void TestSerialDeviceMap::storedPaths_winAndAreNotHandedOutTwice()
{
    const QStringList present = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    SerialDeviceMap map([&present] { return present; });
    // A stored path is returned whether or not the device is present, as the /tmp path for Com7
    // shows.
    map.SetPath(2, QStringLiteral("/dev/ttyUSB0"));
    map.SetPath(7, QStringLiteral("/tmp/pty-a"));
    QCOMPARE(map.PathFor(2), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(map.PathFor(7), QStringLiteral("/tmp/pty-a"));
    // Com1 takes the first device that no number holds.
    QCOMPARE(map.PathFor(1), QStringLiteral("/dev/ttyUSB1"));
    // Com3 has no stored path and only two devices are present, both held, so it falls back to
    // /dev/ttyS2.
    QCOMPARE(map.PathFor(3), QStringLiteral("/dev/ttyS2"));
    // An emptied path is the default again.
    map.SetPath(2, QString());
    // Clearing Com2 frees USB0, so the defaults return to the plain order.
    QCOMPARE(map.PathFor(1), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(map.PathFor(2), QStringLiteral("/dev/ttyUSB1"));
}

void TestSerialDeviceMap::saveRestore_writesOnlyWhatWasSetOrKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    const QString section = QStringLiteral("Serial Devices");
    // The Com9 entry written beforehand shows that clearing Com9 replaces it with an empty value
    // in the file.
    QVERIFY(IniFile::Write(file, section, QStringLiteral("Com9"), QStringLiteral("/dev/ttyS8")));
    QStringList present = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    {
        SerialDeviceMap map([&present] { return present; });
        map.SetPath(3, QStringLiteral("/dev/ttyACM0"));
        // KeepPath stores the device Com1 resolved to at that moment (USB0), so Save writes it
        // even though it began as a default.
        map.KeepPath(1, map.PathFor(1)); // what a port opened
        map.SetPath(9, QString());       // forgotten
        map.Save(file);
    }
    QCOMPARE(IniFile::Read(file, section, QStringLiteral("Com1")), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(IniFile::Read(file, section, QStringLiteral("Com3")), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(IniFile::Read(file, section, QStringLiteral("Com9")), QString());
    // Com2 was neither set nor kept, so Save writes no key for it and Read finds nothing.
    QVERIFY(!IniFile::Read(file, section, QStringLiteral("Com2")));

    // Another adapter plugged in ahead of the first: Com1 stays on the device it opened.
    present.prepend(QStringLiteral("/dev/ttyUSB2"));
    // Ordering sorts the new USB2 after USB0 and USB1; Com1 keeps USB0 from the file in any case.
    SerialDeviceMap restored([&present] { return present; });
    restored.Restore(file);
    QCOMPARE(restored.PathFor(1), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(restored.PathFor(3), QStringLiteral("/dev/ttyACM0"));
    // The empty value saved for Com9 restores as no path of its own.
    QVERIFY(!restored.HasOwnPath(9));
    // Com2 has no saved path and still resolves to USB1 in the new order.
    QCOMPARE(restored.PathFor(2), QStringLiteral("/dev/ttyUSB1"));
}

QTEST_GUILESS_MAIN(TestSerialDeviceMap)
#include "tst_serialdevicemap.moc"
