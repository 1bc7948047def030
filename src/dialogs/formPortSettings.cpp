/*
 * Edits two communication ports, primary and secondary, and one set of advanced line settings in a
 * tabbed child window. A PortSettingsEditor held by the form keeps the working choices.
 * LoadPortSettings fills it from the two classComm objects, each control's change signal writes
 * into it, and the Update methods write its state back into the controls with m_updating set, so
 * those writes are not taken as edits. Serial device paths are kept apart in m_editedPaths, keyed
 * by Com number, and reach the outside only through the optional SerialPathHooks. OK commits typed
 * text, has the editor check the choices, confirms changed device paths, stores them and applies
 * the editor to the ports before closing.
 */
#include "dialogs/formPortSettings.h"

#include "comm/classComm.h"
#include "platform/Prompter.h"
#include "widgets/ControlDragDrop.h"
#include "widgets/FormMnemonics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

using Kind = PortSettingsEditor::PortKind;

// The order matches the radio buttons of each tab: kinds[i] of a port's controls is the button for
// Kinds[i], and kindNames and kindCaptions in BuildPortTab follow the same order, so all of them
// must change together.
constexpr std::array<Kind, 4> Kinds = {Kind::Com, Kind::Ip, Kind::Oip, Kind::Udp};
// Used only by ShowRefusal: this title goes with either text, and the same-device text is chosen
// only for the SameDevices result.
const QString PortNumberTitle = QStringLiteral("Port Number Error");
const QString PortNumberText = QStringLiteral("Primary and Secondary Com Ports must be different!");
const QString SameDeviceText = QStringLiteral("Primary and Secondary Com Ports must use different devices!");

