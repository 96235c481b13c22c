/*
 * Tests a stat mode for one kind of file at a time; what matches none, a regular file included,
 * gets the general answer.
 */
#include "base/file_kind.hpp"

#include <sys/stat.h>

namespace emu {

const char* kind_of_file(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

} // namespace emu
