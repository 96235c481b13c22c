/*
 * Makes a symbolic link and keeps its device and inode numbers, by which the destructor tells its
 * own link from a later one at the same path.
 */
#include "pty_link.hpp"

#include "refused.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace attach {

PtyLink::PtyLink(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target))
{
    // symlink(2) never follows or replaces what is at the path.
    if (::symlink(target_.c_str(), path_.c_str()) != 0) {
        if (errno == EEXIST) {
            throw Refused(path_ +
                          " already exists, and --pty-link replaces nothing: remove it or choose another "
                          "path");
        }
        throw Refused("cannot make the link " + path_ + ": " + std::strerror(errno));
    }
    struct stat made {};
    // lstat, not stat: the numbers must be the link's own, not those of its target.
    if (::lstat(path_.c_str(), &made) == 0) {
        device_ = made.st_dev;
        inode_ = made.st_ino;
    }
}

PtyLink::~PtyLink()
{
    // Someone may have replaced it meanwhile: theirs stays.
    struct stat now {};
    if (::lstat(path_.c_str(), &now) != 0 || !S_ISLNK(now.st_mode) || now.st_dev != device_ ||
        now.st_ino != inode_) {
        return;
    }
    std::array<char, 256> target{};
    // An inode number can be reused after a deletion, so the target text must match too. readlink
    // adds no terminating zero, hence the comparison by length n.
    const ssize_t n = ::readlink(path_.c_str(), target.data(), target.size());
    if (n >= 0 && static_cast<std::size_t>(n) == target_.size() &&
        target_.compare(0, target_.size(), target.data(), static_cast<std::size_t>(n)) == 0) {
        ::unlink(path_.c_str());
    }
}

} // namespace attach
