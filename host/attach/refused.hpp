// An attachment that cannot be made as the command line asks (a path that
// is taken, a port in use): a bad command line, not a failure of the program.
#pragma once

#include <stdexcept>

namespace attach {

class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace attach
