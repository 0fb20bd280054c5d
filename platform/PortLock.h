#pragma once
#include <string>

namespace platform {

// One program's claim on a serial device. A terminal's exclusive flag does not stop root, and a
// lock file named after a path misses a second name for the same device (a link), so both
// programs also take an exclusive flock() on an open descriptor of the device: it belongs to the
// device node whatever name opened it, and the system drops it when its holder ends, killed or not.
enum class PortLockResult { Taken, InUse, Failed };

// Locks the device behind fd without waiting; the lock lasts as long as that open of the device.
// InUse when another open holds it; Failed (errno set) when the lock could not be tried at all.
PortLockResult LockPort(int fd);

// An open of a device kept only to hold its lock, for a port layer whose library opens the device
// itself: taken first, it refuses a port in use before anything touches the line's settings.
class PortLock {
public:
    PortLock() = default;
    ~PortLock();
    PortLock(PortLock &&other) noexcept;
    PortLock &operator=(PortLock &&other) noexcept;
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // Opens the device at path and locks it. InUse also when another open has marked the device
    // exclusive (EBUSY); Failed (errno set) when the device would not open for another reason.
    PortLockResult Take(const std::string &path);
    void Release();
    bool IsHeld() const { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace platform
