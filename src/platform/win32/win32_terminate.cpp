// A Windows program has no console to print an uncaught exception's name on, so the runtime's
// verbose terminate handler (and the demangler it brings, a seventh of the executable) is
// replaced by a plain abort. No exception is left uncaught on purpose: main and every window
// procedure catch them.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
