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
#include <utility>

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

// How long an in-place write waits for another program's write to the same file.
constexpr int kInPlaceLockWaitMs = 5000;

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

// A file written whole before it takes its name `target`. It has no name at all where the file
// system allows (so a program killed meanwhile leaves nothing behind), else a passing name beside
// the target; either is gone again unless it was given its name.
class PendingFile {
public:
    // Makes the file and writes `data` to it. A file that replaces another takes its `mode`; a new
    // one gets what the umask leaves.
    PendingFile(const QByteArray &target, const QByteArray &data, std::optional<mode_t> mode, bool sync)
        : target(target) {
        fd = ::open(FolderOf(target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            fd = OpenPassingName();
        if (fd < 0)
            return;
        written = (!mode || ::fchmod(fd, *mode) == 0) &&
                  WriteAllAt(fd, data.constData(), static_cast<std::size_t>(data.size()), 0) &&
                  (!sync || ::fdatasync(fd) == 0 || errno == EINVAL);
    }
    ~PendingFile() {
        if (fd >= 0)
            ::close(fd);
        if (!passing.isEmpty())
            ::unlink(passing.constData());
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // Whether a file could be made at all (the folder takes new files).
    bool Made() const { return fd >= 0; }
    bool Written() const { return written; }

    // Takes the target name unless something has it. A link keeps the name taken from the first
    // moment; where the file system has no links (vfat), the rename refuses it.
    CreateOutcome TakeFreeName() {
        if (!Closed())
            return CreateOutcome::Failed;
        if (passing.isEmpty()) {
            if (::linkat(AT_FDCWD, Self().c_str(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
                return CreateOutcome::Created;
            return errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
        }
        if (::link(passing.constData(), target.constData()) == 0)
            return CreateOutcome::Created;
        if (errno == EEXIST)
            return CreateOutcome::Exists;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
            return CreateOutcome::Failed;
        if (RenameWithoutReplacing(passing.constData(), target.constData())) {
            passing.clear();
            return CreateOutcome::Created;
        }
        return errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
    }

    // Puts the file in the target's place in one step.
    bool Replace() {
        if (!Closed())
            return false;
        if (passing.isEmpty()) {
            // A rename needs a name: taken only now, so it is there for a moment at most.
            const int keep = fd;
            fd = OpenPassingName(keep);
            if (fd < 0)
                return false;
        }
        if (::rename(passing.constData(), target.constData()) != 0)
            return false;
        passing.clear();
        return true;
    }

private:
    std::string Self() const { return "/proc/self/fd/" + std::to_string(fd); }

    // Everything went in: a named file is closed first, as only its close can tell; an unnamed one
    // stays open until it has a name.
    bool Closed() {
        if (written && !passing.isEmpty() && fd >= 0)
            written = ::close(std::exchange(fd, -1)) == 0;
        return written;
    }

    // Makes a free passing name beside the target: a new file, or with `unnamed` that file
    // linked there. Returns its descriptor.
    int OpenPassingName(int unnamed = -1) {
        const QByteArray base = target.mid(target.lastIndexOf('/') + 1).left(200);
        for (int tries = 0; tries < 100; ++tries) {
            const QByteArray candidate = FolderOf(target) + "/." + base + '.' +
                                         QByteArray::number(QRandomGenerator::global()->generate(), 36);
            int opened = -1;
            if (unnamed < 0)
                opened = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            else if (::linkat(AT_FDCWD, Self().c_str(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                opened = unnamed;
            if (opened >= 0) {
                passing = candidate;
                return opened;
            }
            if (errno != EEXIST)
                break;
        }
        if (unnamed >= 0)
            ::close(unnamed);
        return -1;
    }

    QByteArray target;
    QByteArray passing;
    int fd = -1;
    bool written = false;
};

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
    // A file its user may not write (made read-only) is not replaced behind their back.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return false;
    PendingFile file(target, data, exists ? std::optional<mode_t>(replaced.st_mode & 0777) : std::nullopt, true);
    if (!file.Made())
        return directWriteFallback && exists && ReplaceInPlace(path, data);
    return file.Replace();
}

bool ReplaceInPlace(const QString &path, const QByteArray &data) {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || HoldsOtherThanAFile(name))
        return false;
    Descriptor fd(::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    // Two programs writing here take turns: each reads, writes and cuts while the other waits,
    // but not for good behind one that is stopped or hung with the lock.
    bool locked = false;
    for (int waited = 0; !locked && waited <= kInPlaceLockWaitMs; waited += 10) {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (!locked)
            ::usleep(10000);
    }
    struct stat info {};
    if (!locked || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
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
    PendingFile file(name, data, std::nullopt, false);
    return file.TakeFreeName();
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
