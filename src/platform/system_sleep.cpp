/*
 * Blocks the calling thread through the standard library's sleep_for.
 */
#include "system_sleep.h"

#include <chrono>
#include <thread>

void SystemSleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
