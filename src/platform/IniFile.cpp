#include "platform/IniFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

#include <map>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace IniFile {
namespace {

// What tells one version of a file on disk from another. Editors and our own writes replace the file
// (new inode); an in-place rewrite changes size or times.
struct FileStamp
{
    bool exists = false;
    bool regular = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QString& path)
{
    FileStamp stamp;
#ifdef Q_OS_LINUX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.regular = S_ISREG(info.st_mode);
    stamp.size = info.st_size;
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.regular = info.isFile();
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

// One line of the file, its line end included. The bytes are either those read from disk or those that a
// write added, so that a write never copies the rest of a large file.
struct Line
{
    qsizetype offset = 0;
    qint32 size = 0;
    bool added = false;
};

struct Section
{
    QString name;                   // folded; the lines before the first section have none
    std::vector<Line> lines;        // the header line first
    QHash<QString, qsizetype> keys; // folded key name to the index of its first line
    bool indexed = false; // keys is built on the first look-up, so that unread sections cost nothing
};

struct PendingWrite
{
    QString section;
    QString key;
    QString value;
};

struct CachedFile
{
    FileStamp stamp;
    bool known = false; // stamp and content describe the file on disk
    bool readable = true;
    QString unreadableReason;
    QByteArray loaded;
    QByteArray added;
    QByteArray lineEnd = "\r\n";
    std::vector<Section> sections;          // sections[0] holds the lines before the first header
    QHash<QString, qsizetype> sectionIndex; // folded name to the first section of that name
    std::vector<PendingWrite> pending;      // applied here, stored when the outermost batch ends
    quint64 lastUse = 0;
};

constexpr std::size_t MaxCachedFiles = 8;
// Bytes that rewritten lines may take before the content is laid out afresh.
constexpr qsizetype MaxAddedBytes = 1024 * 1024;

std::map<QString, std::unique_ptr<CachedFile>> cache;
quint64 useCounter = 0;
int batchDepth = 0;
FailureHandler failureHandler;

struct Failure
{
    QString path;
    QString reason;
};

void Report(const std::vector<Failure>& failures)
{
    for (const Failure& failure : failures) {
        // A copy: the handler may replace itself.
        const FailureHandler handler = failureHandler;
        if (handler)
            handler(failure.path, failure.reason);
    }
}

#ifdef Q_OS_UNIX
QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArrayView Trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool IsBlankLine(QByteArrayView text)
{
    return Trimmed(text).isEmpty();
}

// Names match regardless of ASCII letter case only, as the classic functions do.
QString Folded(QString folded)
{
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

// UTF-8 when the bytes are valid UTF-8, otherwise the file came from a single-byte code page: Latin-1.
QString Decoded(QByteArrayView bytes)
{
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    // A byte order mark that starts a value is a character of it (QString::fromUtf8 would drop it, and the
    // text would then fail the check below and come back as Latin-1).
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(bytes);
    // Invalid sequences decode to replacement characters and so do not encode back to the same bytes.
    if (!utf8.hasError() && text.toUtf8() == bytes)
        return text;
    return QString::fromLatin1(bytes);
}

QByteArrayView BytesOf(const CachedFile& file, const Line& line)
{
    const QByteArray& store = line.added ? file.added : file.loaded;
    return QByteArrayView(store).sliced(line.offset, line.size);
}

bool EndsLine(QByteArrayView bytes)
{
    return !bytes.isEmpty() && bytes.back() == '\n';
}

// The line without its line end ("\n" or "\r\n").
QByteArrayView ContentOf(QByteArrayView bytes)
{
    if (EndsLine(bytes)) {
        bytes.chop(1);
        if (!bytes.isEmpty() && bytes.back() == '\r')
            bytes.chop(1);
    }
    return bytes;
}

// A header is "[" name "]"; a header without "]" still opens a section, so that the keys below a damaged
// header are never taken for keys of the section above it.
bool ParseHeader(QByteArrayView content, QByteArrayView* name)
{
    const QByteArrayView text = Trimmed(content);
    if (text.isEmpty() || text.front() != '[')
        return false;
    const QByteArrayView inner = text.sliced(1);
    const qsizetype close = inner.indexOf(']');
    *name = Trimmed(close < 0 ? inner : inner.first(close));
    return true;
}

struct KeyLine
{
    QByteArrayView key;
    QByteArrayView value;     // quotes removed
    qsizetype valueStart = 0; // where the stored value text begins in the line
};

bool ParseKeyLine(QByteArrayView content, KeyLine* keyLine)
{
    const QByteArrayView text = Trimmed(content);
    if (text.isEmpty() || text.front() == ';' || text.front() == '#' || text.front() == '[')
        return false;
    const qsizetype equals = content.indexOf('=');
    if (equals < 0)
        return false;
    keyLine->key = Trimmed(content.first(equals));
    if (keyLine->key.isEmpty())
        return false;
    qsizetype start = equals + 1;
    while (start < content.size() && IsBlank(content[start]))
        ++start;
    QByteArrayView value = Trimmed(content.sliced(equals + 1));
    if (value.isEmpty())
        start = equals + 1;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    keyLine->value = value;
    keyLine->valueStart = start;
    return true;
}

void Parse(CachedFile& file, const QByteArray& bytes)
{
    file.loaded = bytes;
    file.added.clear();
    file.sections.clear();
    file.sectionIndex.clear();
    file.sections.emplace_back();

    const qsizetype firstBreak = bytes.indexOf('\n');
    // New lines follow the file's first line end; a file without one gets the classic CR LF.
    const bool crLf = firstBreak < 0 || (firstBreak > 0 && bytes[firstBreak - 1] == '\r');
    file.lineEnd = crLf ? "\r\n" : "\n";

    const QByteArrayView all(bytes);
    qsizetype pos = 0;
    while (pos < all.size()) {
        const qsizetype lineBreak = bytes.indexOf('\n', pos);
        const qsizetype end = lineBreak < 0 ? all.size() : lineBreak + 1;
        QByteArrayView content = ContentOf(all.sliced(pos, end - pos));
        if (pos == 0 && content.startsWith("\xEF\xBB\xBF"))
            content = content.sliced(3); // a UTF-8 byte order mark does not hide the first header
        QByteArrayView name;
        if (ParseHeader(content, &name)) {
            Section section;
            section.name = Folded(Decoded(name));
            if (!file.sectionIndex.contains(section.name)) // the first section of a name wins
                file.sectionIndex.insert(section.name, qsizetype(file.sections.size()));
            file.sections.push_back(std::move(section));
        }
        file.sections.back().lines.push_back(Line{pos, qint32(end - pos), false});
        pos = end;
    }
}

void BuildKeyIndex(const CachedFile& file, Section& section)
{
    if (section.indexed)
        return;
    section.indexed = true;
    section.keys.reserve(qsizetype(section.lines.size()));
    // From the end, so that the first line of a key is the one left in the index.
    for (qsizetype i = qsizetype(section.lines.size()) - 1; i >= 1; --i) {
        KeyLine keyLine;
        if (ParseKeyLine(ContentOf(BytesOf(file, section.lines[i])), &keyLine))
            section.keys.insert(Folded(Decoded(keyLine.key)), i);
    }
}

Section* FindSection(CachedFile& file, const QString& foldedName)
{
    const auto found = file.sectionIndex.constFind(foldedName);
    return found == file.sectionIndex.cend() ? nullptr : &file.sections[found.value()];
}

qsizetype FindKey(const CachedFile& file, Section& section, const QString& foldedKey)
{
    BuildKeyIndex(file, section);
    return section.keys.value(foldedKey, -1);
}

Line AddLine(CachedFile& file, const QByteArray& bytes)
{
    const Line line{file.added.size(), qint32(bytes.size()), true};
    file.added.append(bytes);
    return line;
}

// The bytes of a value as a line holds them: line breaks become spaces, and a value that reading would
// change (blanks at its ends, or a pair of quotes around it) goes in double quotes, which reading removes.
QByteArray EncodedValue(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    const bool blankEnds = !bytes.isEmpty() && (IsBlank(bytes.front()) || IsBlank(bytes.back()));
    const bool quoted =
        bytes.size() >= 2 && (bytes.front() == '"' || bytes.front() == '\'') && bytes.back() == bytes.front();
    if (blankEnds || quoted)
        return '"' + bytes + '"';
    return bytes;
}

void EnsureLastLineEnds(CachedFile& file)
{
    for (auto section = file.sections.rbegin(); section != file.sections.rend(); ++section) {
        if (section->lines.empty())
            continue;
        Line& last = section->lines.back();
        const QByteArrayView bytes = BytesOf(file, last);
        if (!EndsLine(bytes))
            last = AddLine(file, bytes.toByteArray() + file.lineEnd);
        return;
    }
}

void Apply(CachedFile& file, const PendingWrite& write)
{
    const QString sectionName = Folded(write.section);
    const QString keyName = Folded(write.key);
    const QByteArray keyValue = write.key.toUtf8() + '=' + EncodedValue(write.value);

    Section* section = FindSection(file, sectionName);
    if (!section) {
        EnsureLastLineEnds(file);
        Section added;
        added.name = sectionName;
        added.indexed = true;
        added.lines.push_back(AddLine(file, '[' + write.section.toUtf8() + ']' + file.lineEnd));
        added.lines.push_back(AddLine(file, keyValue + file.lineEnd));
        added.keys.insert(keyName, 1);
        file.sectionIndex.insert(sectionName, qsizetype(file.sections.size()));
        file.sections.push_back(std::move(added));
        return;
    }

    const qsizetype keyIndex = FindKey(file, *section, keyName);
    if (keyIndex >= 0) {
        // Only the value changes: the key's spelling, the blanks around "=" and the line end stay.
        Line& line = section->lines[keyIndex];
        const QByteArrayView bytes = BytesOf(file, line);
        const QByteArrayView content = ContentOf(bytes);
        KeyLine keyLine;
        ParseKeyLine(content, &keyLine);
        const QByteArray replaced = content.first(keyLine.valueStart).toByteArray() +
                                    EncodedValue(write.value) + bytes.sliced(content.size()).toByteArray();
        line = AddLine(file, replaced);
        return;
    }

    // A new key goes after the section's last non-blank line, so the blank lines that part sections stay
    // below it. Only blank lines follow that point, and they are never keys, so no index moves.
    qsizetype last = qsizetype(section->lines.size()) - 1;
    while (last > 0 && IsBlankLine(ContentOf(BytesOf(file, section->lines[last]))))
        --last;
    Line& before = section->lines[last];
    const QByteArrayView beforeBytes = BytesOf(file, before);
    if (!EndsLine(beforeBytes))
        before = AddLine(file, beforeBytes.toByteArray() + file.lineEnd);
    section->lines.insert(section->lines.begin() + last + 1, AddLine(file, keyValue + file.lineEnd));
    section->keys.insert(keyName, last + 1);
}

QByteArray Serialized(const CachedFile& file)
{
    qsizetype total = 0;
    for (const Section& section : file.sections) {
        for (const Line& line : section.lines)
            total += line.size;
    }
    QByteArray bytes;
    bytes.reserve(total);
    for (const Section& section : file.sections) {
        for (const Line& line : section.lines)
            bytes.append(BytesOf(file, line));
    }
    return bytes;
}

void Load(CachedFile& file, const QString& path, const FileStamp& stamp)
{
    file.stamp = stamp;
    file.known = true;
    file.readable = true;
    file.unreadableReason.clear();
    QByteArray bytes;
    if (stamp.exists) {
        QFile source(path);
        if (!stamp.regular) {
            file.unreadableReason = QStringLiteral("It is not a regular file.");
        } else if (stamp.size > MaxFileBytes) {
            file.unreadableReason =
                QStringLiteral("It is larger than %1 MB.").arg(MaxFileBytes / (1024 * 1024));
        } else if (!source.open(QIODevice::ReadOnly)) {
            file.unreadableReason = QStringLiteral("It cannot be read (%1).").arg(source.errorString());
        } else {
            bytes = source.readAll();
            if (source.error() != QFileDevice::NoError)
                file.unreadableReason = QStringLiteral("It cannot be read (%1).").arg(source.errorString());
            else if (bytes.size() > MaxFileBytes)
                file.unreadableReason =
                    QStringLiteral("It is larger than %1 MB.").arg(MaxFileBytes / (1024 * 1024));
        }
        file.readable = file.unreadableReason.isEmpty();
    }
    if (!file.readable) {
        // Nothing of it can be kept, so nothing may replace it.
        Parse(file, QByteArray());
        file.pending.clear();
        return;
    }
    Parse(file, bytes);
    for (const PendingWrite& write : file.pending)
        Apply(file, write);
}

// The cached copy of path, brought up to date with the disk. Writes of an open batch that are not stored
// yet are applied again on top of a file that changed meanwhile.
CachedFile& Fetch(const QString& path)
{
    std::unique_ptr<CachedFile>& slot = cache[path];
    if (!slot) {
        if (cache.size() > MaxCachedFiles) {
            auto oldest = cache.end();
            for (auto it = cache.begin(); it != cache.end(); ++it) {
                if (it->second && it->second->pending.empty() &&
                    (oldest == cache.end() || it->second->lastUse < oldest->second->lastUse))
                    oldest = it;
            }
            if (oldest != cache.end())
                cache.erase(oldest);
        }
        slot = std::make_unique<CachedFile>();
    }
    CachedFile& file = *slot;
    file.lastUse = ++useCounter;
    const FileStamp stamp = StampOf(path);
    if (!file.known || !(stamp == file.stamp))
        Load(file, path, stamp);
    return file;
}

QString CacheKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Why an existing file may not be written, or nothing when it may. A file that its permissions make
// read-only is left alone, even by a user (root) whom the permissions would not stop.
QString ReadOnlyReason(const QString& path, const FileStamp& stamp)
{
    if (!stamp.exists)
        return QString();
    const QFileInfo info(path);
    const QFileDevice::Permissions anyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!(info.permissions() & anyWrite))
        return QStringLiteral("The file is read-only.");
#ifdef Q_OS_UNIX
    // The user the program runs as, which is what the file system checks when the file is replaced.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
        return ErrnoText(errno); // such as a file that another user owns
    return QString();
#else
    return info.isWritable() ? QString() : QStringLiteral("The file is read-only.");
#endif
}

// Why a write to path is refused before anything is written, or nothing when it may go ahead.
QString RefusalReason(const CachedFile& file, const QString& path, const FileStamp& stamp)
{
    if (!file.readable)
        return file.unreadableReason + QStringLiteral(" It is kept as it is.");
    return ReadOnlyReason(path, stamp);
}

#ifdef Q_OS_UNIX
// The new file is this process's own; it takes the owner and mode of the file it replaces, so that a run as
// root does not take a user's settings file away from the user. Only root may give a file away: another
// user who may replace a file of someone else's keeps at least its group where that user belongs to it.
bool KeepOwnerAndMode(int fd, const struct stat& old, QString* reason)
{
    struct stat now;
    if (::fstat(fd, &now) != 0) {
        *reason = ErrnoText(errno);
        return false;
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (::geteuid() == 0) {
            *reason = QStringLiteral("The file's owner cannot be kept: %1").arg(ErrnoText(errno));
            return false;
        }
        [[maybe_unused]] const int ignored = ::fchown(fd, uid_t(-1), old.st_gid);
    }
    // After the owner: a change of owner clears the set-id bits.
    if ((now.st_mode & 07777) != (old.st_mode & 07777) || now.st_uid != old.st_uid ||
        now.st_gid != old.st_gid) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            *reason = QStringLiteral("The file's permissions cannot be kept: %1").arg(ErrnoText(errno));
            return false;
        }
    }
    return true;
}
#endif

