// The page's thread must not block: Sleep yields to the browser for that long through Asyncify,
// which unwinds the program's stack and rewinds it from a timer, so input and painting go on.
#include <emscripten.h>

#include "system_sleep.h"

void SystemSleep(int milliseconds) { emscripten_sleep(static_cast<unsigned>(milliseconds)); }
