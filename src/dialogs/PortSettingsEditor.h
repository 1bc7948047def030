#pragma once

#include "comm/PortSettings.h"

#include <QStringList>
#include <array>

class classComm;

// What the Port Settings dialog decides, without a screen: the lists and what is selected in them for
// each port, the port-kind rule, Swap, and the OK step that checks the choices and hands the new settings
// to the two port objects. The dialog shows this state in its controls and feeds changes back.
class PortSettingsEditor
{
public:
    enum class PortKind
    {
        Com,
        Ip,
        Oip,
        Udp
    };
    // Which port's tab: 0 Primary, 1 Secondary.
    static constexpr int PortCount = 2;
    static constexpr int ComPortCount = 32;
    static constexpr qint32 OipRemotePort = 6666;
    static constexpr int DefaultTxModeIndex = 1; // "Buffered with No HS"
    static constexpr double MinTimeoutSeconds = 0.05;
    static constexpr double MaxTimeoutSeconds = 600;
    static constexpr double MinIpResponseSeconds = 1;
    // The interval is kept in 16-bit milliseconds: 32.767 s is the most it can hold.
    static constexpr double MaxIpResponseSeconds = 32.767;

    // The selections of one port's tab, as list indices into the lists below.
    struct PortChoice
    {
        PortKind kind = PortKind::Com;
        int comIndex = 0; // "Com1" is 0
        int baudIndex = 0;
        int dataBitsIndex = 0;
        int parityIndex = 0;
        int stopBitsIndex = 0;
        int dtrIndex = 0;
        int txModeIndex = DefaultTxModeIndex;
        QString host;
        // The port numbers in effect for the IP and UDP kinds, kept apart from what the entries show so
        // that the OIP kind can show 6666 without losing them.
        qint32 remotePort = 23;
        qint32 localPort = 23;

        bool operator==(const PortChoice&) const = default;
    };

    // The advanced tab, shared by both ports.
    struct Advanced
    {
        bool ignoreDcd = true;
        double dcdTimeoutSeconds = 1;
        int syncChar = 186;
        int escChar = 218;
        double ctsTimeoutSeconds = 1;
        double ipResponseSeconds = 1;
        int dmpBaudIndex = 0;

        bool operator==(const Advanced&) const = default;
    };

    // What the port-kind rule makes of one tab's controls.
    struct ControlStates
    {
        bool serialCombos = true; // port number, baud rate, data bits, parity, stop bits, DTR, mode
        bool host = false;
        bool remotePort = false;
        bool localPort = false;
        qint32 shownRemotePort = 23;
        qint32 shownLocalPort = 23;
    };

    enum class ApplyResult
    {
        Applied,
        SamePortNumbers, // "Primary and Secondary Com Ports must be different!": nothing applied
        SameDevices      // "Primary and Secondary Com Ports must use different devices!": nothing applied
    };
    // Each port's serial device path as the dialog shows it (Primary first); empty where none is known.
    using DevicePaths = std::array<QString, PortCount>;

    explicit PortSettingsEditor(bool fullFeatureMode);

    // The lists the dialog's combo boxes hold; "57600" is offered only in full-feature mode.
    static QStringList ComPortItems();
    static QStringList BaudRateItems(bool fullFeatureMode);
    static QStringList DataBitsItems();
    static QStringList ParityItems();
    static QStringList StopBitsItems();
    static QStringList DtrItems();
    static QStringList TxModeItems();
    const QStringList& BaudRates() const { return m_baudRates; }
    bool FullFeatureMode() const { return m_fullFeatureMode; }
    bool KindAllowed(PortKind kind) const { return kind != PortKind::Oip || m_fullFeatureMode; }

    // Reads both ports' settings into the tabs; the advanced tab from the Primary port's.
    void Load(const PortSettings& primary, const PortSettings& secondary);
    void Load(const classComm& primary, const classComm& secondary);

    PortChoice& Port(int which) { return m_ports[static_cast<size_t>(which)]; }
    const PortChoice& Port(int which) const { return m_ports[static_cast<size_t>(which)]; }
    Advanced& AdvancedSettings() { return m_advanced; }
    const Advanced& AdvancedSettings() const { return m_advanced; }

    static ControlStates KindRule(const PortChoice& choice);
    ControlStates Controls(int which) const { return KindRule(Port(which)); }
    // A remote or local port entry changed: the number becomes the tab's port field, unless the OIP kind
    // shows its fixed port there.
    void RemotePortEdited(int which, qint32 port);
    void LocalPortEdited(int which, qint32 port);
    // Exchanges the two tabs' kinds, serial selections, hosts and port numbers.
    void Swap();

    // The new settings of one port as OK would write them: the tab's selections over the settings that
    // were loaded (so what the dialog does not show is kept), and the advanced values.
    PortSettings Result(int which) const;
    // The interval in milliseconds, kept to what 16 bits hold and at least 1000.
    static qint16 IpResponseIntervalMs(double seconds);
    // What the OK step refuses before anything is written: equal Com numbers (whatever the kinds), then,
    // when both ports are of the Com kind, one device for both (the second port to open would find it
    // taken). Applied when nothing is refused.
    ApplyResult Check(const DevicePaths& devicePaths = {}) const;
    // The OK step: refuses what Check refuses; otherwise closes each port, gives it its new settings and
    // opens again each port that was in use.
    ApplyResult Apply(classComm& primary, classComm& secondary, const DevicePaths& devicePaths = {}) const;

private:
    bool m_fullFeatureMode;
    QStringList m_baudRates;
    std::array<PortChoice, PortCount> m_ports{};
    std::array<PortSettings, PortCount> m_loaded{};
    Advanced m_advanced;
};
