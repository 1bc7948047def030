/*
 * Plays the radio's side of one telnet-style connection. OnReadyRead passes bytes to TakeByte,
 * which drops telnet negotiation and cuts lines; HandleLine then walks the login phases and hands
 * each command line to Execute for its reply text. Every reply goes through Send, which applies
 * the silent, caps, delay and chunk settings and queues pieces that Pump writes on a timer.
 * Passwords, parameters, checkpoints and the config live in the RadioState shared by all sessions
 * of one radio, so a change made on one connection is seen by the next. The phase, failure count
 * and security login belong to the session.
 */
#include "RadioSession.h"

#include "RadioReplies.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpSocket>

using namespace RadioReplies;

namespace {

// IAC is compared with the raw char byte, and the other codes with its unsigned value; WILL to
// DONT is the telnet range 251–254, which takes in WONT and DO too.
constexpr char kIac = char(255);
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
// A client that never reads makes replies pile up; past this the connection is dropped.
constexpr qsizetype kMaxQueued = 4 * 1024 * 1024;
// The pause between the pieces of a cut reply, long enough for each to arrive on its own.
constexpr int kChunkGapMs = 15;

// Words of a command line; a word in double quotes may hold blanks (the quotes are not kept).
QList<QByteArray> SplitWords(const QByteArray& line)
{
    // Blanks outside quotes end a word, and runs of blanks give no empty words. A pair of quotes
    // starts a word even when empty: 'set id.stationName="North Hill"' gives "set" and
    // "id.stationName=North Hill", and 'a ""' gives "a" and "".
    QList<QByteArray> words;
    QByteArray word;
    bool quoted = false;
    bool inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) {
                words.append(word);
            }
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (inWord) {
        words.append(word);
    }
    return words;
}

// A file name the radio keeps in its one folder: no path, no control character.
bool IsPlainFileName(const QByteArray& name)
{
    // "cp1.txt" passes, while "..", "../cp1" and "a\b" fail, as does any name with a quote or a
    // byte below 32 or equal to 127.
    if (name.isEmpty() || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 32 || c == '/' || c == '\\' || c == '"' || c == 127) {
            return false;
        }
    }
    return true;
}

// The radio's password rule: at least 8 characters of at least three kinds.
bool IsStrongPassword(const QByteArray& password)
{
    // Anything not an ASCII letter or digit counts as special, including blanks and bytes above
    // 127. "abcdEF12" has 8 characters of three kinds and passes; "abcdefg1" has only two kinds
    // and fails.
    bool upper = false, lower = false, digit = false, special = false;
    for (char c : password) {
        upper |= (c >= 'A' && c <= 'Z');
        lower |= (c >= 'a' && c <= 'z');
        digit |= (c >= '0' && c <= '9');
        special |= !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    }
    return password.size() >= 8 && int(upper) + int(lower) + int(digit) + int(special) >= 3;
}

// A master key is 16, 24 or 32 characters for strength 128, 192 or 256, or "0x" and twice as many hex digits.
bool IsKeyForStrength(const QByteArray& key, int strength)
{
    // Strength 192 gives 24 bytes, so the key must be 24 characters, or "0x" followed by 48 hex
    // digits.
    const qsizetype bytes = strength / 8;
    if (key.startsWith("0x") || key.startsWith("0X")) {
        const QByteArray digits = key.mid(2);
        if (digits.size() != bytes * 2) {
            return false;
        }
        return std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(uchar(c)); });
    }
    return key.size() == bytes;
}

// Used by get, so a stored value follows "= " in quotes, which is the layout the loader's offsets
// expect.
QByteArray Quoted(const QByteArray& value)
{
    return "\"" + value + "\"";
}

} // namespace

