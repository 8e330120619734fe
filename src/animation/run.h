// The run loop: plays frames until a stop is asked for, handing the pending window messages to
// the host between a fixed sleep and the next frame. It sees no window, only its host.
#pragma once

#include "animation/swing_table.h"
#include "graphics.h"

namespace animation {

inline constexpr int FramePeriodMs = 20;

// What a run needs of the program around it.
class RunHost {
public:
    virtual ~RunHost() = default;
    // Blocks the calling thread.
    virtual void Sleep(int milliseconds) = 0;
    // Handles every waiting message, calling the program's handlers, then returns.
    virtual void ProcessMessages() = 0;
    // The canvas of the drawing area.
    virtual TCanvas& Canvas() = 0;
};

// A START handled inside a run starts a run nested inside that run's message pump. Nesting is
// bounded: at MaxDepth a further START restarts the innermost run at frame 0 instead, which is
// exactly what a nested run would show, so a held Enter key cannot exhaust the stack.
struct RunNesting {
    static constexpr int MaxDepth = 64;
    int depth = 0;
    bool restartInnermost = false;
};

// One run: builds the swing table, clears stopFlag and plays frames 0, 1, ..., 63, 0, ... one per
// period (sleep, pump, stop test, draw) until stopFlag is found set after a pump. The last frame
// drawn stays on the canvas. A failure thrown by the canvas ends this run and goes to the caller.
void RunAnimation(RunHost& host, SwingValues& swingTable, bool& stopFlag, RunNesting& nesting);

}  // namespace animation
