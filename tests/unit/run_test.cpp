#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/run.h"
#include "recording_device.h"

namespace {

using animation::RunNesting;

enum class Event { Esc, Start, FailNextDraw };

// A scripted platform. Before each message pump the next batch of the script arrives in the
// queue; the pump then handles the queue until it is empty, the way the window code would: Esc
// sets the stop flag, START runs an animation inside the pump (whose own pumps go on with the
// same queue), and a failure thrown by a handler is caught and reported, and handling goes on.
class ScriptedHost : public animation::RunHost {
public:
    explicit ScriptedHost(std::vector<std::vector<Event>> script) : script_(script.begin(), script.end()) {}

    void Sleep(int ms) override { sleeps.push_back(ms); }
    void ProcessMessages() override {
        ++pumps;
        maxDepth = std::max(maxDepth, nesting.depth);
        if (!script_.empty()) {
            queue_.insert(queue_.end(), script_.front().begin(), script_.front().end());
            script_.pop_front();
        } else if (queue_.empty()) {
            ADD_FAILURE() << "the run went on past the end of its script";
            stopFlag = true;
            return;
        }
        while (!queue_.empty()) {
            const Event e = queue_.front();
            queue_.pop_front();
            Dispatch(e);
        }
    }
    TCanvas& Canvas() override { return canvas_; }

    void Dispatch(Event e) {
        switch (e) {
        case Event::Esc: stopFlag = true; break;
        case Event::FailNextDraw: device_.failAfter = 0; break;
        case Event::Start:
            try {
                animation::RunAnimation(*this, swingTable, stopFlag, nesting);
            } catch (const std::exception& failure) {
                failures.push_back(failure.what());
            }
            break;
        }
    }

    // The frames drawn, in order, read off the chord's row.
    std::vector<int> Frames() const {
        std::vector<int> frames;
        for (const std::string& call : device_.calls)
            if (call.rfind("line ", 0) == 0) frames.push_back(std::stoi(call.substr(call.find(',') + 1)));
        return frames;
    }
    bool ScriptDone() const { return script_.empty() && queue_.empty(); }

    animation::SwingValues swingTable{};
    bool stopFlag = false;
    RunNesting nesting;
    std::vector<int> sleeps;
    int pumps = 0;
    int maxDepth = 0;
    std::vector<std::string> failures;

private:
    std::deque<std::vector<Event>> script_;
    std::deque<Event> queue_;
    RecordingDevice device_;
    TCanvas canvas_{&device_};
};

using Script = std::vector<std::vector<Event>>;
constexpr Event Esc = Event::Esc, Start = Event::Start;

std::vector<int> Range(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back((from + i) % 64);
    return v;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RunLoop, PlaysFramesInOrderAndWrapsUntilEsc) {
    Script script(70, std::vector<Event>{});
    script.push_back({Esc});
    ScriptedHost host(script);
    host.swingTable.fill(-1);
    host.Dispatch(Start);
    EXPECT_EQ(host.Frames(), Range(0, 70));
    EXPECT_EQ(host.sleeps, std::vector<int>(71, 20)) << "one 20 ms sleep before every pump";
    EXPECT_EQ(host.pumps, 71);
    EXPECT_EQ(host.swingTable[32], 16) << "the run builds its table";
    EXPECT_TRUE(host.stopFlag) << "the flag stays set after the run";
    EXPECT_TRUE(host.ScriptDone());
}

TEST(RunLoop, StopFlagOnlyEndsTheRunItIsFoundIn) {
    const struct {
        const char* name;
        bool escBefore;  // Esc typed while idle, before START
        Script script;
        std::vector<int> frames;
    } cases[] = {
        {"Esc before START does nothing", true, {{}, {}, {Esc}}, {0, 1}},
        {"Esc in the first sleep ends the run before anything is drawn", false, {{Esc}}, {}},
        {"START during a run restarts at 0 and one Esc ends both", false,
         {{}, {}, {}, {Start}, {}, {}, {Esc}}, {0, 1, 2, 0, 1}},
        {"START and Esc in one pump: the nested run ends in its first pump", false, {{}, {Start, Esc}}, {0}},
        {"a START queued behind the Esc plays on", false, {{}, {Start}, {Esc, Start}, {}, {}, {Esc}}, {0, 0, 1}},
        {"Esc, then START in the same pump, restarts", false, {{}, {}, {Esc, Start}, {}, {Esc}}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        ScriptedHost host(c.script);
        host.stopFlag = c.escBefore;
        host.Dispatch(Start);
        EXPECT_EQ(host.Frames(), c.frames) << c.name;
        EXPECT_TRUE(host.ScriptDone()) << c.name;
        EXPECT_EQ(host.nesting.depth, 0) << c.name;
    }
}

TEST(RunLoop, EveryRunStartsAtFrameZero) {
    ScriptedHost host({{}, {}, {}, {Esc}, {}, {Esc}});
    host.Dispatch(Start);
    host.Dispatch(Start);
    EXPECT_EQ(host.Frames(), std::vector<int>({0, 1, 2, 0}));
}

TEST(RunLoop, CanvasFailureEndsOnlyTheRunItHappensIn) {
    // The nested run fails at its first frame; the outer run goes on from where it was.
    ScriptedHost host({{}, {}, {Start}, {Event::FailNextDraw}, {}, {Esc}});
    host.Dispatch(Start);
    EXPECT_EQ(host.failures, std::vector<std::string>{"canvas failure"});
    EXPECT_EQ(host.Frames(), std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(host.nesting.depth, 0);
    EXPECT_TRUE(host.ScriptDone());
}

TEST(RunLoop, NestingStopsAtTheLimitAndRestartsTheInnermostRun) {
    // A held Enter: START at every pump, far past the limit, then a few frames and one Esc.
    Script script(RunNesting::MaxDepth * 3, std::vector<Event>{Start});
    script.insert(script.end(), {{}, {}, {}, {Start}, {}, {Esc}});
    ScriptedHost host(script);
    host.Dispatch(Start);
    EXPECT_EQ(host.maxDepth, RunNesting::MaxDepth);
    EXPECT_EQ(host.Frames(), Range(0, 3) + Range(0, 1)) << "what unbounded nesting would have shown";
    EXPECT_EQ(host.nesting.depth, 0);
    EXPECT_FALSE(host.nesting.restartInnermost);
    EXPECT_TRUE(host.ScriptDone());
    EXPECT_EQ(host.sleeps.size(), static_cast<std::size_t>(host.pumps)) << "a full period before every pump";
}

}  // namespace