bool Store(CachedFile& file, const QString& path, QString* reason)
{
    *reason = RefusalReason(file, path, StampOf(path));
    if (!reason->isEmpty())
        return false;
    const QByteArray bytes = Serialized(file);
#ifdef Q_OS_UNIX
    struct stat old;
    const bool replacing = ::stat(QFile::encodeName(path).constData(), &old) == 0;
#endif
    QSaveFile target(path); // writes a temporary file beside it and renames it over the old one
    if (!target.open(QIODevice::WriteOnly)) {
        *reason = target.errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    if (replacing && !KeepOwnerAndMode(target.handle(), old, reason)) {
        target.cancelWriting();
        return false;
    }
#endif
    if (target.write(bytes) != bytes.size()) {
        *reason = target.errorString();
        target.cancelWriting();
        return false;
    }
    if (!target.commit()) {
        *reason = target.errorString();
        return false;
    }
    if (file.added.size() > MaxAddedBytes)
        Parse(file, bytes);
    file.stamp = StampOf(path);
    return true;
}

QString UsableName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'\n') || trimmed.contains(u'\r') || trimmed.contains(QChar(0)))
        return QString();
    return trimmed;
}

QString UsableSection(const QString& section)
{
    const QString name = UsableName(section);
    return name.contains(u']') ? QString() : name;
}

