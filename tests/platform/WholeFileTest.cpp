/*
 * Tests the whole-file helpers on real folders: reads that refuse anything but a regular file and
 * stop at a size bound, and saves, appends, in-place rewrites, moves and creates that land whole
 * or leave the old state. Faults come from the test support helpers: a small mounted file system
 * that can be filled, and child processes in which chosen system calls fail with an error or kill
 * the child with SIGSYS. After each fault the test reads back what is on disk. Tests that need the
 * small file system skip when it cannot be mounted.
 */
#include "WholeFile.h"

#include "FileFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace platform;

namespace {
// Where the system has no link call of its own, the C library makes links with linkat.
#ifdef SYS_link
constexpr long kLink = SYS_link;
#else
// Both kLink and SYS_linkat are put in the fault lists below, so that making a hard link fails
// whichever call the C library uses.
constexpr long kLink = SYS_linkat;
#endif
} // namespace

// A save that cannot be stored in full must fail and leave the first text, and once space comes
// back a save works again.
TEST(WholeFile, AFileIsReplacedOnlyByOneWrittenWhole) {
    testsupport::FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString path = QString::fromStdString(disk.Path() + "/settings.conf");
    ASSERT_TRUE(SaveWhole(path, "Port=3\n"));
    disk.Fill();
    // Under Qt's own buffer, so only the flush inside the commit could find the disk full.
    EXPECT_FALSE(SaveWhole(path, QByteArray(6000, 'x')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Port=3\n");
    disk.Release();
    // Succeeding here shows that the failed save did not leave the file unable to be saved.
    EXPECT_TRUE(SaveWhole(path, "Port=4\n"));
}

// A missing file gives OpenFailed. A file that opens but cannot be read gives ReadFailed. A caller
// therefore never takes a read error for a short or empty file.
TEST(WholeFile, AReadErrorIsNeverTheEndOfTheFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("script.txt").toStdString();
    std::string data;
    EXPECT_EQ(ReadWholeFile(path, data, 100), ReadOutcome::OpenFailed);
    // The path did not exist at the call above; after MakeUnreadable the outcome moves from
    // OpenFailed to ReadFailed.
    testsupport::MakeUnreadable(path);
    EXPECT_EQ(ReadWholeFile(path, data, 100), ReadOutcome::ReadFailed);

    // The unreadable entry is removed first, so the plain file is made fresh under the same name.
    QFile::remove(QString::fromStdString(path));
    QFile plain(QString::fromStdString(path));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("one\ntwo");
    plain.close();
    // The bound of 100 is well over the 7 bytes, and the text comes back byte for byte, with no
    // final newline added.
    EXPECT_EQ(ReadWholeFile(path, data, 100), ReadOutcome::Read);
    EXPECT_EQ(data, "one\ntwo");
}

namespace {

// Reads with a bound of 1 << 20 bytes and ignores the outcome, so the tests judge only the text
// that comes back.
std::string Contents(const std::string &path) {
    std::string data;
    ReadWholeFile(path, data, 1 << 20);
    return data;
}

// The old text, or the new one with at most the blank lines a shorter text is padded with.
bool OldOrNew(const std::string &file, const std::string &old, const std::string &now) {
    // Example: the old text is "abc\n", the new text is "ab\n", and the file holds "ab\n\n". The
    // file starts with the new text, and from index 3 on there is nothing but '\n', so
    // find_first_not_of gives npos and the check passes. A file equal to the new text passes the
    // same way.
    return file == old ||
           (file.starts_with(now) && file.find_first_not_of('\n', now.size()) == std::string::npos);
}

bool IsCharacterDevice(const std::string &path) {
    struct stat info {};
    // lstat does not follow a symlink, so this checks the node itself and not whatever a link
    // points at.
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace

// Each refusal also empties data, which starts as "stale" so that a cleared result can be seen.
TEST(WholeFile, OnlyARegularFileWithinItsBoundIsRead) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::string data = "stale";
    testsupport::MakeFifo(folder + "/pipe");
    // Both the FIFO and the folder are refused by type with NotRegular, and data is emptied.
    EXPECT_EQ(ReadWholeFile(folder + "/pipe", data, 100), ReadOutcome::NotRegular);
    EXPECT_EQ(ReadWholeFile(folder, data, 100), ReadOutcome::NotRegular);
    EXPECT_TRUE(data.empty());
    // The device case runs only when the node could be made.
    if (testsupport::MakeEndlessDevice(folder + "/zero")) {
        // The device is refused by its type, before any reading could start.
        EXPECT_EQ(ReadWholeFile(folder + "/zero", data, 100), ReadOutcome::NotRegular);
    }

    ASSERT_TRUE(SaveWhole(dir.filePath("image.hex"), QByteArray(100, 'x')));
    // Reading follows a symlink to a regular file.
    std::filesystem::create_symlink(folder + "/image.hex", folder + "/link.hex");
    EXPECT_EQ(ReadWholeFile(folder + "/link.hex", data, 100), ReadOutcome::Read);
    EXPECT_EQ(data, std::string(100, 'x'));
    // Bound 99 against a 100-byte file gives TooLarge and empty data. With bound 100 the read
    // above succeeds, so a file exactly at its bound is read.
    EXPECT_EQ(ReadWholeFile(folder + "/image.hex", data, 99), ReadOutcome::TooLarge);
    EXPECT_TRUE(data.empty());
    // A header needs the file's start only; the file is still held to its bound.
    EXPECT_EQ(ReadFileStart(folder + "/image.hex", data, 100, 10), ReadOutcome::Read);
    EXPECT_EQ(data, std::string(10, 'x'));
    EXPECT_EQ(ReadFileStart(folder + "/image.hex", data, 99, 10), ReadOutcome::TooLarge);
}

// A save whose child is killed at its first pwrite64 must leave the old text and exactly one entry
// in the folder.
TEST(WholeFile, AReplacedFileLeavesNothingBehindAndOneItsUserMayNotWriteIsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.txt");
    ASSERT_TRUE(SaveWhole(path, "old\n"));
    EXPECT_EQ(testsupport::RunInChild([&] { return int(SaveWhole(path, "new\n")); }, {{SYS_pwrite64}}), -SIGSYS);
    EXPECT_EQ(Contents(path.toStdString()), "old\n");
    // QDir::Hidden counts dot-files too, where a half-made copy would otherwise go unseen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Root may write anything, so the writer is somebody else.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    EXPECT_EQ(testsupport::RunInChild([&] {
                  // In the child, root first switches to uid 65534. The child returns 1 only if
                  // that switch worked or was not needed, and the save was refused.
                  return int((::geteuid() != 0 || ::setuid(65534) == 0) && !SaveWhole(path, "new\n"));
              }),
              1);
    EXPECT_EQ(Contents(path.toStdString()), "old\n");
}

