// The kernel's Sleep itself: the C++ library's sleep goes through the threads library's
// cancellable wait, which under Wine costs two requests to the server per frame.
#include "system_sleep.h"

#include "win32_api.h"

void SystemSleep(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds)); }