QString UsableKey(const QString& key)
{
    const QString name = UsableName(key);
    if (name.contains(u'=') || name.startsWith(u';') || name.startsWith(u'#') || name.startsWith(u'['))
        return QString();
    return name;
}

} // namespace

std::optional<QString> Read(const QString& path, const QString& section, const QString& key)
{
    const QString sectionName = UsableSection(section);
    const QString keyName = UsableKey(key);
    if (path.isEmpty() || sectionName.isEmpty() || keyName.isEmpty())
        return std::nullopt;
    CachedFile& file = Fetch(CacheKey(path));
    if (!file.readable)
        return std::nullopt;
    Section* found = FindSection(file, Folded(sectionName));
    if (!found)
        return std::nullopt;
    const qsizetype index = FindKey(file, *found, Folded(keyName));
    if (index < 0)
        return std::nullopt;
    KeyLine keyLine;
    ParseKeyLine(ContentOf(BytesOf(file, found->lines[index])), &keyLine);
    return Decoded(keyLine.value);
}

bool Write(const QString& path, const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = UsableSection(section);
    const QString keyName = UsableKey(key);
    if (path.isEmpty() || sectionName.isEmpty() || keyName.isEmpty())
        return false;
    const QString cacheKey = CacheKey(path);
    CachedFile& file = Fetch(cacheKey);
    const QString refusal = RefusalReason(file, cacheKey, file.stamp);
    if (!refusal.isEmpty()) {
        Report({{cacheKey, refusal}});
        return false;
    }
    const PendingWrite write{sectionName, keyName, value};
    Apply(file, write);
    if (batchDepth > 0) {
        file.pending.push_back(write);
        return true;
    }
    QString reason;
    if (!Store(file, cacheKey, &reason)) {
        cache.erase(cacheKey); // the cached copy holds a change the disk does not
        Report({{cacheKey, reason}});
        return false;
    }
    return true;
}

void SetFailureHandler(FailureHandler handler)
{
    failureHandler = std::move(handler);
}

WriteBatch::WriteBatch()
{
    ++batchDepth;
}

WriteBatch::~WriteBatch()
{
    if (--batchDepth > 0)
        return;
    std::vector<Failure> failures;
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second->pending.empty()) {
            ++it;
            continue;
        }
        // Fetch applies the batch again if the file changed on disk since it was written to.
        CachedFile& file = Fetch(it->first);
        QString reason;
        const bool stored = Store(file, it->first, &reason);
        file.pending.clear();
        if (stored) {
            ++it;
        } else {
            failures.push_back({it->first, reason});
            it = cache.erase(it);
        }
    }
    // Once the cache is consistent again: telling the user may run events that read or write settings.
    Report(failures);
}

} // namespace IniFile
