// One status-item refresh, as the application runs it every second while holds exist: read the
// model, pick the frame (the image itself is cached, so an unchanged frame costs a comparison),
// write the countdown, the title, the alpha and the tooltip. Argument 0: the compact countdown;
// 1: the end-time countdown, which builds a locale-aware formatter at every call.

#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Menu/MenuBarController.h"
#include "support/AppModelFixture.h"
#include "support/FakeStatusItem.h"

#include <benchmark/benchmark.h>

using namespace oculant;
using namespace oculant::test;

namespace {

void refresh(benchmark::State& state) {
    ModelFixture f;
    for (const auto frame : frames(Glyph::bugEyes)) {
        const std::string base = "MenuBar/bug-eyes/bug-eyes-" + std::string(frame);
        writeFile(f.resources.path() / (base + ".png"), "16x15");
        writeFile(f.resources.path() / (base + "@2x.png"), "32x30");
    }
    AppSettings settings;
    settings.countdown = true;
    settings.countdownFormat = state.range(0) == 0 ? CountdownFormat::compact : CountdownFormat::endTime;
    f.saveSettings(settings);
    auto model = f.make();
    model->holds().start(5400, false);
    FakeStatusItemHost host;
    FakeAccessibilitySettings accessibility;
    auto controller = MenuBarController::create(model, host, accessibility, f.executor, f.clock, {});
    controller->refresh();
    for (auto _ : state) {
        controller->refresh();
        benchmark::DoNotOptimize(host.title);
    }
}

} // namespace

BENCHMARK(refresh)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