// Each parameter is keyed by its lower-case name and holds the whole "name=value" line in its
// original case. get splits that line, set and import replace it, and export writes it. The login
// password starts from the config's password, which FillDefaults has already filled; the security
// password always starts from the factory value.
RadioState::RadioState(const RadioConfig& radioConfig)
    : config(radioConfig), loginPassword(radioConfig.password), hvpPassword(kFactoryPassword)
{
    parameters["id.stationname"] = "id.stationName=" + config.stationName;
    parameters["id.catalognumber"] = "id.catalogNumber=" + config.catalogNumber;
    parameters["userconfig.description"] = "userconfig.description=";
}

RadioSession::RadioSession(QTcpSocket* socket, RadioState& radio, QObject* parent)
    : QObject(parent), m_socket(socket), m_radio(radio)
{
    // Reparenting makes the socket go away with the session, and the session deletes itself once
    // the peer disconnects. LowDelay turns off send coalescing so each chunk can leave on its own.
    // The greeting goes through Send, so silent, caps, delay and chunks apply to it too.
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_pump.setSingleShot(true);
    connect(&m_pump, &QTimer::timeout, this, &RadioSession::Pump);
    connect(socket, &QTcpSocket::readyRead, this, &RadioSession::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);

    QByteArray greeting;
    if (radio.config.telnetOptions) {
        // What a telnet server opens with: DO terminal type, DO window size, WILL echo, WILL suppress
        // go-ahead.
        greeting += QByteArray("\xff\xfd\x18\xff\xfd\x1f\xff\xfb\x01\xff\xfb\x03", 12);
    }
    greeting += kBanner;
    greeting += kLoginPrompt;
    Send(greeting);
}

void RadioSession::OnReadyRead()
{
    // Once a line closes the session, the rest of the read is dropped, so bytes sent after "quit"
    // or a refused login are never handled.
    const QByteArray bytes = m_socket->readAll();
    for (char byte : bytes) {
        if (m_phase == Phase::Closed) {
            return;
        }
        TakeByte(byte);
    }
}

void RadioSession::TakeByte(char byte)
{
    // Telnet commands are removed in place. IAC switches to Command; SB opens a subnegotiation
    // that is skipped up to IAC SE; WILL, WONT, DO or DONT take one more option byte; any other
    // command byte is dropped. So IAC DO 24 removes three bytes, while IAC IAC leaves one 255 in
    // the line.
    const auto value = static_cast<unsigned char>(byte);
    switch (m_telnet) {
    case Telnet::Command:
        m_telnet = value == kSb                         ? Telnet::Sub
                   : (value >= kWill && value <= kDont) ? Telnet::Option
                                                        : Telnet::Data;
        if (byte != kIac) {
            return; // IAC IAC is a data byte 255, taken below
        }
        break;
    case Telnet::Option:
        m_telnet = Telnet::Data;
        return;
    case Telnet::Sub:
        // Inside a subnegotiation, an IAC not followed by SE goes back to skipping.
        if (byte == kIac) {
            m_telnet = Telnet::SubCommand;
        }
        return;
    case Telnet::SubCommand:
        m_telnet = value == kSe ? Telnet::Data : Telnet::Sub;
        return;
    case Telnet::Data:
        if (byte == kIac) {
            m_telnet = Telnet::Command;
            return;
        }
        break;
    }

    // A line ends at CR LF, CR NUL, a lone CR or a lone LF.
    if (byte == '\r') {
        EndLine();
        m_afterCr = true;
        return;
    }
    if ((byte == '\n' || byte == '\0') && m_afterCr) {
        m_afterCr = false;
        return;
    }
    m_afterCr = false;
    if (byte == '\n') {
        EndLine();
        return;
    }
    // After an overlong line, the rest up to its end is thrown away; EndLine then clears the flag
    // without handling anything.
    if (m_discarding) {
        return;
    }
    m_line.append(byte);
    if (m_line.size() > kMaxLine) {
        m_line.clear();
        m_discarding = true;
        // The prompt is repeated only in command mode, because during login the client is still
        // waiting at a login or password prompt.
        Send(QByteArray(kLineTooLong) + (m_phase == Phase::Command ? kPrompt : ""));
    }
}