// What the entry fields share: text that is no number of the field is never kept. Typing that cannot become a
// value is refused as it is typed; what is left when the field is done with (empty, or a number out of range)
// becomes the nearest value of the range, or the last value when it is no number at all.
template <typename Base> class RangeField : public Base
{
public:
    using Base::Base;

    // A number over the maximum with no more whole digits than the maximum has (700 where 600 is the most)
    // stays as typed and becomes the maximum when the field is done with: refusing its last key would leave
    // a tenth of what was meant, which is easily missed.
    QValidator::State validate(QString& input, int& pos) const override
    {
        // Only an Invalid verdict from the base class is reconsidered, so Acceptable and
        // Intermediate texts pass unchanged.
        const QValidator::State state = Base::validate(input, pos);
        if (state == QValidator::Invalid && IsOverMaximumWithinDigits(input.trimmed()))
            return QValidator::Intermediate;
        return state;
    }

    // Runs on text left unaccepted when editing ends. Example: a port field of range 1 to 65535
    // holding 70000 parses, clamps to 65535 and shows that, while an empty text fails to parse and
    // shows the current value again.
    void fixup(QString& input) const override
    {
        bool ok = false;
        // The C locale reads '.' as the decimal point, the same point IsOverMaximumWithinDigits
        // looks for; SecondsField gives its fields the C locale so typing and parsing agree.
        const double typed = QLocale::c().toDouble(input.trimmed(), &ok);
        if (!ok) {
            input = this->textFromValue(this->value());
            return;
        }
        // Clamping in double serves both the int and the double fields; decltype of value() casts
        // back to int or double to match the field.
        const double value =
            std::clamp(typed, static_cast<double>(this->minimum()), static_cast<double>(this->maximum()));
        input = this->textFromValue(static_cast<decltype(this->value())>(value));
    }

private:
    // True only for a text of plain digits with at most one '.', no more decimals than the field
    // shows, and no more whole digits than the maximum's whole part, whose value is still over the
    // maximum. Example with maximum 600: '700' qualifies, '7000' has four whole digits and does
    // not, and '-700' has a sign and does not.
    bool IsOverMaximumWithinDigits(const QString& text) const
    {
        int decimals = 0;
        // Only a double field has decimals; for an int field decimals stays 0, so any point makes
        // the check below return false.
        if constexpr (std::is_same_v<Base, QDoubleSpinBox>)
            decimals = this->decimals();
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        const QString whole = point < 0 ? text : text.left(point);
        const QString fraction = point < 0 ? QString() : text.mid(point + 1);
        const auto digitsOnly = [](const QString& part) {
            return std::all_of(part.begin(), part.end(),
                               [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
        };
        // Any other shape, such as '.5', a sign or letters, keeps the base class's Invalid verdict
        // and is refused as typed.
        if (whole.isEmpty() || !digitsOnly(whole) || !digitsOnly(fraction) || (point >= 0 && decimals == 0) ||
            fraction.size() > decimals)
            return false;
        const double maximum = static_cast<double>(this->maximum());
        // Counts the digits of the maximum's whole part. For 65535 that is five, so 70000 may stay
        // for fixup, while 100000 has six digits and is refused.
        if (whole.size() > QString::number(static_cast<qint64>(std::floor(maximum))).size())
            return false;
        // Parsed in full so a fraction counts: with maximum 600 and two decimals, '600.01' is over
        // the maximum and stays as typed until fixup clamps it.
        return QLocale::c().toDouble(text) > maximum;
    }
};

using PortField = RangeField<QSpinBox>;

// A seconds entry whose range, shown decimals and arrow step are fixed when it is built; the C
// locale makes '.' its decimal point whatever the system locale.
class SecondsField : public RangeField<QDoubleSpinBox>
{
public:
    SecondsField(double minimum, double maximum, int decimals, double step, QWidget* parent)
        : RangeField(parent)
    {
        setLocale(QLocale::c());
        // Decimals are set before the range because changing decimals can round the range and the
        // value of a QDoubleSpinBox.
        setDecimals(decimals);
        setRange(minimum, maximum);
        setSingleStep(step);
    }
};

// A character code typed as two hexadecimal digits ("BA"); the "0x" stands beside it.
class HexByteField : public QSpinBox
{
public:
    // Values 0 to 255 in base 16; textFromValue pads them to two upper-case digits, and validate
    // refuses a third digit.
    explicit HexByteField(QWidget* parent) : QSpinBox(parent)
    {
        setRange(0, 0xFF);
        setDisplayIntegerBase(16);
    }

protected:
    QString textFromValue(int value) const override
    {
        // Example: 10 becomes '0A' and 255 becomes 'FF', never 'a' or 'ff'.
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    }
    int valueFromText(const QString& text) const override { return text.trimmed().toInt(nullptr, 16); }
    // An empty field is Intermediate, so fixup puts back the last value. Anything longer than two
    // characters, or not hexadecimal, is refused as typed.
    QValidator::State validate(QString& input, int&) const override
    {
        const QString text = input.trimmed();
        if (text.isEmpty())
            return QValidator::Intermediate;
        if (text.size() > 2)
            return QValidator::Invalid;
        bool ok = false;
        text.toInt(&ok, 16);
        if (!ok)
            return QValidator::Invalid;
        // Upper-casing the input in place keeps the shown text the way textFromValue writes it.
        input = input.toUpper();
        return QValidator::Acceptable;
    }
    // Only an empty text is ever left unaccepted here, and it becomes the current value's two
    // digits.
    void fixup(QString& input) const override { input = textFromValue(value()); }
};

QComboBox* NewCombo(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    return combo;
}

// The buddy takes the focus when the caption's & mnemonic is pressed.
QLabel* NewLabel(QWidget* parent, const QString& caption, QWidget* buddy)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

// Any value other than PrimaryTab gives 'Secondary'. The name goes into the port tabs' object
// names and frame captions and into the empty-path message.
QString PortName(int which)
{
    return which == formPortSettings::PrimaryTab ? QStringLiteral("Primary") : QStringLiteral("Secondary");
}

// The line edit that a spin box types into: the host and port fields take part in dragging texts.
QLineEdit* EntryOf(QAbstractSpinBox* field)
{
    // A Qt spin box types into a QLineEdit child, which findChild returns; drag-and-drop works on
    // that entry rather than on the spin box.
    return field->findChild<QLineEdit*>();
}

} // namespace

// Order matters here: controls exist before their signals are connected, and connections exist
// before LoadPortSettings, so the first fill already runs under the m_updating guard. The editor
// gets the full-feature flag when it is built.
formPortSettings::formPortSettings(classComm& primary, classComm& secondary, const ModeFlags& flags,
                                   Prompter& prompter, std::function<void()> onClosed,
                                   SerialPathHooks pathHooks, QWidget* parent)
    : ChildForm(parent), m_primary(primary), m_secondary(secondary), m_flags(flags), m_prompter(prompter),
      m_onClosed(std::move(onClosed)), m_pathHooks(std::move(pathHooks)), m_editor(flags.FullFeatureMode)
{
    setObjectName(QStringLiteral("formPortSettings"));
    setWindowTitle(QStringLiteral("Port Settings"));
    BuildControls();
    for (int which = 0; which < PortSettingsEditor::PortCount; ++which)
        ConnectPortTab(which);
    ConnectAdvancedTab();
    m_mnemonics = new FormMnemonics(this);
    LoadPortSettings();
}

formPortSettings::~formPortSettings() = default;

// Every edited path is dropped, so each box shows what the new hooks give. Both path boxes are
// refreshed, which hides them when the new hooks have no pathFor.
void formPortSettings::SetSerialPathHooks(SerialPathHooks hooks)
{
    m_pathHooks = std::move(hooks);
    m_editedPaths.clear();
    for (int which = 0; which < PortSettingsEditor::PortCount; ++which)
        UpdateDevicePath(which);
}

// --- Controls ----------------------------------------------------------------------------------------------

void formPortSettings::BuildControls()
{
    // Tabs are added in the order PrimaryTab, SecondaryTab, AdvancedTab, so a tab index, a port
    // index and these constants can be used for one another. UpdateTabFrames and
    // ConfirmDevicePaths rely on this.
    tabPortSettings = new QTabWidget(this);
    tabPortSettings->setObjectName(QStringLiteral("tabPortSettings"));
    tabPortSettings->addTab(BuildPortTab(PrimaryTab, PortName(PrimaryTab)), QStringLiteral("&Primary"));
    tabPortSettings->addTab(BuildPortTab(SecondaryTab, PortName(SecondaryTab)), QStringLiteral("&Secondary"));
    tabPortSettings->addTab(BuildAdvancedTab(), QStringLiteral("&Advanced"));

    const auto makeButton = [this](const QString& name, const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        // Enter presses the button that has the focus, as in any dialog; elsewhere it is OK.
        button->setAutoDefault(true);
        return button;
    };
    buttonSwap = makeButton(QStringLiteral("buttonSwap"), QStringLiteral("Swap Com Po&rts"));
    buttonOK = makeButton(QStringLiteral("buttonOK"), QStringLiteral("&OK"));
    buttonOK->setDefault(true);
    buttonCancel = makeButton(QStringLiteral("buttonCancel"), QStringLiteral("&Cancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(buttonSwap);
    buttons->addStretch();
    buttons->addWidget(buttonOK);
    buttons->addWidget(buttonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabPortSettings);
    layout->addLayout(buttons);

    connect(buttonOK, &QPushButton::clicked, this, &formPortSettings::PressOk);
    connect(buttonCancel, &QPushButton::clicked, this, &formPortSettings::PressCancel);
    connect(buttonSwap, &QPushButton::clicked, this, &formPortSettings::PressSwap);
    // A tab change enables only that tab's frame and shows or hides Swap; see UpdateTabFrames.
    connect(tabPortSettings, &QTabWidget::currentChanged, this, &formPortSettings::UpdateTabFrames);

    // Double-click drags a host, port or advanced field; a drop copies the dropped text in. Hosts select
    // their whole text on getting the focus.
    m_dragDrop = new ControlDragDrop(this);
    // Spin boxes take part through their inner entries. The host line edits also get this form as
    // event filter, and eventFilter selects their text on focus.
    QList<QLineEdit*> dragFields;
    for (const PortControls& port : ports) {
        dragFields << port.remoteHost << EntryOf(port.remotePort) << EntryOf(port.localPort);
        port.remoteHost->installEventFilter(this);
    }
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*>{
             textSyncChar, textEscChar, textDcdTimeout, textCtsTimeout, textIpResponseInterval})
        dragFields << EntryOf(field);
    for (QLineEdit* field : dragFields) {
        m_dragDrop->AddSource(field);
        m_dragDrop->AddTarget(field);
    }
}

// Fills ports[which] with this tab's widgets, putting the tab name into each object name so the
// two tabs' controls differ, for example comboPrimaryPortNum and comboSecondaryPortNum. The page
// has no parent until addTab takes it.
QWidget* formPortSettings::BuildPortTab(int which, const QString& name)
{
    PortControls& c = ports[static_cast<size_t>(which)];
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tab%1").arg(name));
    c.frame = new QGroupBox(QStringLiteral("%1 Com Port:").arg(name), page);
    c.frame->setObjectName(QStringLiteral("frame%1ComPort").arg(name));

    c.frameSelect = new QGroupBox(QStringLiteral("Port Se&lect:"), c.frame);
    c.frameSelect->setObjectName(QStringLiteral("frame%1PortSelect").arg(name));
    const std::array<QString, 4> kindNames = {
        QStringLiteral("option%1UseComPort"), QStringLiteral("option%1TcpUseIpPort"),
        QStringLiteral("option%1TcpUseOipPort"), QStringLiteral("option%1UDPUseIpPort")};
    const std::array<QString, 4> kindCaptions = {QStringLiteral("Com Port"), QStringLiteral("IP Port"),
                                                 QStringLiteral("OIP Port"), QStringLiteral("UDP Port")};
    auto* selectLayout = new QVBoxLayout(c.frameSelect);
    for (size_t i = 0; i < Kinds.size(); ++i) {
        c.kinds[i] = new QRadioButton(kindCaptions[i], c.frameSelect);
        c.kinds[i]->setObjectName(kindNames[i].arg(name));
        selectLayout->addWidget(c.kinds[i]);
    }
    selectLayout->addStretch();

    c.portNum = new QComboBox(c.frame);
    c.portNum->setObjectName(QStringLiteral("combo%1PortNum").arg(name));
    const QStringList comItems = PortSettingsEditor::ComPortItems();
    // Each item carries its list index as data. Elsewhere the current index plus one is used as
    // the Com number, so index 0 is Com1.
    for (int i = 0; i < comItems.size(); ++i)
        c.portNum->addItem(comItems[i], i);
    c.devicePath = new QComboBox(c.frame);
    c.devicePath->setObjectName(QStringLiteral("combo%1DevicePath").arg(name));
    // The box is editable so any path can be typed. NoInsert keeps typed paths out of the list,
    // which UpdateDevicePath rebuilds from devicesPresent.
    c.devicePath->setEditable(true);
    c.devicePath->setInsertPolicy(QComboBox::NoInsert);
    c.devicePath->setMinimumContentsLength(14);
    c.devicePath->setToolTip(QStringLiteral("Device of the serial line"));
    c.baudRate = new QComboBox(c.frame);
    c.baudRate->setObjectName(QStringLiteral("combo%1BaudRate").arg(name));
    for (const QString& rate : m_editor.BaudRates())
        c.baudRate->addItem(rate, rate.toInt());
    c.dataBits =
        NewCombo(c.frame, QStringLiteral("combo%1DataBits").arg(name), PortSettingsEditor::DataBitsItems());
    c.parity =
        NewCombo(c.frame, QStringLiteral("combo%1Parity").arg(name), PortSettingsEditor::ParityItems());
    c.stopBits =
        NewCombo(c.frame, QStringLiteral("combo%1StopBits").arg(name), PortSettingsEditor::StopBitsItems());
    c.dtrEnable =
        NewCombo(c.frame, QStringLiteral("combo%1DtrEnable").arg(name), PortSettingsEditor::DtrItems());
    c.txMode =
        NewCombo(c.frame, QStringLiteral("combo%1TxMode").arg(name), PortSettingsEditor::TxModeItems());
    // The loopback address is only a starting text; UpdatePortControls replaces it with the
    // editor's host whenever they differ.
    c.remoteHost = new QLineEdit(QStringLiteral("127.0.0.1"), c.frame);
    c.remoteHost->setObjectName(QStringLiteral("text%1TcpRemoteHost").arg(name));
    const auto portField = [&](const QString& fieldName) {
        auto* field = new PortField(c.frame);
        field->setObjectName(fieldName.arg(name));
        // With a minimum of 1, setting 0 shows 1, which is the case UpdatePortControls feeds back
        // to the editor.
        field->setRange(1, 65535);
        field->setAlignment(Qt::AlignRight);
        return field;
    };
    c.remotePort = portField(QStringLiteral("text%1TcpRemotePort"));
    c.localPort = portField(QStringLiteral("text%1TcpLocalPort"));

    // Column 0 holds captions and column 1 the fields. The Com row puts the device path in column
    // 2, every other field spans columns 1 and 2, and column 2 takes the spare width.
    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(NewLabel(c.frame, QStringLiteral("Co&m Port:"), c.portNum), row, 0);
    grid->addWidget(c.portNum, row, 1);
    grid->addWidget(c.devicePath, row++, 2);
    const auto addRow = [&](const QString& caption, QWidget* field) {
        grid->addWidget(NewLabel(c.frame, caption, field), row, 0);
        grid->addWidget(field, row++, 1, 1, 2);
    };
    addRow(QStringLiteral("&Baud Rate:"), c.baudRate);
    addRow(QStringLiteral("Da&ta Bits:"), c.dataBits);
    addRow(QStringLiteral("Parit&y:"), c.parity);
    addRow(QStringLiteral("Stop B&its:"), c.stopBits);
    addRow(QStringLiteral("DTR Enab&le:"), c.dtrEnable);
    addRow(QStringLiteral("Mo&de:"), c.txMode);
    addRow(QStringLiteral("IP A&ddress:"), c.remoteHost);
    addRow(QStringLiteral("Remote Por&t:"), c.remotePort);
    addRow(QStringLiteral("Local Por&t:"), c.localPort);
    grid->setColumnStretch(2, 1);

    auto* frameLayout = new QHBoxLayout(c.frame);
    frameLayout->addWidget(c.frameSelect);
    frameLayout->addLayout(grid, 1);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(c.frame);
    return page;
}

// Builds the single advanced page, whose values live in the editor's one Advanced record rather
// than per port.
QWidget* formPortSettings::BuildAdvancedTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabAdvanced"));
    frameAdvancedSettings = new QGroupBox(QStringLiteral("Advanced Settings:"), page);
    frameAdvancedSettings->setObjectName(QStringLiteral("frameAdvancedSettings"));
    QGroupBox* frame = frameAdvancedSettings;

    textSyncChar = new HexByteField(frame);
    textSyncChar->setObjectName(QStringLiteral("textSyncChar"));
    textEscChar = new HexByteField(frame);
    textEscChar->setObjectName(QStringLiteral("textEscChar"));
    checkIgnoreDCD = new QCheckBox(QStringLiteral("&Ignore DCD Before Tx'ing:"), frame);
    checkIgnoreDCD->setObjectName(QStringLiteral("checkIgnoreDCD"));
    // The caption stands where the other captions stand, the box where the fields are.
    checkIgnoreDCD->setLayoutDirection(Qt::RightToLeft);
    // Both timeouts share the editor's timeout range with two decimals and 0.05 steps; the
    // response interval has its own range, three decimals and 0.1 steps.
    textDcdTimeout = new SecondsField(PortSettingsEditor::MinTimeoutSeconds,
                                      PortSettingsEditor::MaxTimeoutSeconds, 2, 0.05, frame);
    textDcdTimeout->setObjectName(QStringLiteral("textDcdTimeout"));
    textCtsTimeout = new SecondsField(PortSettingsEditor::MinTimeoutSeconds,
                                      PortSettingsEditor::MaxTimeoutSeconds, 2, 0.05, frame);
    textCtsTimeout->setObjectName(QStringLiteral("textCtsTimeout"));
    textIpResponseInterval = new SecondsField(PortSettingsEditor::MinIpResponseSeconds,
                                              PortSettingsEditor::MaxIpResponseSeconds, 3, 0.1, frame);
    textIpResponseInterval->setObjectName(QStringLiteral("textIpResponseInterval"));
    comboDmpBaudrate = NewCombo(frame, QStringLiteral("comboDmpBaudrate"), m_editor.BaudRates());
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*>{
             textSyncChar, textEscChar, textDcdTimeout, textCtsTimeout, textIpResponseInterval})
        field->setAlignment(Qt::AlignRight);

    // Column 1 holds only the '0x' of the two hex rows and column 2 holds the fields. Column 3
    // takes the spare width, so the fields keep their size.
    auto* grid = new QGridLayout(frame);
    int row = 0;
    const auto addHexRow = [&](const QString& caption, QSpinBox* field) {
        grid->addWidget(NewLabel(frame, caption, field), row, 0);
        grid->addWidget(new QLabel(QStringLiteral("0x"), frame), row, 1, Qt::AlignRight);
        grid->addWidget(field, row++, 2);
    };
    const auto addRow = [&](const QString& caption, QWidget* field) {
        grid->addWidget(NewLabel(frame, caption, field), row, 0);
        grid->addWidget(field, row++, 2);
    };
    addHexRow(QStringLiteral("S&YNC Character (in Hex):"), textSyncChar);
    addHexRow(QStringLiteral("ESC   Character (in He&x):"), textEscChar);
    // The check box spans all three columns. AlignAbsolute keeps it at the left even though its
    // layout direction is right-to-left, where a plain AlignLeft would mean right.
    grid->addWidget(checkIgnoreDCD, row++, 0, 1, 3, Qt::AlignLeft | Qt::AlignAbsolute);
    addRow(QStringLiteral("&DCD   Timeout (S):"), textDcdTimeout);
    addRow(QStringLiteral("&CTS   Timeout (S):"), textCtsTimeout);
    addRow(QStringLiteral("&TCP/IP Response (S):"), textIpResponseInterval);
    addRow(QStringLiteral("D&MP  Baud Rate:"), comboDmpBaudrate);
    // The stretch row under the last field keeps the rows packed at the top of the frame.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);

    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(frame);
    return page;
}

