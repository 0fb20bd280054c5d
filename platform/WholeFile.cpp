#include "WholeFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd; }
    // Closes now, for a caller that must know whether the close kept what was written.
    bool Close() {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }

private:
    int fd;
};

// Something other than a regular file is at `path` (following links); nothing there is not.
bool HoldsOtherThanAFile(const QByteArray &path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool WriteAllAt(int fd, const char *bytes, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// The folder part of a name, from its own bytes: a folder Qt would make absolute is read back from
// the current folder's decoded name, which loses a name that is not UTF-8.
QByteArray FolderOf(const QByteArray &name) {
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
}

// Follows links to the name of the file itself, as a rename over the link would otherwise put a
// plain file where the link was. A link to nothing yet gives the name it points to.
QByteArray FollowLinks(QByteArray name) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[4096];
        const ssize_t size = ::readlink(name.constData(), target, sizeof target);
        if (size <= 0 || static_cast<std::size_t>(size) == sizeof target)
            break;
        const QByteArray to(target, size);
        name = to.startsWith('/') ? to : FolderOf(name) + '/' + to;
    }
    return name;
}

// A file of its own under a passing name beside `name`, removed again unless it was given its name.
class TemporaryFile {
public:
    // Makes the file and writes `data` to it; Written() tells whether all of it went in.
    // A file that replaces another takes its `mode`; a new one gets what the umask leaves.
    TemporaryFile(const QByteArray &name, const QByteArray &data, std::optional<mode_t> mode, bool sync) {
        const QByteArray base = name.mid(name.lastIndexOf('/') + 1).left(200);
        for (int tries = 0; tries < 100 && path.isEmpty(); ++tries) {
            const QByteArray candidate = FolderOf(name) + "/." + base + '.' +
                                         QByteArray::number(QRandomGenerator::global()->generate(), 36);
            const int fd =
                ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return;
            path = candidate;
            Descriptor file(fd);
            written = (!mode || ::fchmod(fd, *mode) == 0) &&
                      WriteAllAt(fd, data.constData(), static_cast<std::size_t>(data.size()), 0) &&
                      (!sync || ::fdatasync(fd) == 0 || errno == EINVAL) && file.Close();
        }
    }
    ~TemporaryFile() {
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool Made() const { return !path.isEmpty(); }
    bool Written() const { return written; }
    const char *Path() const { return path.constData(); }
    // The file now has its own name (or is gone): nothing to remove.
    void Named() { path.clear(); }

private:
    QByteArray path;
    bool written = false;
};

// Renames `from` to `to` unless `to` is taken. EEXIST in errno when it is.
bool RenameWithoutReplacing(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot refuse a taken name on its own.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat info {};
    if (::lstat(to, &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::rename(from, to) == 0;
}

// Gives the whole file at `temporary` the name `name` unless that is taken. A link keeps the name
// taken from the first moment; where the file system has no links (vfat), the rename refuses it.
CreateOutcome GiveName(TemporaryFile &temporary, const QByteArray &name) {
    if (::link(temporary.Path(), name.constData()) == 0)
        return CreateOutcome::Created;
    if (errno == EEXIST)
        return CreateOutcome::Exists;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return CreateOutcome::Failed;
    if (RenameWithoutReplacing(temporary.Path(), name.constData())) {
        temporary.Named();
        return CreateOutcome::Created;
    }
    return errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
}

// Reads up to `limit` bytes; false on a read error. More than `limit` there leaves `data` at
// limit + 1 bytes, so the caller can tell.
bool ReadUpTo(int fd, std::string &data, std::size_t limit) {
    char buffer[65536];
    while (data.size() <= limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - data.size());
        const ssize_t count = ::read(fd, buffer, wanted);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

bool FlushWhole(QSaveFile &file) {
    if (file.isOpen() && file.error() == QFileDevice::NoError && file.flush())
        return true;
    file.cancelWriting();
    return false;
}

bool SaveWhole(const QString &path, const QByteArray &data, bool directWriteFallback) {
    const QByteArray name = QFile::encodeName(path);
    // Renaming over a device node or a link to one would put a plain file in its place.
    if (name.isEmpty() || HoldsOtherThanAFile(name))
        return false;
    const QByteArray target = FollowLinks(name);
    struct stat replaced {};
    const bool exists = ::stat(target.constData(), &replaced) == 0;
    TemporaryFile file(target, data, exists ? std::optional<mode_t>(replaced.st_mode & 0777) : std::nullopt,
                       true);
    if (!file.Made())
        return directWriteFallback && exists && ReplaceInPlace(path, data);
    if (!file.Written() || ::rename(file.Path(), target.constData()) != 0)
        return false;
    file.Named();
    return true;
}

bool ReplaceInPlace(const QString &path, const QByteArray &data) {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || HoldsOtherThanAFile(name))
        return false;
    Descriptor fd(::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    // Two programs writing here take turns: each reads, writes and cuts while the other waits.
    int locked = 0;
    while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat info {};
    if (locked != 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::string old;
    const auto oldSize = static_cast<std::size_t>(info.st_size);
    if (!ReadUpTo(fd.get(), old, oldSize) || old.size() != oldSize)
        return false;
    // A longer text gets its room first, so no write below finds the disk full; the size stays,
    // so the file never shows bytes that are neither old nor new.
    const auto newSize = static_cast<std::size_t>(data.size());
    if (newSize > oldSize &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // A shorter text goes in padded with blank lines to the old length, in one write before the
    // cut: stopped in between, the file holds the new settings and blank lines, never old lines.
    QByteArray text = data;
    if (newSize < oldSize)
        text.append(static_cast<qsizetype>(oldSize - newSize), '\n');
    if (!WriteAllAt(fd.get(), text.constData(), static_cast<std::size_t>(text.size()), 0) ||
        ::ftruncate(fd.get(), static_cast<off_t>(newSize)) != 0) {
        WriteAllAt(fd.get(), old.data(), old.size(), 0);
        ::ftruncate(fd.get(), info.st_size);
        return false;
    }
    return fd.Close();
}

bool AppendWhole(const QString &path, std::string_view bytes, bool overwrite, const QString &protectedFile) {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || HoldsOtherThanAFile(name))
        return false;
    Descriptor fd(
        ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    struct stat guarded {};
    if (!protectedFile.isEmpty() && ::stat(QFile::encodeName(protectedFile).constData(), &guarded) == 0 &&
        guarded.st_dev == info.st_dev && guarded.st_ino == info.st_ino)
        return false;
    if (overwrite && ::ftruncate(fd.get(), 0) != 0)
        return false;
    const off_t before = overwrite ? 0 : info.st_size;
    std::size_t done = 0;
    bool written = true;
    while (written && done < bytes.size()) {
        const ssize_t count = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += written ? static_cast<std::size_t>(count) : 0;
    }
    // Part of a record would be glued to the next one written once there is room again.
    if (!written && done > 0)
        ::ftruncate(fd.get(), before);
    return fd.Close() && written;
}

bool MoveWhole(const QString &from, const QString &to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A link that reaches a regular file is moved itself, as a file would be.
    struct stat info {};
    return !source.isEmpty() && !target.isEmpty() && ::stat(source.constData(), &info) == 0 &&
           S_ISREG(info.st_mode) && RenameWithoutReplacing(source.constData(), target.constData());
}

CreateOutcome CreateWhole(const QString &path, const QByteArray &data) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (name.isEmpty())
        return CreateOutcome::Failed;
    if (::lstat(name.constData(), &info) == 0)
        return CreateOutcome::Exists;
    const auto size = static_cast<std::size_t>(data.size());
    Descriptor unnamed(::open(FolderOf(name).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (unnamed.get() >= 0) {
        if (!WriteAllAt(unnamed.get(), data.constData(), size, 0))
            return CreateOutcome::Failed;
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return CreateOutcome::Created;
        if (errno == EEXIST)
            return CreateOutcome::Exists;
        if (errno != ENOENT) // no /proc to reach the unnamed file through
            return CreateOutcome::Failed;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return CreateOutcome::Failed;
    }
    TemporaryFile file(name, data, std::nullopt, false);
    return file.Written() ? GiveName(file, name) : CreateOutcome::Failed;
}

bool IsSameFile(const QString &first, const QString &second) {
    struct stat one {};
    struct stat other {};
    return !first.isEmpty() && !second.isEmpty() && ::stat(QFile::encodeName(first).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

namespace {

// Both reads of a file a person named: the checks, then at most `readLimit` bytes of it.
ReadOutcome ReadRegularFile(const std::string &path, std::string &data, std::size_t maxBytes,
                            std::size_t readLimit) {
    data.clear();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return ReadOutcome::OpenFailed;
    if (!S_ISREG(info.st_mode))
        return ReadOutcome::NotRegular;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return ReadOutcome::OpenFailed;
    // Checked again on what was opened: the name may have been pointed elsewhere in between.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return ReadOutcome::NotRegular;
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return ReadOutcome::TooLarge;
    if (!ReadUpTo(fd.get(), data, readLimit)) {
        data.clear();
        return ReadOutcome::ReadFailed;
    }
    if (data.size() > readLimit) {
        data.resize(readLimit);
        // Grown past the bound while it was read (or a file that tells no size).
        if (readLimit == maxBytes) {
            data.clear();
            return ReadOutcome::TooLarge;
        }
    }
    return ReadOutcome::Read;
}

} // namespace

ReadOutcome ReadWholeFile(const std::string &path, std::string &data, std::size_t maxBytes) {
    return ReadRegularFile(path, data, maxBytes, maxBytes);
}

ReadOutcome ReadFileStart(const std::string &path, std::string &data, std::size_t maxBytes,
                          std::size_t startBytes) {
    return ReadRegularFile(path, data, maxBytes, std::min(startBytes, maxBytes));
}

} // namespace platform