void RadioSession::EndLine()
{
    const QByteArray line = m_line;
    m_line.clear();
    if (m_discarding) {
        m_discarding = false;
        return;
    }
    HandleLine(line);
}

void RadioSession::HandleLine(const QByteArray& line)
{
    const RadioConfig& config = m_radio.config;
    switch (m_phase) {
    case Phase::User:
        // The user name is echoed with the next prompt, but the password is not. The name is
        // matched case-insensitively and the password exactly against the shared login password,
        // so a change made on another connection counts here.
        m_user = line;
        if (config.closeInLogin) {
            m_phase = Phase::Closed;
            // With --close-in-login the radio sends the name echo and half a prompt, then closes
            // once the last piece is written.
            Send(line + kEol + kPasswordPromptCut, true);
            return;
        }
        m_phase = Phase::Password;
        Send(line + kEol + kPasswordPrompt);
        return;
    case Phase::Password:
        // The password is not echoed.
        if (m_user.compare(config.user, Qt::CaseInsensitive) == 0 && line == m_radio.loginPassword) {
            m_phase = Phase::Command;
            Send(QByteArray(kEol) + kLoginSuccessful + kPrompt);
            return;
        }
        // Failures add up across retries within the session: the third wrong pair closes the
        // connection, and earlier ones return to the login prompt.
        if (++m_loginFailures >= 3) {
            m_phase = Phase::Closed;
            Send(QByteArray(kEol) + kLoginFailed, true);
            return;
        }
        m_phase = Phase::User;
        Send(QByteArray(kEol) + kLoginFailed + kLoginPrompt);
        return;
    case Phase::Command: {
        bool close = false;
        // The echoed line, the reply and a new prompt go out together. A closing command gets no
        // prompt, and the connection ends after its reply.
        const QByteArray reply = Execute(line, close);
        if (close) {
            m_phase = Phase::Closed;
        }
        Send(line + kEol + reply + (close ? "" : kPrompt), close);
        return;
    }
    case Phase::Closed:
        return;
    }
}

