/*
 * Holds the Port Settings dialog's state as list indices for two ports, plus one advanced block
 * shared by both, and converts between that state and PortSettings. Load turns each port's
 * settings into indices and keeps the loaded settings, so that Result can lay the edited indices
 * over them and keep every field the dialog does not show. KindRule works out from a tab's kind
 * which controls are enabled and which port numbers they show. Apply runs Check first, then closes
 * both port objects, writes both results, and reopens only the ports that were in use.
 */
#include "dialogs/PortSettingsEditor.h"

#include "comm/classComm.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// The first item that equals the value, else the last item.
int IndexOfNumber(const QStringList& items, qint64 value)
{
    // Compares numerically, so "9600" matches 9600 but a rate missing from the list matches
    // nothing.
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].toLongLong() == value)
            return i;
    }
    // A value missing from the list falls to the last item; for example, 57600 outside
    // full-feature mode selects "115200".
    return static_cast<int>(items.size()) - 1;
}

qint32 NumberAt(const QStringList& items, int index)
{
    // Out-of-range indices read the nearest end of the list instead of an empty string that would
    // turn into 0.
    return items.value(std::clamp(index, 0, static_cast<int>(items.size()) - 1)).toInt();
}

int ClampIndex(int index, const QStringList& items)
{
    return std::clamp(index, 0, static_cast<int>(items.size()) - 1);
}

PortSettingsEditor::PortKind KindOf(const PortSettings& settings)
{
    using Kind = PortSettingsEditor::PortKind;
    // When several use flags are set, TCP wins over OIP, and OIP wins over UDP; with none set the
    // kind is Com.
    if (settings.useTcpIpPort)
        return Kind::Ip;
    if (settings.useOipPort)
        return Kind::Oip;
    if (settings.useUdpIpPort)
        return Kind::Udp;
    return Kind::Com;
}

// Two paths name one device when they are one path however written, or when both lead to the same file
// (a /dev/serial/by-id link and the /dev/ttyUSB0 it points at).
bool SameDevice(const QString& first, const QString& second)
{
    const QString one = first.trimmed();
    const QString other = second.trimmed();
    if (one.isEmpty() || other.isEmpty())
        return false;
    // cleanPath only rewrites the text (for example "/dev//ttyS0" and "/dev/ttyS0" match) and does
    // not touch the file system.
    if (QDir::cleanPath(one) == QDir::cleanPath(other))
        return true;
    // canonicalFilePath is empty for a path that does not exist, so a missing device is never
    // counted as the same as another path by this test.
    const QString target = QFileInfo(one).canonicalFilePath();
    return !target.isEmpty() && target == QFileInfo(other).canonicalFilePath();
}

} // namespace

// The baud list is fixed here for the editor's lifetime, so the baud indices that Load stores and
// Result reads always refer to the same list.
PortSettingsEditor::PortSettingsEditor(bool fullFeatureMode)
    : m_fullFeatureMode(fullFeatureMode), m_baudRates(BaudRateItems(fullFeatureMode))
{
}

QStringList PortSettingsEditor::ComPortItems()
{
    QStringList items;
    for (int number = 1; number <= ComPortCount; ++number)
        items << QStringLiteral("Com%1").arg(number);
    return items;
}