// Each handler captures which, so the same code serves both tabs. The edit helper wraps a setter
// on the port's choice into a slot.
void formPortSettings::ConnectPortTab(int which)
{
    PortControls& c = ports[static_cast<size_t>(which)];
    // Each change goes to the editor, unless it is the window itself showing the editor's state.
    const auto edit = [this, which](auto change) {
        return [this, which, change](auto value) {
            if (m_updating)
                return;
            change(m_editor.Port(which), value);
        };
    };
    for (size_t i = 0; i < Kinds.size(); ++i) {
        const Kind kind = Kinds[i];
        // toggled fires for the button turned off as well, so only the one turned on records a
        // kind. The whole tab is then redrawn, because the editor's control states for that port
        // are read again.
        connect(c.kinds[i], &QRadioButton::toggled, this, [this, which, kind](bool on) {
            if (m_updating || !on)
                return;
            m_editor.Port(which).kind = kind;
            UpdatePortControls(which);
        });
    }
    // Index -1 comes when the combo has no current item and is ignored, so comIndex stays a valid
    // list index. A new Com number has its own device path, so the path box is refreshed.
    connect(c.portNum, &QComboBox::currentIndexChanged, this, [this, which](int index) {
        if (m_updating || index < 0)
            return;
        m_editor.Port(which).comIndex = index;
        UpdateDevicePath(which);
    });
    using Choice = PortSettingsEditor::PortChoice;
    connect(c.baudRate, &QComboBox::currentIndexChanged, this,
            edit([](Choice& choice, int index) { choice.baudIndex = index; }));
    connect(c.dataBits, &QComboBox::currentIndexChanged, this,
            edit([](Choice& choice, int index) { choice.dataBitsIndex = index; }));
    connect(c.parity, &QComboBox::currentIndexChanged, this,
            edit([](Choice& choice, int index) { choice.parityIndex = index; }));
    connect(c.stopBits, &QComboBox::currentIndexChanged, this,
            edit([](Choice& choice, int index) { choice.stopBitsIndex = index; }));
    connect(c.dtrEnable, &QComboBox::currentIndexChanged, this,
            edit([](Choice& choice, int index) { choice.dtrIndex = index; }));
    connect(c.txMode, &QComboBox::currentIndexChanged, this,
            edit([](Choice& choice, int index) { choice.txModeIndex = index; }));
    connect(c.remoteHost, &QLineEdit::textChanged, this,
            edit([](Choice& choice, const QString& text) { choice.host = text; }));
    // Port numbers go through the editor's RemotePortEdited and LocalPortEdited rather than a
    // plain field setter.
    connect(c.remotePort, &QSpinBox::valueChanged, this, [this, which](int port) {
        if (!m_updating)
            m_editor.RemotePortEdited(which, port);
    });
    connect(c.localPort, &QSpinBox::valueChanged, this, [this, which](int port) {
        if (!m_updating)
            m_editor.LocalPortEdited(which, port);
    });
    // A typed path is kept by Com number, not by tab, so it shows on the other tab too when that
    // tab names the same Com number. It changes no editor field, and it goes out only through
    // StoreDevicePaths on OK.
    connect(c.devicePath, &QComboBox::editTextChanged, this, [this, which](const QString& path) {
        if (!m_updating)
            m_editedPaths[m_editor.Port(which).comIndex + 1] = path;
    });
}

