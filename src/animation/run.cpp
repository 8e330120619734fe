/*
 * Plays the animation as a blocking loop that can be entered again from its own ProcessMessages
 * call. Nested runs share the table, the stop flag and the nesting record; the innermost draws
 * while the outer ones wait in their pumps.
 */
#include "animation/run.h"

#include "animation/frame.h"

namespace animation {

namespace {

class DepthGuard {
public:
    explicit DepthGuard(RunNesting& nesting) : nesting_(nesting) { ++nesting_.depth; }
    ~DepthGuard() {
        --nesting_.depth;
        // Drops a restart that a stop in the same pump left untaken, or the enclosing run would
        // take it as its own.
        nesting_.restartInnermost = false;
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    RunNesting& nesting_;
};

}  // namespace

void RunAnimation(RunHost& host, SwingValues& swingTable, bool& stopFlag, RunNesting& nesting) {
    BuildSwingTable(swingTable);
    stopFlag = false;
    if (nesting.depth >= RunNesting::MaxDepth) {
        nesting.restartInnermost = true;
        return;
    }
    const DepthGuard guard(nesting);
    int frameIndex = 0;
    for (;;) {
        host.Sleep(FramePeriodMs);
        host.ProcessMessages();
        if (stopFlag) return;
        if (nesting.restartInnermost) {
            // Go on as the run nested at this point would have: a full period before frame 0.
            nesting.restartInnermost = false;
            frameIndex = 0;
            continue;
        }
        DrawFrame(host.Canvas(), frameIndex, swingTable);
        frameIndex = (frameIndex + 1) % FrameCount;
    }
}

}  // namespace animation
