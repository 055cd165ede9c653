// One trigger refresh of 100 rules, as the application runs it at every notice and poll:
// configure the monitor, read a snapshot from this machine and reconcile the rules against a
// hold engine. With process conditions the snapshot lists every process in /proc.

#include "OculantCore/Triggers/TriggerEvaluator.h"
#include "OculantServices/Triggers/NativeTriggerSources.h"
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace oculant;

namespace {

// Timers never fire during a measurement: the refresh itself is what is measured.
class IdleExecutor final : public Executor {
  public:
    void post(std::function<void()>) override {}
    TimerID schedule(double, std::function<void()>) override { return ++m_next; }
    TimerID scheduleRepeating(double, std::function<void()>) override { return ++m_next; }
    void cancel(TimerID) override {}

  private:
    TimerID m_next = 0;
};

std::vector<TriggerRule> hundredRules(bool withProcess) {
    std::vector<TriggerRule> rules;
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        std::vector<TriggerCriterion> criteria{
            TriggerCriterion::Application{"com.example.app" + n, false},
            TriggerCriterion::Schedule{WeeklySchedule{{1, 2, 3, 4, 5, 6, 7}, i, 600 + i}},
            TriggerCriterion::Network{"10.0." + n + ".0/24"},
        };
        if (withProcess)
            criteria.push_back(TriggerCriterion::Process{"no-such-program-" + n});
        rules.emplace_back("Rule " + n, std::move(criteria));
    }
    return rules;
}

void refresh(benchmark::State& state) {
    const bool withProcess = state.range(0) != 0;
    IdleExecutor executor;
    const Clock& clock = SystemClock::shared();
    // This machine's own readers and this process's user: no simulated Mac.
    const auto user = UserEnvironment::from([](const char* name) -> const char* { return std::getenv(name); });
    auto sources = std::make_shared<NativeTriggerSources>(clock, std::nullopt, user);
    auto monitor = TriggerMonitor::create(executor, clock, sources, [] { return PowerState{}; }, [] {});
    const auto rules = hundredRules(withProcess);
    WakeEngine engine(EngineSnapshot{}, clock.now(), PowerState{}, std::nullopt, false);
    TriggerEvaluator evaluator;
    for (auto _ : state) {
        monitor->configure(rules);
        const TriggerInputs inputs = monitor->read();
        evaluator.reconcile(rules, inputs, engine, clock.now(), clock.uptime(), Calendar::of(user));
        benchmark::DoNotOptimize(evaluator.nextEvaluation(clock.now(), clock.uptime()));
    }
    monitor->stop();
}

} // namespace

BENCHMARK(refresh)->ArgName("process")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(9)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