QStringList PortSettingsEditor::BaudRateItems(bool fullFeatureMode)
{
    QStringList items = {QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("1200"),
                         QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
                         QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("28800"),
                         QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")};
    // Removing an item shifts the indices of the items after it, which is why every baud index is
    // taken against m_baudRates rather than against the full list.
    if (!fullFeatureMode)
        items.removeAll(QStringLiteral("57600"));
    return items;
}

QStringList PortSettingsEditor::DataBitsItems()
{
    return {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
            QStringLiteral("8")};
}

QStringList PortSettingsEditor::ParityItems()
{
    return {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")};
}

QStringList PortSettingsEditor::StopBitsItems()
{
    return {QStringLiteral("1"), QStringLiteral("2")};
}

QStringList PortSettingsEditor::DtrItems()
{
    return {QStringLiteral("No"), QStringLiteral("Yes")};
}

QStringList PortSettingsEditor::TxModeItems()
{
    return {QStringLiteral("Sync/Esc with No HS"),
            QStringLiteral("Buffered with No HS"),
            QStringLiteral("Sync/Esc with RTS/CTS HS"),
            QStringLiteral("Buffered with RTS/CTS HS"),
            QStringLiteral("Sync/Esc with Flow Control HS"),
            QStringLiteral("Buffered with Flow Control HS"),
            QStringLiteral("Quillon OIP")};
}

void PortSettingsEditor::Load(const classComm& primary, const classComm& secondary)
{
    Load(primary.ConfiguredSettings(), secondary.ConfiguredSettings());
}

void PortSettingsEditor::Load(const PortSettings& primary, const PortSettings& secondary)
{
    // The loaded settings are kept whole, because Result starts from them.
    m_loaded = {primary, secondary};
    const QStringList parities = ParityItems();
    for (int which = 0; which < PortCount; ++which) {
        const PortSettings& settings = m_loaded[static_cast<size_t>(which)];
        PortChoice& choice = Port(which);
        // A port number outside Com1 to Com32 (0 in a port never given one) shows as the nearest.
        choice.comIndex = std::clamp(settings.commPortNumber - 1, 0, ComPortCount - 1);
        // A baud rate that is not in this mode's list shows as the last rate in the list.
        choice.baudIndex = IndexOfNumber(m_baudRates, settings.baudRate);
        // The parity is matched on its first letter, ignoring case ("e" or "EVEN" selects "Even");
        // an empty or unknown value leaves the last item, "Even".
        choice.parityIndex = static_cast<int>(parities.size()) - 1;
        for (int i = 0; i < parities.size(); ++i) {
            if (!settings.parityStr.isEmpty() &&
                parities[i].at(0).toLower() == settings.parityStr.at(0).toLower()) {
                choice.parityIndex = i;
                break;
            }
        }
        choice.dataBitsIndex = IndexOfNumber(DataBitsItems(), settings.dataBits);
        // One stop bit selects index 0 and two select index 1; any other count is clamped to the
        // nearer of the two.
        choice.stopBitsIndex = ClampIndex(settings.stopBits - 1, StopBitsItems());
        choice.dtrIndex = settings.dtrEnabled ? 1 : 0;
        const bool knownMode = settings.txModeValue >= 0 && settings.txModeValue < TxModeItems().size();
        // A transmit mode outside the seven listed modes falls back to "Buffered with No HS".
        choice.txModeIndex = knownMode ? settings.txModeValue : DefaultTxModeIndex;
        choice.host = settings.tcp.remoteHost;
        choice.remotePort = settings.tcp.remotePort;
        choice.localPort = settings.tcp.localPort;
        choice.kind = KindOf(settings);
    }
    // The Secondary port's advanced fields are not read; Result writes the Primary's values into
    // both ports.
    const PortSettings& advanced = primary;
    m_advanced.ignoreDcd = advanced.ignoreDcd;
    m_advanced.dcdTimeoutSeconds = advanced.dcdTimeout;
    m_advanced.syncChar = advanced.syncChar;
    m_advanced.escChar = advanced.escChar;
    m_advanced.ctsTimeoutSeconds = advanced.ctsTimeout;
    // The stored milliseconds become seconds for the entry; for example, 1500 shows as 1.5.
    m_advanced.ipResponseSeconds = advanced.ipResponseInterval / 1000.0;
    m_advanced.dmpBaudIndex = IndexOfNumber(m_baudRates, advanced.dmpBaudRate);
}

PortSettingsEditor::ControlStates PortSettingsEditor::KindRule(const PortChoice& choice)
{
    ControlStates states;
    // The shown numbers start as the stored ones; only the OIP kind overrides one of them.
    states.shownRemotePort = choice.remotePort;
    states.shownLocalPort = choice.localPort;
    switch (choice.kind) {
    case PortKind::Com:
        states.serialCombos = true;
        break;
    case PortKind::Ip:
    case PortKind::Udp:
        states.serialCombos = false;
        states.host = states.remotePort = states.localPort = true;
        break;
    case PortKind::Oip:
        states.serialCombos = false;
        states.host = true;
        // The OIP kind shows its fixed remote port and disables both port entries, while
        // choice.remotePort keeps the IP or UDP number for a later change of kind.
        states.shownRemotePort = OipRemotePort;
        break;
    }
    return states;
}

void PortSettingsEditor::RemotePortEdited(int which, qint32 port)
{
    // Edits made while OIP shows its fixed port are dropped, so the stored number survives.
    if (Port(which).kind != PortKind::Oip)
        Port(which).remotePort = port;
}

void PortSettingsEditor::LocalPortEdited(int which, qint32 port)
{
    if (Port(which).kind != PortKind::Oip)
        Port(which).localPort = port;
}

void PortSettingsEditor::Swap()
{
    // Only the tab choices are exchanged; m_loaded and the advanced block stay, so after a swap
    // Result(0) lays the Secondary tab's choices over the Primary port's loaded settings.
    std::swap(m_ports[0], m_ports[1]);
}

qint16 PortSettingsEditor::IpResponseIntervalMs(double seconds)
{
    // The seconds are rounded to whole milliseconds; for example, 2.5 gives 2500 and 40 is held at
    // 32767.
    const double ms = std::round(seconds * 1000.0);
    // Written as a negated comparison so that NaN, which fails every comparison, also falls to the
    // minimum.
    if (!(ms >= PortSettings::MinIpResponseIntervalMs))
        return PortSettings::MinIpResponseIntervalMs;
    return static_cast<qint16>(std::min(ms, 32767.0));
}

PortSettings PortSettingsEditor::Result(int which) const
{
    const PortChoice& choice = Port(which);
    // Fields that the dialog does not edit come through unchanged from what Load read.
    PortSettings settings = m_loaded[static_cast<size_t>(which)];
    settings.commPortNumber = static_cast<qint16>(choice.comIndex + 1);
    settings.baudRate = NumberAt(m_baudRates, choice.baudIndex);
    settings.dataBits = static_cast<qint16>(NumberAt(DataBitsItems(), choice.dataBitsIndex));
    settings.parityStr =
        PortSettings::NormalParity(ParityItems().value(ClampIndex(choice.parityIndex, ParityItems())));
    settings.stopBits = static_cast<qint16>(NumberAt(StopBitsItems(), choice.stopBitsIndex));
    settings.dtrEnabled = choice.dtrIndex == 1;
    settings.txModeValue = ClampIndex(choice.txModeIndex, TxModeItems());
    settings.tcp = {choice.host, choice.remotePort, choice.localPort};
    // TCP and UDP get the same host and port numbers, whichever of the two kinds was chosen.
    settings.udp = settings.tcp;
    // At most one use flag is set, so a later Load gets back the same kind through KindOf.
    settings.useTcpIpPort = choice.kind == PortKind::Ip;
    settings.useOipPort = choice.kind == PortKind::Oip;
    settings.useUdpIpPort = choice.kind == PortKind::Udp;

    settings.ignoreDcd = m_advanced.ignoreDcd;
    settings.dcdTimeout = m_advanced.dcdTimeoutSeconds;
    // Only the low byte is kept; for example, 442 is written as 186.
    settings.syncChar = static_cast<qint16>(m_advanced.syncChar & 0xFF);
    settings.escChar = static_cast<qint16>(m_advanced.escChar & 0xFF);
    settings.ctsTimeout = m_advanced.ctsTimeoutSeconds;
    settings.ipResponseInterval = IpResponseIntervalMs(m_advanced.ipResponseSeconds);
    settings.dmpBaudRate = NumberAt(m_baudRates, m_advanced.dmpBaudIndex);
    return settings;
}

PortSettingsEditor::ApplyResult PortSettingsEditor::Check(const DevicePaths& devicePaths) const
{
    // The Com indices are compared even when a port uses an IP kind, so two network ports with the
    // same hidden Com number are also refused.
    if (Port(0).comIndex == Port(1).comIndex)
        return ApplyResult::SamePortNumbers;
    if (Port(0).kind == PortKind::Com && Port(1).kind == PortKind::Com &&
        SameDevice(devicePaths[0], devicePaths[1]))
        return ApplyResult::SameDevices;
    return ApplyResult::Applied;
}

PortSettingsEditor::ApplyResult PortSettingsEditor::Apply(classComm& primary, classComm& secondary,
                                                          const DevicePaths& devicePaths) const
{
    // A refusal returns before any port is closed or written.
    if (const ApplyResult refused = Check(devicePaths); refused != ApplyResult::Applied)
        return refused;
    const std::array<classComm*, PortCount> ports = {&primary, &secondary};
    std::array<bool, PortCount> inUse{};
    for (size_t i = 0; i < ports.size(); ++i) {
        classComm& port = *ports[i];
        // Whether a port was in use is recorded before CloseCommPort, because closing changes the
        // open and connected state that this test reads.
        inUse[i] = port.AnyCommFormRegistered() || port.GetCommPortOpen() ||
                   ((port.GetTcpUseIpPort() || port.GetTcpUseOipPort()) && port.GetTcpWasConnected());
        port.CloseCommPort();
    }
    // Both ports take their settings before either opens again, so no transport runs half applied.
    for (size_t i = 0; i < ports.size(); ++i)
        ports[i]->ApplyConfiguredSettings(Result(static_cast<int>(i)));
    for (size_t i = 0; i < ports.size(); ++i) {
        // Ports that were idle before OK stay closed with their new settings.
        if (inUse[i])
            ports[i]->OpenCommPort(true);
    }
    return ApplyResult::Applied;
}