void formPortSettings::ConnectAdvancedTab()
{
    using Advanced = PortSettingsEditor::Advanced;
    const auto edit = [this](auto change) {
        return [this, change](auto value) {
            if (!m_updating)
                change(m_editor.AdvancedSettings(), value);
        };
    };
    // The enabling step runs even while m_updating is set, so a loaded state enables or disables
    // the DCD timeout as well.
    connect(checkIgnoreDCD, &QCheckBox::toggled, this, [this](bool on) {
        textDcdTimeout->setEnabled(!on);
        if (!m_updating)
            m_editor.AdvancedSettings().ignoreDcd = on;
    });
    connect(textSyncChar, &QSpinBox::valueChanged, this,
            edit([](Advanced& advanced, int value) { advanced.syncChar = value; }));
    connect(textEscChar, &QSpinBox::valueChanged, this,
            edit([](Advanced& advanced, int value) { advanced.escChar = value; }));
    connect(textDcdTimeout, &QDoubleSpinBox::valueChanged, this,
            edit([](Advanced& advanced, double value) { advanced.dcdTimeoutSeconds = value; }));
    connect(textCtsTimeout, &QDoubleSpinBox::valueChanged, this,
            edit([](Advanced& advanced, double value) { advanced.ctsTimeoutSeconds = value; }));
    connect(textIpResponseInterval, &QDoubleSpinBox::valueChanged, this,
            edit([](Advanced& advanced, double value) { advanced.ipResponseSeconds = value; }));
    connect(comboDmpBaudrate, &QComboBox::currentIndexChanged, this,
            edit([](Advanced& advanced, int index) { advanced.dmpBaudIndex = index; }));
}

