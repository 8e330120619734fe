// The cost of one frame on the software canvas against the clear of the whole 256 x 256
// bitmap, every pixel written. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "animation/frame.h"

namespace {

struct Fixture {
    Fixture() {
        animation::BuildSwingTable(swing);
        bitmap.SetSize(animation::BitmapSize, animation::BitmapSize);
    }
    animation::SwingValues swing{};
    TBitmap bitmap;
};

void Clear(benchmark::State& state) {
    Fixture f;
    TCanvas& canvas = f.bitmap.Canvas();
    // The raster leaves alone what has the clear's colour already, so each clear turns the
    // bitmap to the other colour: every pixel is written.
    TColor colour = clBlack;
    for (auto _ : state) {
        colour = colour == clBlack ? clWhite : clBlack;
        canvas.Pen.Color = colour;
        canvas.Brush.Color = colour;
        canvas.Rectangle(0, 0, animation::BitmapSize, animation::BitmapSize);
        benchmark::DoNotOptimize(f.bitmap.Surface()->Bits());
        benchmark::ClobberMemory();
    }
}

void DrawFrame(benchmark::State& state) {
    Fixture f;
    int i = 0;
    for (auto _ : state) {
        animation::DrawFrame(f.bitmap.Canvas(), i, f.swing);
        i = (i + 1) % animation::FrameCount;
        benchmark::DoNotOptimize(f.bitmap.Surface()->Bits());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Clear);
BENCHMARK(DrawFrame);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                perIteration[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.perIteration;
    if (t.count("Clear") && t.count("DrawFrame") && t.at("Clear") > 0)
        std::printf("DrawFrame / Clear = %.3f\n", t.at("DrawFrame") / t.at("Clear"));
    benchmark::Shutdown();
    return 0;
}
