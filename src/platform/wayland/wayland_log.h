// libwayland-client's own messages (a connection it could not make, a protocol error the
// compositor sent), which it would otherwise write straight to stderr: kept instead, for the
// one line the program prints when it fails to say them as part of its own.
#pragma once

#include <string>

// Routes libwayland-client's messages here; LoadWaylandLibraries must have run.
void KeepWaylandLog();

// The last message libwayland-client gave since the last call, without its "error: " and its
// full stop; empty when it gave none. A message no failure of ours takes up is never shown.
std::string TakeWaylandLog();
