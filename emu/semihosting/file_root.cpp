#include "semihosting/file_root.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace emu::semihosting {

namespace {

// Made as a raw system call. The size tells the kernel which layout of open_how the caller was
// built with; a failure is -1 with errno set.
long open_how_call(int folder, const char* path, const open_how& how)
{
    return syscall(SYS_openat2, folder, path, &how, sizeof how);
}

// Tries openat2 on the root itself. Only ENOSYS counts as the call being absent; after another
// error the kernel is still taken to have it.
bool kernel_resolves(int root)
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    const long fd = open_how_call(root, ".", how);
    if (fd < 0) {
        return errno != ENOSYS;
    }
    close(static_cast<int>(fd));
    return true;
}

// An escape is refused as a permission, which is what it is to the firmware.
int refused(int error) { return -(error == EXDEV || error == ELOOP ? EACCES : error); }

// Splits at slashes and settles "." and ".." as text, without looking at the disk: "/a/./b//../c"
// gives a and c. A ".." with nothing left to take away is dropped, which keeps the result inside
// the root. Empty names vanish, so a trailing slash has no effect.
std::vector<std::string> names_of(std::string_view path)
{
    std::vector<std::string> names;
    std::size_t at = 0;
    // At path.size() one more, empty name is read after a trailing slash; without one, at is
    // already past the size and the loop ends.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view name = path.substr(at, end - at);
        if (name == "..") {
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
        at = end + 1;
    }
    return names;
}

// The checks every path from the firmware gets before it is resolved.
int bad_path(std::string_view path)
{
    if (path.empty()) {
        return -ENOENT;
    }
    if (path.find('\0') != std::string_view::npos) {
        return -EINVAL;
    }
    return 0;
}

} // namespace

std::string path_in_root(std::string_view path)
{
    std::string relative;
    for (const std::string& name : names_of(path)) {
        if (!relative.empty()) {
            relative += '/';
        }
        relative += name;
    }
    return relative;
}

FileRoot::FileRoot(const std::string& folder) : FileRoot(folder, Resolution::kernel)
{
    // The root has to be open by now, since the probe resolves "." from it.
    if (!kernel_resolves(root_)) {
        resolution_ = Resolution::by_component;
    }
}

FileRoot::FileRoot(const std::string& folder, Resolution resolution)
    : root_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), resolution_(resolution)
{
    if (root_ < 0) {
        throw std::system_error(errno, std::generic_category(), "semihosting root " + folder);
    }
}

FileRoot::~FileRoot() { close(root_); }

int FileRoot::open_beneath(const std::string& relative, int flags, mode_t mode) const
{
    flags |= O_CLOEXEC | O_NOCTTY;
    if (resolution_ == Resolution::kernel) {
        open_how how{};
        // By way of unsigned int, so that no sign bit spreads into the upper half: openat2 refuses
        // flags it does not know, where openat ignores them.
        how.flags = static_cast<__u64>(static_cast<unsigned int>(flags));
        // openat2 fails with EINVAL on a mode given without O_CREAT.
        how.mode = (flags & O_CREAT) != 0 ? static_cast<__u64>(mode) : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = open_how_call(root_, relative.c_str(), how);
        return fd < 0 ? refused(errno) : static_cast<int>(fd);
    }
    const std::vector<std::string> names = names_of(relative);
    // At most one folder besides root_ is open at a time: each step closes the one before it, and
    // root_ itself must stay open for later calls.
    int folder = root_;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = openat(folder, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because fstatat and close below may overwrite errno.
        int error = errno;
        struct stat status {};
        // A link where a folder is expected reads as "not a folder".
        if (next < 0 && error == ENOTDIR &&
            fstatat(folder, names[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
            error = ELOOP;
        }
        if (folder != root_) {
            close(folder);
        }
        if (next < 0) {
            return refused(error);
        }
        folder = next;
    }
    // The last name is not followed either if it is a link. The caller's flags and mode apply only
    // here, not to the folders on the way.
    const int fd = openat(folder, names.empty() ? "." : names.back().c_str(), flags | O_NOFOLLOW, mode);
    const int error = errno;
    if (folder != root_) {
        close(folder);
    }
    return fd < 0 ? refused(error) : fd;
}

int FileRoot::open(std::string_view path, int flags, mode_t mode) const
{
    if (const int error = bad_path(path)) {
        return error;
    }
    const std::string relative = path_in_root(path);
    if (relative.empty()) {
        return -EISDIR;
    }
    // Non-blocking until it is known to be a regular file: a FIFO would
    // otherwise hold the whole machine in open(). Not truncated until it is
    // known to be a file the root may change.
    const int fd = open_beneath(relative, (flags & ~O_TRUNC) | O_NONBLOCK, mode);
    if (fd < 0) {
        return fd;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return S_ISDIR(status.st_mode) ? -EISDIR : -EINVAL;
    }
    // A hard link is the file itself under one more name, and its other
    // names may be anywhere on the file system: writing or reading it here
    // would reach a file outside the root, and nothing tells where its
    // other names are. A file with more than one name is refused.
    if (status.st_nlink > 1) {
        close(fd);
        return -EACCES;
    }
    if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        return -error;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int FileRoot::open_parent(std::string_view path, std::string& leaf) const
{
    if (const int error = bad_path(path)) {
        return error;
    }
    const std::string relative = path_in_root(path);
    if (relative.empty()) {
        return -EBUSY;
    }
    // For "a/b/c" the leaf is "c" and the folder opened is "a/b".
    const std::size_t slash = relative.rfind('/');
    leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (slash == std::string::npos) {
        // The root is duplicated so that callers can close what they get in either case without
        // closing root_.
        const int fd = fcntl(root_, F_DUPFD_CLOEXEC, 0);
        return fd < 0 ? -errno : fd;
    }
    return open_beneath(relative.substr(0, slash), O_RDONLY | O_DIRECTORY, 0);
}

int FileRoot::remove(std::string_view path) const
{
    std::string leaf;
    const int folder = open_parent(path, leaf);
    if (folder < 0) {
        return folder;
    }
    // With flags of 0 unlinkat removes no folders, and a link is removed itself, not what it
    // points to.
    const int result = unlinkat(folder, leaf.c_str(), 0) == 0 ? 0 : -errno;
    close(folder);
    return result;
}

int FileRoot::rename(std::string_view from, std::string_view to) const
{
    std::string from_leaf;
    const int from_folder = open_parent(from, from_leaf);
    if (from_folder < 0) {
        return from_folder;
    }
    std::string to_leaf;
    const int to_folder = open_parent(to, to_leaf);
    if (to_folder < 0) {
        // Both folders must be open before the rename, so a failure on the second has to release
        // the first.
        close(from_folder);
        return to_folder;
    }
    const int result = renameat(from_folder, from_leaf.c_str(), to_folder, to_leaf.c_str()) == 0 ? 0 : -errno;
    close(from_folder);
    close(to_folder);
    return result;
}

} // namespace emu::semihosting
