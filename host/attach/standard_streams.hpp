// A program started with standard input, output or error closed would hand
// out 0, 1 or 2 for the first descriptors it opens (a pipe, a file), and then
// read its own pipe as input or write its report into a trace. Called first
// thing, this opens /dev/null on each that is closed: a closed input reads
// as ended, a closed output takes everything and shows nothing.
#pragma once

namespace attach {

// False (with errno set) when /dev/null cannot be opened.
bool claim_standard_streams();

} // namespace attach