// --- Showing the editor's state
// ------------------------------------------------------------------------------

void formPortSettings::LoadPortSettings()
{
    // Edits of an earlier opening are thrown away: the editor is reloaded from the two ports and
    // the typed paths are cleared.
    m_editor.Load(m_primary, m_secondary);
    m_editedPaths.clear();
    {
        // Blocked so the tab switch does not run UpdateTabFrames before the controls are filled;
        // it runs once at the end instead.
        const QSignalBlocker blocker(tabPortSettings);
        tabPortSettings->setCurrentIndex(PrimaryTab);
    }
    for (int which = 0; which < PortSettingsEditor::PortCount; ++which)
        UpdatePortControls(which);
    UpdateAdvancedControls();
    UpdateTabFrames();
}

// The same as a fresh load, so any edits not yet applied in the window are lost.
void formPortSettings::UpdateChanges()
{
    LoadPortSettings();
}

// Writes the editor's choice for one port into its tab, then enables controls as Controls(which)
// says. The setters run with m_updating set, restored when the block ends, so none of them edits
// the editor back.
void formPortSettings::UpdatePortControls(int which)
{
    PortControls& c = ports[static_cast<size_t>(which)];
    const PortSettingsEditor::PortChoice& choice = m_editor.Port(which);
    const PortSettingsEditor::ControlStates states = m_editor.Controls(which);
    {
        const QScopedValueRollback<bool> updating(m_updating, true);
        for (size_t i = 0; i < Kinds.size(); ++i) {
            // A kind the editor does not allow is disabled, but it is still checked when it is the
            // current choice.
            c.kinds[i]->setEnabled(m_editor.KindAllowed(Kinds[i]));
            if (Kinds[i] == choice.kind)
                c.kinds[i]->setChecked(true);
        }
        c.portNum->setCurrentIndex(choice.comIndex);
        c.baudRate->setCurrentIndex(choice.baudIndex);
        c.dataBits->setCurrentIndex(choice.dataBitsIndex);
        c.parity->setCurrentIndex(choice.parityIndex);
        c.stopBits->setCurrentIndex(choice.stopBitsIndex);
        c.dtrEnable->setCurrentIndex(choice.dtrIndex);
        c.txMode->setCurrentIndex(choice.txModeIndex);
        // Compared first so that an unchanged host keeps its cursor and selection, which setText
        // would reset.
        if (c.remoteHost->text() != choice.host)
            c.remoteHost->setText(choice.host);
        c.remotePort->setValue(states.shownRemotePort);
        c.localPort->setValue(states.shownLocalPort);
    }
    // The path box is enabled and disabled together with the serial combos.
    for (QWidget* combo :
         {c.portNum, c.devicePath, c.baudRate, c.dataBits, c.parity, c.stopBits, c.dtrEnable, c.txMode})
        combo->setEnabled(states.serialCombos);
    c.remoteHost->setEnabled(states.host);
    c.remotePort->setEnabled(states.remotePort);
    c.localPort->setEnabled(states.localPort);
    // A port number the entry cannot show (0 from an old settings file) becomes the one it shows.
    if (states.remotePort && c.remotePort->value() != choice.remotePort)
        m_editor.RemotePortEdited(which, c.remotePort->value());
    if (states.localPort && c.localPort->value() != choice.localPort)
        m_editor.LocalPortEdited(which, c.localPort->value());
    UpdateDevicePath(which);
}