// Saving, appending and moving each refuse a FIFO, a folder, and symlinks to those special files,
// and they create nothing at the destination.
TEST(WholeFile, NothingButARegularFileIsWrittenReplacedOrMoved) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    testsupport::MakeFifo(folder + "/pipe");
    const QString pipe = dir.filePath("pipe");
    EXPECT_FALSE(AppendWhole(pipe, "line\n"));
    EXPECT_FALSE(SaveWhole(pipe, "Port=3\n"));
    EXPECT_FALSE(MoveWhole(pipe, dir.filePath("moved")));
    EXPECT_FALSE(MoveWhole(dir.path(), dir.filePath("moved")));
    std::filesystem::create_symlink(folder + "/pipe", folder + "/pipe.log");
    // A symlink to a FIFO is refused here, while a symlink to a regular log is moved as a link in
    // a later test.
    EXPECT_FALSE(MoveWhole(dir.filePath("pipe.log"), dir.filePath("moved")));
    EXPECT_FALSE(QFile::exists(dir.filePath("moved")));
    if (testsupport::MakeEndlessDevice(folder + "/zero")) {
        std::filesystem::create_symlink(folder + "/zero", folder + "/settings.ini");
        EXPECT_FALSE(SaveWhole(dir.filePath("settings.ini"), "Port=3\n"));
        EXPECT_FALSE(SaveWhole(dir.filePath("zero"), "Port=3\n", true));
        EXPECT_FALSE(AppendWhole(dir.filePath("settings.ini"), "line\n", true));
        // The node is still a character device, so no save put a regular file in its place.
        EXPECT_TRUE(IsCharacterDevice(folder + "/zero"));
    }
}

// The last argument of AppendWhole names a file that must never be appended to. A symlink that
// resolves to that file is refused, and the file keeps its contents.
TEST(WholeFile, AnAppendNeverReachesTheProtectedFileAndGoesInWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Pelmora.ini");
    ASSERT_TRUE(SaveWhole(settings, "[Configuration]\n"));
    // On this platform QFile::link makes a symbolic link, which IsSameFile must see through.
    QFile::link(settings, dir.filePath("log.txt"));
    EXPECT_TRUE(IsSameFile(settings, dir.filePath("log.txt")));
    EXPECT_FALSE(AppendWhole(dir.filePath("log.txt"), "line\n", true, settings));
    EXPECT_EQ(Contents(settings.toStdString()), "[Configuration]\n");
    // Two appends to a new, unrelated file go in, in order; the first one creates the file.
    EXPECT_TRUE(AppendWhole(dir.filePath("other.log"), "one\n", false, settings));
    EXPECT_TRUE(AppendWhole(dir.filePath("other.log"), "two\n", false, settings));
    EXPECT_EQ(Contents(dir.filePath("other.log").toStdString()), "one\ntwo\n");

    testsupport::FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString log = QString::fromStdString(disk.Path() + "/run.log");
    ASSERT_TRUE(AppendWhole(log, "first\n"));
    disk.Fill(100);
    // After Fill(100) the 8000 bytes cannot all be stored, and the log must show none of them, not
    // even a part.
    EXPECT_FALSE(AppendWhole(log, std::string(8000, 'x')));
    EXPECT_EQ(Contents(log.toStdString()), "first\n");
}

