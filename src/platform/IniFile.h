#pragma once

#include <QString>
#include <functional>
#include <optional>

// Our reader and writer of sectioned settings files in the classic form:
//
//   [Section Name]
//   Key=Value
//
// Section and key names match without regard to letter case (ASCII); the first matching section and key
// win. A write changes only the line of its key (or adds the key, or the section, at its end) and keeps
// every other byte of the file: other sections, comments, unknown keys, blank lines, CR LF or LF line
// ends. Writes are atomic (a temporary file replaces the old one), so a crash never leaves half a file. A
// file that exists but cannot be read, or is larger than MaxFileBytes, is never replaced. The file that
// replaces another keeps its owner and mode, so a run as root leaves a user's file the user's. Files are
// cached and re-read when they change on disk, so repeated reads of a large file stay cheap.
namespace IniFile {

inline constexpr qint64 MaxFileBytes = 256ll * 1024 * 1024;

// The stored value, or nothing when the file, the section or the key is absent or the file cannot be read.
std::optional<QString> Read(const QString& path, const QString& section, const QString& key);

// Stores value under section and key, creating the file and the section when missing. Line breaks in a
// value are written as spaces, so a value can never add lines of its own. Returns false when the names
// are unusable (empty, or holding a line break, "]" in a section or "=" in a key) or the file cannot be
// written.
bool Write(const QString& path, const QString& section, const QString& key, const QString& value);

// Called with the file and the reason whenever settings do not reach the disk: a write outside a batch, or
// a file a batch could not store, fails for a reason of the file's (not for an unusable name). Called after
// the failed write is finished with, so the handler may show a box and let events run. Empty: nobody is told.
using FailureHandler = std::function<void(const QString& path, const QString& reason)>;
void SetFailureHandler(FailureHandler handler);

// While a batch is open, writes to any file go to the cached copy and are stored once, when the outermost
// batch ends (closing writes a few hundred keys; without a batch each would rewrite the whole file).
class WriteBatch
{
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
};

} // namespace IniFile