// Follows the same pattern for the advanced tab: values are written under m_updating, then
// enabling follows the DCD box and the full-feature flag.
void formPortSettings::UpdateAdvancedControls()
{
    PortSettingsEditor::Advanced& advanced = m_editor.AdvancedSettings();
    {
        const QScopedValueRollback<bool> updating(m_updating, true);
        checkIgnoreDCD->setChecked(advanced.ignoreDcd);
        textSyncChar->setValue(advanced.syncChar);
        textEscChar->setValue(advanced.escChar);
        textDcdTimeout->setValue(advanced.dcdTimeoutSeconds);
        textCtsTimeout->setValue(advanced.ctsTimeoutSeconds);
        textIpResponseInterval->setValue(advanced.ipResponseSeconds);
        comboDmpBaudrate->setCurrentIndex(advanced.dmpBaudIndex);
    }
    // Set again here, because setChecked emits toggled only when the state actually changes.
    textDcdTimeout->setEnabled(!checkIgnoreDCD->isChecked());
    textIpResponseInterval->setEnabled(m_flags.FullFeatureMode);
    comboDmpBaudrate->setEnabled(m_flags.FullFeatureMode);
    // What the fields show is what OK writes: a value outside a field's range becomes the one it shows.
    advanced.syncChar = textSyncChar->value();
    advanced.escChar = textEscChar->value();
    // Example: a loaded DCD timeout below MinTimeoutSeconds comes back as MinTimeoutSeconds, and
    // extra decimals come back rounded to two.
    advanced.dcdTimeoutSeconds = textDcdTimeout->value();
    advanced.ctsTimeoutSeconds = textCtsTimeout->value();
    advanced.ipResponseSeconds = textIpResponseInterval->value();
}

