#include "PortLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace platform {

PortLockResult LockPort(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return PortLockResult::InUse;
        if (errno != EINTR)
            return PortLockResult::Failed;
    }
    return PortLockResult::Taken;
}

PortLock::~PortLock() {
    Release();
}

PortLock::PortLock(PortLock &&other) noexcept : fd(std::exchange(other.fd, -1)) {}

PortLock &PortLock::operator=(PortLock &&other) noexcept {
    if (this != &other) {
        Release();
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

PortLockResult PortLock::Take(const std::string &path) {
    Release();
    // Non-blocking so a line without carrier does not hold the open; no controlling terminal.
    const int opened = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
        return errno == EBUSY ? PortLockResult::InUse : PortLockResult::Failed;
    const PortLockResult result = LockPort(opened);
    if (result != PortLockResult::Taken) {
        const int error = errno;
        ::close(opened);
        errno = error;
        return result;
    }
    fd = opened;
    return result;
}

void PortLock::Release() {
    // Closing the descriptor drops the lock; the device's settings are the port layer's to keep.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace platform
