// A symbolic link to the pseudo-terminal at a path chosen in advance, so that
// a script or a terminal program finds the serial port without reading it
// from stderr. The link is made only where nothing is: an existing file,
// link or folder is neither followed nor replaced. At the end it is removed
// only while it is still the link made here.
#pragma once

#include <string>
#include <sys/types.h>

namespace attach {

class PtyLink {
public:
    // Throws Refused, saying why, when the link cannot be made.
    PtyLink(std::string path, std::string target);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

private:
    std::string path_;
    std::string target_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace attach