// Only the current tab's frame is enabled, so controls on the other tabs cannot take the focus.
void formPortSettings::UpdateTabFrames()
{
    const int tab = tabPortSettings->currentIndex();
    ports[PrimaryTab].frame->setEnabled(tab == PrimaryTab);
    ports[SecondaryTab].frame->setEnabled(tab == SecondaryTab);
    frameAdvancedSettings->setEnabled(tab == AdvancedTab);
    buttonSwap->setEnabled(tab != AdvancedTab);
    buttonSwap->setVisible(tab != AdvancedTab);
    // Both tabs may name the same Com number: each shows the path as last edited on either.
    if (tab == PrimaryTab || tab == SecondaryTab)
        UpdateDevicePath(tab);
}

// Without a pathFor hook the box is hidden and nothing else happens. Otherwise the path is the one
// typed for this Com number, if there is one, or else the hook's; with comIndex 2 both are looked
// up as Com3.
void formPortSettings::UpdateDevicePath(int which)
{
    QComboBox* box = ports[static_cast<size_t>(which)].devicePath;
    if (!m_pathHooks.pathFor) {
        box->hide();
        return;
    }
    box->show();
    const int comNumber = m_editor.Port(which).comIndex + 1;
    const QString path =
        m_editedPaths.contains(comNumber) ? m_editedPaths.value(comNumber) : m_pathHooks.pathFor(comNumber);
    // clear and addItems change the edit text, which the editTextChanged handler would otherwise
    // record as a typed path.
    const QScopedValueRollback<bool> updating(m_updating, true);
    box->clear();
    if (m_pathHooks.devicesPresent)
        box->addItems(m_pathHooks.devicesPresent());
    // A path that is not in the list gives -1, which leaves no item selected; setEditText still
    // shows the path.
    const int listed = box->findText(path);
    box->setCurrentIndex(listed);
    box->setEditText(path);
}

// --- Buttons
// -------------------------------------------------------------------------------------------------

void formPortSettings::CommitEntries()
{
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*>{
             ports[PrimaryTab].remotePort, ports[PrimaryTab].localPort, ports[SecondaryTab].remotePort,
             ports[SecondaryTab].localPort, textSyncChar, textEscChar, textDcdTimeout, textCtsTimeout,
             textIpResponseInterval})
        field->interpretText();
}

void formPortSettings::PressOk()
{
    // The boxes below wait for the user, and the window may be closed meanwhile.
    const HandlerScope scope(*this);
    CommitEntries();
    // Refused before any question is asked or any path is stored, so that nothing is written.
    if (ShowRefusal(m_editor.Check(ShownDevicePaths())))
        return;
    // False when a Com port has an empty path, when the user declines a path that does not exist,
    // or when the window closed while asking.
    if (!ConfirmDevicePaths(scope))
        return;
    StoreDevicePaths();
    if (ShowRefusal(m_editor.Apply(m_primary, m_secondary, ShownDevicePaths())))
        return;
    // Opening a port again may have waited (a connection, a message box).
    if (scope.StillOpen())
        CloseWindow();
}

void formPortSettings::PressCancel()
{
    CloseWindow();
}

// The editor swaps the two ports' choices, and both tabs are redrawn. Typed paths stay keyed by
// Com number, so each tab shows the path for its new Com number.
void formPortSettings::PressSwap()
{
    m_editor.Swap();
    for (int which = 0; which < PortSettingsEditor::PortCount; ++which)
        UpdatePortControls(which);
}

// Returns true, after a message, for any result but Applied. SameDevices gets its own text, and
// every other refusal gets the different-ports text.
bool formPortSettings::ShowRefusal(PortSettingsEditor::ApplyResult result)
{
    using Result = PortSettingsEditor::ApplyResult;
    if (result == Result::Applied)
        return false;
    m_prompter.MessageBox(PortNumberTitle, result == Result::SameDevices ? SameDeviceText : PortNumberText,
                          Prompter::Icon::Exclamation, Prompter::Buttons::Ok);
    return true;
}

