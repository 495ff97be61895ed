// SPDX-License-Identifier: MIT
// Built with the flags of every target in a hardened build, and only inspected, never
// run. The buffer makes the stack protector guard main. The read's length is known only
// at run time, so with _FORTIFY_SOURCE it becomes a call of __read_chk, which checks the
// length against the buffer. check_hardening.sh looks for both.
#include <unistd.h>

#include <cstddef>

int main(int argc, char**) {
    char buffer[16];
    const ssize_t n = read(0, buffer, static_cast<std::size_t>(argc) * 8);
    return n > 0 ? buffer[0] : 0;
}
