// The library's default terminate handler prints the active exception's type, and to do so links in
// a whole C++ name demangler (tens of kilobytes). The setup is a windowless or window program with no
// console to print to, and its log already says what it was doing, so a terminate simply aborts.
// Defined here, in an object linked straight into the exe, it takes the place of the library's own.
#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
