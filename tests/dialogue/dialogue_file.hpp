// The table of whole dialogues shared by the host port and the emulated image.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct Dialogue {
    std::string name;
    std::string typed;
    std::string expected;
};

// Throws std::runtime_error naming the file and line of a malformed entry.
std::vector<Dialogue> load_dialogues(const std::string& path);

} // namespace testing_support
