// The one folder a firmware's files may live in. Paths from the firmware are
// taken as if the folder were "/": an absolute path lands under it, a
// relative one starts from it, ".." stops at it. A relative symbolic link is
// followed only while it stays inside; one that leads out is refused, as is
// every absolute one (even one that names a place inside) and any path that
// would need a name outside. A file with more than one name (a hard link)
// is refused: its other names may be outside.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace emu::semihosting {

// The path relative to the root with "." and ".." taken away (".." at the
// root stays there); empty for the root itself.
std::string path_in_root(std::string_view path);

class FileRoot {
public:
    // How paths are resolved: by the kernel (openat2 with RESOLVE_BENEATH,
    // which follows relative links that stay inside and refuses absolute
    // ones), or name by name without following any link, for kernels
    // without openat2.
    enum class Resolution { kernel, by_component };

    // Throws std::system_error naming the folder when it cannot be opened.
    explicit FileRoot(const std::string& folder);
    FileRoot(const std::string& folder, Resolution resolution);
    ~FileRoot();
    FileRoot(const FileRoot&) = delete;
    FileRoot& operator=(const FileRoot&) = delete;

    Resolution resolution() const { return resolution_; }
    // A new descriptor, or -errno. Only regular files with one name open: a
    // folder, a device or a FIFO is refused without blocking, a hard link
    // with EACCES before it is truncated.
    int open(std::string_view path, int flags, mode_t mode) const;
    // 0 or -errno.
    int remove(std::string_view path) const;
    int rename(std::string_view from, std::string_view to) const;

private:
    // A descriptor of the folder holding the path's last name, or -errno;
    // leaf is that name.
    int open_parent(std::string_view path, std::string& leaf) const;
    // relative from path_in_root, never empty.
    int open_beneath(const std::string& relative, int flags, mode_t mode) const;

    int root_ = -1;
    Resolution resolution_;
};

} // namespace emu::semihosting