// An in-place rewrite that needs more space than a full disk has must fail and leave all 5000 old
// bytes. A shorter text needs no new space and goes through.
TEST(WholeFile, AFileWrittenInPlaceOnAFullDiskKeepsItsOldBytes) {
    testsupport::FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString path = QString::fromStdString(disk.Path() + "/Pelmora.ini");
    const QByteArray old = QByteArray(5000, 'o');
    ASSERT_TRUE(SaveWhole(path, "Port=3\n"));
    // The file is grown to 5000 bytes before the disk is filled, so the later short text fits in
    // space the file already takes.
    ASSERT_TRUE(ReplaceInPlace(path, old));
    disk.Fill();
    EXPECT_FALSE(ReplaceInPlace(path, QByteArray(9000, 'n')));
    EXPECT_EQ(Contents(path.toStdString()), old.toStdString());
    EXPECT_TRUE(ReplaceInPlace(path, "short\n"));
    EXPECT_EQ(Contents(path.toStdString()), "short\n");
}

// The writer is killed at each of three system calls, once while shrinking the text and once while
// growing it. Each time, the file must read as the old text or as the new text padded only with
// newlines.
TEST(WholeFile, AFileWrittenInPlaceReadsAsTheOldOrTheNewTextWhereverItsWriterIsKilled) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Pelmora.ini");
    const std::string longer = "[Configuration]\nComPort=3\n" + std::string(3700, 'k') + '\n';
    const std::string shorter = "[Configuration]\nComPort=4\n";
    for (const long step : {SYS_fallocate, SYS_pwrite64, SYS_ftruncate}) {
        for (const auto &[old, now] : {std::pair{longer, shorter}, std::pair{shorter, longer}}) {
            ASSERT_TRUE(SaveWhole(path, QByteArray::fromStdString(old)));
            // The child's result is ignored: a step may never be reached, and then the child
            // simply finishes.
            testsupport::RunInChild([&] { return int(ReplaceInPlace(path, QByteArray::fromStdString(now))); },
                                    {{step}});
            EXPECT_TRUE(OldOrNew(Contents(path.toStdString()), old, now)) << step << ' ' << now.size();
        }
    }
}

// An in-place writer waits for an exclusive flock that another descriptor holds, and writes only
// after that lock is released. A lock that is never released makes the write fail instead of hang.
TEST(WholeFile, TwoProgramsWritingInPlaceTakeTurns) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Pelmora.ini");
    ASSERT_TRUE(SaveWhole(path, "[Configuration]\nComPort=3\n"));
    // The other program, in the middle of its own write.
    const int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    // flock locks belong to the open file description, so this lock also blocks the child, which
    // opens the file anew.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    auto writer = std::async(std::launch::async, [&] {
        return testsupport::RunInChild([&] { return int(ReplaceInPlace(path, "[Configuration]\n")); });
    });
    // After 300 ms with no result the child is still blocked, and the file still holds its old
    // text.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(Contents(path.toStdString()), "[Configuration]\nComPort=3\n");
    ::flock(other, LOCK_UN);
    ::close(other);
    // The child returns 1 once the lock is gone and its text is written.
    EXPECT_EQ(writer.get(), 1);
    EXPECT_EQ(Contents(path.toStdString()), "[Configuration]\n");
    // One that never lets go (stopped, hung) makes the write fail after a while, not wait for good.
    const int stuck = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(stuck, LOCK_EX), 0);
    // The child returns 0 when it gives up, and the file keeps its text. How long it waits is up
    // to the writer.
    EXPECT_EQ(testsupport::RunInChild([&] { return int(ReplaceInPlace(path, "[Other]\n")); }), 0);
    EXPECT_EQ(Contents(path.toStdString()), "[Configuration]\n");
    ::close(stuck);
}