QByteArray RadioSession::Execute(const QByteArray& line, bool& close)
{
    RadioConfig& config = m_radio.config;
    // Only the command word is lowered; arguments keep their case. first is an empty array when
    // there is no argument, so comparisons on it simply fail.
    QList<QByteArray> words = SplitWords(line);
    if (words.isEmpty()) {
        return {};
    }
    // The loader puts a backslash before its neighbour request; the command line takes no notice of it.
    QByteArray command = words.takeFirst().toLower();
    if (command.startsWith('\\')) {
        command.remove(0, 1);
    }
    const QByteArray first = words.value(0);
    const QByteArray firstLower = first.toLower();

    if (command == "ipconfig") {
        const bool longIp = config.labels == LabelLayout::Long;
        const bool longMac = config.labels != LabelLayout::Short;
        const char* ipLabel = longIp ? kLongIpLabel : kShortIpLabel;
        const char* macLabel = longMac ? kLongMacLabel : kShortMacLabel;
        const char* maskLabel = longIp ? kLongMaskLabel : kShortMaskLabel;
        QByteArray reply = kEthernetSection;
        reply += QByteArray("200-  ") + ipLabel + config.ethIp + kEol;
        reply += QByteArray("200-  ") + maskLabel + "255.255.255.0" + kEol;
        reply += QByteArray("200-  ") + macLabel + config.ethMac + kEol;
        if (config.rf) {
            reply += kRfSection;
            reply += QByteArray("200-  ") + ipLabel + config.rfIp + kEol;
            reply += QByteArray("200-  ") + macLabel + RfMacOf(config.rfIp) + kEol;
        }
        return reply + kIpconfigEnd;
    }
    if (command == "neighbor" && firstLower == "print") {
        QByteArray reply = kNeighborHeader;
        int number = 0;
        for (const RadioNeighbor& neighbor : config.neighbors) {
            reply += "200-[" + QByteArray::number(++number).rightJustified(3, '0') + "] " + kNeighborAddr +
                     neighbor.rfIp + kNeighborEthSeparator + neighbor.ethIp + " /" + kEol;
            if (config.router) {
                reply += QByteArray("200-      ") + kNextHop + neighbor.nextHop + kEol;
            }
        }
        // In router mode the loader reads the last next hop up to the prompt, so nothing may follow it.
        return config.router && number > 0 ? reply : reply + kNeighborEnd;
    }
    // The list lives in the shared config, so the clearing holds for later connections too.
    if (command == "neighbor" && firstLower == "clear") {
        config.neighbors.clear();
        return kOk;
    }
    if (command == "get" && words.size() == 1) {
        QByteArray value;
        if (firstLower == "ip.eth.1.mac") {
            value = "ip.eth.1.mac= " + config.ethMac;
        } else if (firstLower == "ip.eth.1.addr") {
            value = "ip.eth.1.addr= " + config.ethIp + " [255.255.255.0]";
        } else if (firstLower == "ip.rf.mac") {
            const QByteArray mac = RfMacOf(config.rfIp);
            value = "ip.rf.mac= " + QByteArray::number(mac.toUInt(nullptr, 16)) + " (0x" + mac + ")";
        } else if (m_radio.parameters.contains(firstLower)) {
            const QByteArray& entry = m_radio.parameters[firstLower];
            const qsizetype equals = entry.indexOf('=');
            value = entry.left(equals + 1) + " " + Quoted(entry.mid(equals + 1));
        } else {
            return kGetMissing;
        }
        return kGetPrefix + value + kEol + kGetEnd;
    }
    // set needs one word with a name before "=". It stores any name, new or not, under its
    // lower-case key, and keeps the config's station name in step.
    if (command == "set" && words.size() == 1 && first.indexOf('=') > 0) {
        const qsizetype equals = first.indexOf('=');
        m_radio.parameters[first.left(equals).toLower()] = first;
        if (first.left(equals).toLower() == "id.stationname") {
            config.stationName = first.mid(equals + 1);
        }
        return kSetOk;
    }
    if (command == "led.test") {
        static const QByteArrayList colours = {"green", "red", "normal"};
        return colours.contains(firstLower) ? kLedOk : kBadArgument;
    }
    // A reset ends the security login and closes the connection after the reply.
    if (command == "stationreset") {
        m_hvpLoggedIn = false;
        close = true;
        return kResetting;
    }
    if (command == "quit" || command == "exit") {
        close = true;
        return kGoodbye;
    }
    if (command == "save") {
        return kSaved;
    }
    if (command == "hvpsec.logout") {
        m_hvpLoggedIn = false;
        return kHvpLogoutOk;
    }
    // A failed attempt also ends an earlier security login, and the password compare is exact.
    if (command == "hvpsec.login") {
        m_hvpLoggedIn = words.size() == 1 && first == m_radio.hvpPassword;
        return m_hvpLoggedIn ? kHvpLoginOk : kHvpLoginFailed;
    }
    // Logout and login come before this check so they work without a login; every other hvpsec
    // command needs one.
    if (command.startsWith("hvpsec.") && !m_hvpLoggedIn) {
        return kHvpNotLoggedIn;
    }
    if (command == "hvpsec.login.set") {
        if (words.size() != 1 || !IsStrongPassword(first)) {
            return kHvpPasswordRules;
        }
        m_radio.hvpPassword = first;
        return kHvpLoginUpdated;
    }
    if (command == "hvpsec.strength.set") {
        // A missing or non-numeric value reads as 0 and is refused.
        const int strength = first.toInt();
        if (words.size() != 1 || (strength != 128 && strength != 192 && strength != 256)) {
            return kHvpStrengthInvalid;
        }
        m_radio.strength = strength;
        return kHvpStrengthUpdated;
    }
    if (command == "hvpsec.key.set") {
        // The key is checked against the strength in force now, so a strength change must come
        // first; a stored key is not checked again when the strength changes later.
        if (words.size() != 1 || !IsKeyForStrength(first, m_radio.strength)) {
            return kHvpKeyInvalid;
        }
        m_radio.masterKey = first;
        return kHvpKeyUpdated;
    }
    if (command == "flr.note" || command == "vpn.reset") {
        return kOk;
    }
    if (command == "_password" && words.size() == 2) {
        // The loader sends the change twice with the same words; the second finds the new password set.
        if (first != m_radio.loginPassword && words[1] != m_radio.loginPassword) {
            return kPasswordWrong;
        }
        // The new password is shared, so the next connection must log in with it.
        m_radio.loginPassword = words[1];
        return kPasswordUpdated;
    }
    // Only the passwords, strength, master key and security login are reset. Parameters,
    // checkpoints and neighbours stay, and the connection stays open.
    if (command == "default" && first == "*") {
        m_radio.loginPassword = kFactoryPassword;
        m_radio.hvpPassword = kFactoryPassword;
        m_radio.strength = 128;
        m_radio.masterKey.clear();
        m_hvpLoggedIn = false;
        return kDefaultsRestored;
    }
    // The "*" may stand anywhere, and the last word names the file, as in "reg.export * cp1". The
    // text, one "name=value" line per parameter, is kept in memory first. It is also written to
    // the files folder when one is set, and a failed open or short write there answers "File not
    // found".
    if (command == "reg.export" && !words.isEmpty() && words.contains("*")) {
        const QByteArray name = words.last();
        if (!IsPlainFileName(name) || name == "*") {
            return kBadFileName;
        }
        QByteArray text;
        for (const QByteArray& entry : std::as_const(m_radio.parameters)) {
            text += entry + "\n";
        }
        m_radio.checkpoints[name] = text;
        if (!config.filesDir.isEmpty()) {
            QFile file(QDir(config.filesDir).filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
                return kFileNotFound;
            }
        }
        return QByteArray(kExported)
            .replace("%1", QByteArray::number(m_radio.parameters.size()))
            .replace("%2", name);
    }
    // When a file of that name in the files folder opens, it replaces the memory copy, read up to
    // 1 MiB. Every line with a name before "=" replaces or adds that parameter and is counted,
    // duplicates included; other lines are ignored.
    if (command == "reg.import" && words.size() == 2 && first == "*") {
        const QByteArray name = words[1];
        if (!IsPlainFileName(name)) {
            return kBadFileName;
        }
        QByteArray text = m_radio.checkpoints.value(name);
        if (!config.filesDir.isEmpty()) {
            QFile file(QDir(config.filesDir).filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::ReadOnly)) {
                text = file.read(1024 * 1024);
            }
        }
        if (text.isEmpty()) {
            return kFileNotFound;
        }
        int count = 0;
        for (const QByteArray& entry : text.split('\n')) {
            const QByteArray trimmed = entry.trimmed();
            if (trimmed.indexOf('=') > 0) {
                m_radio.parameters[trimmed.left(trimmed.indexOf('=')).toLower()] = trimmed;
                ++count;
            }
        }
        // The station name is taken again from the merged parameters so the config matches what
        // was imported.
        const QByteArray station = m_radio.parameters.value("id.stationname");
        config.stationName = station.mid(station.indexOf('=') + 1);
        return QByteArray(kImported).replace("%1", QByteArray::number(count)).replace("%2", name);
    }
    // The package names one file per line, and distrib.md5 gives "checksum name" pairs with blanks
    // collapsed, compared in lower-case hex. A listed file that is not plain or will not open is
    // reported as MISSING; one whose checksum differs or has no entry is reported as Fail. The
    // closing lines name each kind found, checksum errors first.
    if (command == "vpkg" && words.size() == 2 && first == "-e" && IsPlainFileName(words[1])) {
        // Each file the package lists must be in the radio's folder with the checksum its .md5 gives.
        const QDir dir(config.filesDir);
        QFile package(dir.filePath(QString::fromLatin1(words[1])));
        if (config.filesDir.isEmpty() || !package.open(QIODevice::ReadOnly)) {
            return kPackageMissing + words[1] + kEol + kPackageMissingFile;
        }
        QMap<QByteArray, QByteArray> sums;
        QFile md5(dir.filePath(QStringLiteral("distrib.md5")));
        if (md5.open(QIODevice::ReadOnly)) {
            for (const QByteArray& entry : md5.read(1024 * 1024).split('\n')) {
                const QList<QByteArray> parts = entry.simplified().split(' ');
                if (parts.size() == 2) {
                    sums[parts[1]] = parts[0].toLower();
                }
            }
        }
        QByteArray failures;
        bool missing = false, failed = false;
        for (const QByteArray& entry : package.read(1024 * 1024).split('\n')) {
            const QByteArray name = entry.trimmed();
            if (name.isEmpty()) {
                continue;
            }
            QFile file(dir.filePath(QString::fromLatin1(name)));
            if (!IsPlainFileName(name) || !file.open(QIODevice::ReadOnly)) {
                failures += kPackageMissing + name + kEol;
                missing = true;
                continue;
            }
            QCryptographicHash hash(QCryptographicHash::Md5);
            hash.addData(&file);
            if (sums.value(name) != hash.result().toHex()) {
                failures += kPackageFail + name + kEol;
                failed = true;
            }
        }
        if (!missing && !failed) {
            return kPackageValid;
        }
        return failures + (failed ? kPackageChecksumError : "") + (missing ? kPackageMissingFile : "");
    }
    if (command == "radio.upload.firmware.binary") {
        return kRfDeckUpdate;
    }
    return kUnknownCommand;
}