// Without a pathFor hook both paths stay empty, since the boxes are hidden then. Otherwise the box
// texts go in as shown, untrimmed.
PortSettingsEditor::DevicePaths formPortSettings::ShownDevicePaths() const
{
    PortSettingsEditor::DevicePaths paths;
    if (m_pathHooks.pathFor) {
        for (int which = 0; which < PortSettingsEditor::PortCount; ++which)
            paths[static_cast<size_t>(which)] = ports[static_cast<size_t>(which)].devicePath->currentText();
    }
    return paths;
}

// Only ports set to Com are checked, primary first. The first failing port ends the check, with
// its tab shown and its path box focused when the window is still open.
bool formPortSettings::ConfirmDevicePaths(const HandlerScope& scope)
{
    if (!m_pathHooks.pathFor)
        return true;
    for (int which = 0; which < PortSettingsEditor::PortCount; ++which) {
        if (m_editor.Port(which).kind != Kind::Com)
            continue;
        QComboBox* box = ports[static_cast<size_t>(which)].devicePath;
        const QString path = box->currentText().trimmed();
        const auto showField = [&] {
            tabPortSettings->setCurrentIndex(which);
            box->setFocus(Qt::OtherFocusReason);
        };
        // Example: the Secondary port on comIndex 0 reports Com1 in this message.
        if (path.isEmpty()) {
            m_prompter.ShowExclamation(
                QStringLiteral("Device Path Error"),
                QStringLiteral("The %1 Com Port (Com%2) has no device path: choose or type the device of its "
                               "serial line.")
                    .arg(PortName(which))
                    .arg(m_editor.Port(which).comIndex + 1));
            if (scope.StillOpen())
                showField();
            return false;
        }
        // Only a path changed during this opening is asked about: one kept from before was taken then, and
        // an adapter that is unplugged now is no reason to ask at every OK.
        if (QFileInfo::exists(path) || !PathChanged(which))
            continue;
        // An adapter that is plugged in later brings its device with it.
        const Prompter::Answer answer = m_prompter.MessageBox(
            QStringLiteral("Device Path"), QStringLiteral("%1 does not exist. Use it anyway?").arg(path),
            Prompter::Icon::Question, Prompter::Buttons::YesNo);
        if (!scope.StillOpen())
            return false;
        if (answer != Prompter::Answer::Yes) {
            showField();
            return false;
        }
    }
    return true;
}

// True only when a path was typed for this port's Com number and, trimmed, it differs from what
// pathFor gives. Typing a path and then restoring the stored one counts as unchanged.
bool formPortSettings::PathChanged(int which) const
{
    const int comNumber = m_editor.Port(which).comIndex + 1;
    return m_editedPaths.contains(comNumber) &&
           m_editedPaths.value(comNumber).trimmed() != m_pathHooks.pathFor(comNumber).trimmed();
}

// Needs both hooks. For each Com port, the trimmed path shown is stored only when it differs from
// the hook's current path.
void formPortSettings::StoreDevicePaths()
{
    if (!m_pathHooks.pathFor || !m_pathHooks.storePath)
        return;
    for (int which = 0; which < PortSettingsEditor::PortCount; ++which) {
        if (m_editor.Port(which).kind != Kind::Com)
            continue;
        const int comNumber = m_editor.Port(which).comIndex + 1;
        const QString path = ports[static_cast<size_t>(which)].devicePath->currentText().trimmed();
        if (path != m_pathHooks.pathFor(comNumber))
            m_pathHooks.storePath(comNumber, path);
    }
}

void formPortSettings::CloseWindow()
{
    // In the main window the frame closes (and closes the form), so that no empty frame stays behind.
    if (QMdiSubWindow* frame = SubWindow())
        frame->close();
    else
        close();
}

// --- Lifetime and keys
// ---------------------------------------------------------------------------------------

void formPortSettings::OnOpen()
{
    // Nothing is kept between openings: the port objects may have changed meanwhile.
    LoadPortSettings();
}

// The close callback is optional; an empty std::function is skipped.
void formPortSettings::OnClose()
{
    if (m_onClosed)
        m_onClosed();
}

void formPortSettings::keyPressEvent(QKeyEvent* event)
{
    // Enter is OK and Escape is Cancel, wherever the focus is that does not take the key itself.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keypad's Enter comes with KeypadModifier, so it counts as unmodified; Ctrl+Enter and
        // other combinations go to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            buttonOK->click();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (event->modifiers() == Qt::NoModifier) {
            buttonCancel->click();
            return;
        }
        break;
    default:
        break;
    }
    ChildForm::keyPressEvent(event);
}

// Select-all is deferred with a zero timer so it runs after the focus change has finished. The
// field is the timer's context, so the call is dropped if the field is destroyed first.
bool formPortSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (const PortControls& port : ports) {
            if (watched == port.remoteHost)
                QTimer::singleShot(0, port.remoteHost, [field = port.remoteHost] { field->selectAll(); });
        }
    }
    // The focus event is never consumed; every event continues to the base class filter.
    return ChildForm::eventFilter(watched, event);
}