// A move never overwrites a name that is already taken and never crosses to another file system.
// In both cases the source and the destination stay as they were. Within one folder, the move
// renames the log and keeps its text.
TEST(WholeFile, AMoveToAnotherFileSystemOrATakenNameLeavesTheFileWhereItWas) {
    QTemporaryDir dir;
    const QString log = dir.filePath("run.log");
    ASSERT_TRUE(AppendWhole(log, "kept\n"));
    ASSERT_TRUE(AppendWhole(dir.filePath("taken.log"), "other\n"));
    EXPECT_FALSE(MoveWhole(log, dir.filePath("taken.log")));
    EXPECT_EQ(Contents(dir.filePath("taken.log").toStdString()), "other\n");
    testsupport::FullDisk disk;
    if (disk.Mounted()) {
        // The mounted disk is another file system, so the move is refused and no copy is left
        // there.
        EXPECT_FALSE(MoveWhole(log, QString::fromStdString(disk.Path() + "/run001.log")));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(disk.Path() + "/run001.log")));
    }
    EXPECT_TRUE(MoveWhole(log, dir.filePath("run001.log")));
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(Contents(dir.filePath("run001.log").toStdString()), "kept\n");
    // A log reached through a link is moved as the link.
    QFile::link(dir.filePath("run001.log"), dir.filePath("linked.log"));
    // The link itself is renamed, not its target, so run002.log is still a symlink.
    EXPECT_TRUE(MoveWhole(dir.filePath("linked.log"), dir.filePath("run002.log")));
    EXPECT_TRUE(QFileInfo(dir.filePath("run002.log")).isSymLink());
}

// CreateWhole never writes over an existing file: a second create under the same name returns
// Exists, and the first text stays.
TEST(WholeFile, ANewFileIsMadeWholeOrNotAtAllAndNeverOverAnother) {
    QTemporaryDir dir;
    const QString copy = dir.filePath("app (ID3).hex");
    EXPECT_EQ(CreateWhole(copy, "new\n"), CreateOutcome::Created);
    EXPECT_EQ(CreateWhole(copy, "other\n"), CreateOutcome::Exists);
    EXPECT_EQ(Contents(copy.toStdString()), "new\n");

    testsupport::FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    disk.Fill(100);
    const QString cut = QString::fromStdString(disk.Path() + "/Pelmora001.txt");
    // On the nearly full disk, 8000 bytes return Failed and leave no file under that name.
    EXPECT_EQ(CreateWhole(cut, QByteArray(8000, 'x')), CreateOutcome::Failed);
    EXPECT_FALSE(QFile::exists(cut));
}

// Making openat with O_TMPFILE fail with EOPNOTSUPP forces CreateWhole onto its other path. That
// path must still produce whole files under their names and leave nothing else behind.
TEST(WholeFile, ANewFileWhereTheFileSystemHasNoUnnamedFilesTakesItsNameOnlyWhenWhole) {
    QTemporaryDir dir;
    const QByteArray image(500060, 'x');
    const testsupport::SyscallFault noUnnamedFiles{SYS_openat, EOPNOTSUPP, O_TMPFILE};
    const auto create = [&](const char *name) {
        // name is captured by value because it is a parameter of the outer lambda; dir and image
        // outlive every call and are captured by reference.
        return [&, name] { return int(CreateWhole(dir.filePath(name), image)); };
    };
    EXPECT_EQ(testsupport::RunInChild(create("f (ID4).hex"), {noUnnamedFiles}), int(CreateOutcome::Created));
    // Making both link calls fail with EPERM as well takes away hard links entirely, yet the whole
    // 500060-byte image must still arrive.
    EXPECT_EQ(testsupport::RunInChild(create("f (ID5).hex"), {noUnnamedFiles, {kLink, EPERM}, {SYS_linkat, EPERM}}),
              int(CreateOutcome::Created)); // no links, as on vfat
    EXPECT_TRUE(Contents(dir.filePath("f (ID5).hex").toStdString()) == image.toStdString());
    // Only the files for ID4 and ID5 are in the folder; no helper file remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // nothing left behind
    // A create killed at pwrite64 leaves no file under the final name.
    EXPECT_EQ(testsupport::RunInChild(create("f (ID6).hex"), {noUnnamedFiles, {SYS_pwrite64}}), -SIGSYS);
    EXPECT_FALSE(QFile::exists(dir.filePath("f (ID6).hex")));
}

// The folder name contains a byte that is not valid UTF-8. Relative names saved from inside that
// folder must land at exactly those bytes.
TEST(WholeFile, NamesAreTakenFromTheirOwnBytesInAFolderWhoseNameIsNotUtf8) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/T\xe9"
                                                          "cnico";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The chdir happens in the child, so the test's own working directory is untouched; both a
    // bare name and a ./ name are tried.
    EXPECT_EQ(testsupport::RunInChild([&] {
                  return ::chdir(folder.c_str()) == 0 && SaveWhole("Pelmora.ini", "[Configuration]\n") &&
                         CreateWhole("./Pelmora001.bmp", "BM") == CreateOutcome::Created;
              }),
              1);
    EXPECT_EQ(Contents(folder + "/Pelmora.ini"), "[Configuration]\n");
    EXPECT_EQ(Contents(folder + "/Pelmora001.bmp"), "BM");
    std::filesystem::remove_all(folder);
}