void RadioSession::Send(QByteArray bytes, bool close)
{
    const RadioConfig& config = m_radio.config;
    // A silent radio sends nothing, the greeting included.
    if (config.silent) {
        return;
    }
    // Caps upper-cases the whole text, echoed input included.
    if (config.caps) {
        bytes = bytes.toUpper();
    }
    // m_queued counts bytes handed to Send but not yet written, so a peer that lets more than 4
    // MiB build up is cut off at once.
    if (m_queued + bytes.size() > kMaxQueued) {
        m_socket->abort();
        return;
    }
    m_queued += bytes.size();
    if (!config.chunks) {
        m_out.enqueue({bytes, config.delayMs, close});
    } else {
        // Odd piece sizes, so a reply's markers are split at many places.
        static const int sizes[] = {1, 5, 2, 11, 3, 7};
        // Piece sizes cycle through 1, 5, 2, 11, 3, 7. Only the first piece carries the configured
        // delay, the rest wait 15 ms each, and only the last carries the close. A 10-byte reply
        // leaves as pieces of 1, 5, 2 and 2 bytes.
        qsizetype at = 0;
        for (int i = 0; at < bytes.size(); ++i) {
            const qsizetype size = sizes[i % 6];
            const bool last = at + size >= bytes.size();
            m_out.enqueue({bytes.mid(at, size), i == 0 ? config.delayMs : kChunkGapMs, close && last});
            at += size;
        }
    }
    // While the timer runs, the head piece is waiting out its pause, so new pieces just queue
    // behind it and keep their order.
    if (!m_pump.isActive()) {
        Pump();
    }
}

void RadioSession::Pump()
{
    // A piece with a pause is met twice: first m_waited is set and the timer started, then on the
    // timeout the flag lets it be written. Pieces without a pause go out in the same call.
    while (!m_out.isEmpty()) {
        Piece& piece = m_out.head();
        if (piece.waitMs > 0 && !m_waited) {
            m_waited = true;
            m_pump.start(piece.waitMs);
            return;
        }
        m_waited = false;
        m_socket->write(piece.bytes);
        m_queued -= piece.bytes.size();
        const bool close = piece.close;
        m_out.dequeue();
        if (close) {
            m_out.clear();
            m_socket->disconnectFromHost(); // after what was written has gone
            return;
        }
    }
}
