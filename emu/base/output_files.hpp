// The files a run writes, and whether two of them are one file: each is
// created (or truncated) and written on its own, so two that are the same
// file would leave one of them lost or both spliced, with no error.
#pragma once

#include <string>
#include <vector>

namespace emu {

struct OutputFile {
    std::string option; // "--trace", as messages name it
    std::string path;
};

// Why the outputs cannot all be written: two of them are the same file
// (another name, a hard or symbolic link, a relative path; a symbolic link
// that leads nowhere yet, as its target is what would be created), or one
// is the regular file on standard output or standard error, which the run
// writes too. Only regular files, or files not there yet, count: a device
// such as /dev/null spoils nothing when written twice. Empty when they are
// all different files.
std::string same_output_files(const std::vector<OutputFile>& outputs);

} // namespace emu
