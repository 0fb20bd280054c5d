/*
 * Checks that the port lock belongs to the device, not to the path. A symlink to a held
 * pseudo-terminal is refused, and a raw descriptor locked with LockPort meets the same lock. A
 * held lock frees itself when the holding process is killed. Each test uses its own
 * pseudo-terminal, so nothing stays held between tests.
 */
#include "PortLock.h"
#include "PseudoTerminal.h"

#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

using platform::LockPort;
using platform::PortLock;
using platform::PortLockResult;
using testsupport::PseudoTerminal;

TEST(PortLock, ASecondNameForTheDeviceIsRefusedWhileHeld) {
    PseudoTerminal pty;
    const std::string path = pty.DevicePath().toStdString();
    QTemporaryDir dir;
    const std::string link = dir.filePath("by-id-port").toStdString();
    // The symlink gives the same device a second path.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);

    PortLock holder;
    ASSERT_EQ(holder.Take(path), PortLockResult::Taken);
    PortLock second;
    EXPECT_EQ(second.Take(link), PortLockResult::InUse);
    EXPECT_FALSE(second.IsHeld());
    // A port layer's own descriptor meets the same lock.
    const int own = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(own, 0);
    EXPECT_EQ(LockPort(own), PortLockResult::InUse);

    holder.Release();
    // Once the holder releases, the open descriptor takes the lock, so second is still refused
    // until that descriptor is closed.
    EXPECT_EQ(LockPort(own), PortLockResult::Taken);
    EXPECT_EQ(second.Take(link), PortLockResult::InUse);
    ::close(own);
    EXPECT_EQ(second.Take(link), PortLockResult::Taken);
}

TEST(PortLock, AKilledHolderFreesTheDevice) {
    PseudoTerminal pty;
    const std::string path = pty.DevicePath().toStdString();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child takes the lock, reports 'y' or 'n' through the pipe, then sleeps holding it until
    // it is killed.
    if (child == 0) {
        PortLock held;
        const char taken = held.Take(path) == PortLockResult::Taken ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        if (taken != 'y')
            ::_exit(1);
        for (;;)
            ::pause();
    }
    // However the test ends, the holder does not outlive it.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
        }
    } holder{child};
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(taken, 'y');
    PortLock mine;
    EXPECT_EQ(mine.Take(path), PortLockResult::InUse);
    ::kill(std::exchange(holder.pid, 0), SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.Take(path), PortLockResult::Taken);
}
