// The system's own way to block the calling thread: the kernel's Sleep on Windows.
#pragma once

void SystemSleep(int milliseconds);
