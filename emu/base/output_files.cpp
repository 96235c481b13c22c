#include "base/output_files.hpp"

#include "base/printable.hpp"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {

namespace {

// What a file is, for telling two names of one file apart: a file that is
// there by device and inode, one still to be made by the path it will have.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    bool operator==(const Identity& other) const
    {
        if (exists != other.exists) {
            return false;
        }
        return exists ? device == other.device && inode == other.inode : path == other.path;
    }
};

std::optional<Identity> regular(const struct stat& status)
{
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return Identity{true, status.st_dev, status.st_ino, {}};
}

// The kernel's limit on links followed in one lookup.
constexpr int max_links = 40;

// nullopt for what is no regular file (a device, a pipe, a folder).
std::optional<Identity> identity_of(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return regular(status);
    }
    // Not there yet: creating it follows a link that leads nowhere and
    // makes its target, so the target is the file it will be.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path file = fs::absolute(path, error);
    for (int links = 0; links < max_links && fs::is_symlink(fs::symlink_status(file, error)); ++links) {
        const fs::path target = fs::read_symlink(file, error);
        if (error) {
            break;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    const fs::path made = fs::weakly_canonical(file, error);
    return Identity{false, 0, 0, (error ? file.lexically_normal() : made).string()};
}

std::optional<Identity> identity_of(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return regular(status);
}

} // namespace

std::string same_output_files(const std::vector<OutputFile>& outputs)
{
    std::vector<std::optional<Identity>> identities;
    identities.reserve(outputs.size());
    for (const OutputFile& output : outputs) {
        identities.push_back(identity_of(output.path));
    }
    const auto named = [&](std::size_t i) { return outputs[i].option + " " + printable(outputs[i].path); };
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!identities[i]) {
            continue;
        }
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (identities[j] && *identities[i] == *identities[j]) {
                return named(i) + " and " + named(j) +
                       " are the same file: one would spoil the other (give each output a file of its own)";
            }
        }
        // Standard output and error may well be one file (2>&1): the run
        // keeps them in order itself.
        for (const auto& [fd, stream] :
             {std::pair{STDOUT_FILENO, "standard output"}, std::pair{STDERR_FILENO, "standard error"}}) {
            const std::optional<Identity> standard = identity_of(fd);
            if (standard && *standard == *identities[i]) {
                return named(i) + " is the file on " + stream +
                       ": one would spoil the other (give the output a file of its own)";
            }
        }
    }
    return {};
}

} // namespace emu
