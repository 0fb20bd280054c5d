/*
 * Provides helpers that make file operations fail for tests, either by swapping what is behind a
 * path or descriptor or by running work in a child process under a seccomp filter. RunInChild
 * compiles each SyscallFault into six BPF instructions, ends the program with an allow, then forks
 * and installs the filter in the child only, so the test process itself keeps normal system calls.
 * FullDisk owns a temporary folder with an optional tmpfs on it; Fill and Release add and remove
 * one filler file inside it.
 */
#include "FileFaults.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

void FailReadsOfOpenFile(const std::string &path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Each entry is a descriptor number linking to the file it has open, and only an exact string
    // match with path counts.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != path)
            continue;
        // dup2 replaces the descriptor in place, so the program's number stays valid while its
        // reads now reach a directory.
        const int directory = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (directory < 0)
            continue;
        ::dup2(directory, std::stoi(entry.path().filename().string()));
        ::close(directory);
    }
}

int RunInChild(const std::function<int()> &work, std::initializer_list<SyscallFault> faults) {
    std::vector<sock_filter> filter;
    for (const SyscallFault &fault : faults) {
        // An error of 0 selects killing the process instead of failing the call.
        const std::uint32_t result = fault.error != 0
                                         ? SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(fault.error)
                                         : SECCOMP_RET_KILL_PROCESS;
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        // On a different call number, this jumps over the next four instructions to the following
        // fault's block.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.number), 0, 4));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
        filter.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, fault.thirdArgumentBits));
        // The masked third argument must equal the mask, so all bits have to be present; a mask of
        // 0 matches every call of that number.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fault.thirdArgumentBits, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, result));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const pid_t child = ::fork();
    if (child == 0) {
        const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        // Unprivileged processes may only install a filter after setting no-new-privileges; if
        // either step fails, the child exits with 127.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(127);
        ::_exit(work());
    }
    int status = 0;
    // The result is -1 when either fork or waitpid fails.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    // A child killed by a fault reports -SIGSYS, and one that exits normally reports its exit
    // code.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

void MakeUnreadable(const std::string &path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    std::filesystem::create_symlink("/proc/self/mem", path);
}

bool MakeUnreadableWithSize(const std::string &path) {
    const char *attribute = "/sys/class/net/lo/speed";
    std::error_code error;
    std::filesystem::remove(path, error);
    if (!std::filesystem::exists(attribute))
        return false;
    std::filesystem::create_symlink(attribute, path);
    return true;
}

void MakeFifo(const std::string &path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    ::mkfifo(path.c_str(), 0600);
}

bool MakeEndlessDevice(const std::string &path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    // mknod succeeds only with the privilege to make device nodes, and otherwise this returns
    // false.
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
}

FullDisk::FullDisk(int kilobytes) {
    char pattern[] = "/tmp/full-disk-XXXXXX";
    if (!::mkdtemp(pattern))
        return;
    path = pattern;
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    // The mount is tried only as root; otherwise mounted stays false and path is a plain folder.
    mounted = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

FullDisk::~FullDisk() {
    // A lazy detach lets the unmount go through even while files on it are still open.
    if (mounted)
        ::umount2(path.c_str(), MNT_DETACH);
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

void FullDisk::Fill(long bytesLeft) {
    std::FILE *filler = std::fopen((path + "/.filler").c_str(), "ab");
    if (!filler)
        return;
    // Without buffering, each fwrite reaches the file system directly and fails exactly when it is
    // full.
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
    }
    // Single bytes then take whatever space is left that is smaller than a block.
    while (std::fwrite(block, 1, 1, filler) == 1) {
    }
    if (bytesLeft > 0)
        ::ftruncate(::fileno(filler), std::max(0L, std::ftell(filler) - bytesLeft));
    std::fclose(filler);
}

void FullDisk::Release() {
    std::error_code error;
    std::filesystem::remove(path + "/.filler", error);
}

} // namespace testsupport
