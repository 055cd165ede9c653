// The history's part of the application's start-up: loading a history.jsonl of 2,000 records
// with 200-character labels (the most the application keeps), then the first save, which finds
// every line as it was read and writes nothing.

#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/History/SessionHistory.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

using namespace oculant;

namespace {

constexpr std::int64_t maximumRecords = 2000;
constexpr std::int64_t maximumBytes = 2'097'152;
constexpr int retentionDays = 30;

// A state folder holding a full history, made once; removed at exit.
struct FullHistory {
    std::filesystem::path directory;
    Date now = Date::systemNow();

    FullHistory() {
        directory =
            std::filesystem::temp_directory_path() / ("oculant-history-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        std::vector<SessionRecord> records;
        for (int n = 0; n < maximumRecords; ++n) {
            SessionRecord record;
            record.id = UUID::random();
            record.holdID = UUID::random();
            record.source = HoldSource::cli;
            // 200 characters, nearly all of them three bytes long.
            record.label = "Session " + std::to_string(n) + " ";
            for (std::size_t characters = record.label.size(); characters < 200; ++characters)
                record.label += "\xe6\xbc\xa2";
            record.startedAt = now.adding(-(maximumRecords - n) * 60.0 - 30);
            record.lastObservedAt = now.adding(-(maximumRecords - n) * 60.0);
            record.endedAt = record.lastObservedAt;
            record.endReason = HoldEndReason::stopped;
            records.push_back(std::move(record));
        }
        HistoryStore store(directory, maximumRecords, maximumBytes);
        store.save(SessionHistory::recovering(std::move(records), {}), now, retentionDays, true);
        if (store.load(now, retentionDays).records().size() != maximumRecords)
            throw std::runtime_error("the generated history does not load whole");
    }
    ~FullHistory() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

FullHistory& fullHistory() {
    static FullHistory history;
    return history;
}

void BM_LoadFullHistory(benchmark::State& state) {
    auto& full = fullHistory();
    for (auto _ : state) {
        HistoryStore store(full.directory, maximumRecords, maximumBytes);
        benchmark::DoNotOptimize(store.load(full.now, retentionDays));
    }
}
BENCHMARK(BM_LoadFullHistory)->Unit(benchmark::kMillisecond);

void BM_LoadThenFirstSave(benchmark::State& state) {
    auto& full = fullHistory();
    for (auto _ : state) {
        HistoryStore store(full.directory, maximumRecords, maximumBytes);
        SessionHistory history = store.load(full.now, retentionDays);
        store.update(history, full.now, retentionDays, true);
        benchmark::DoNotOptimize(history);
    }
}
BENCHMARK(BM_LoadThenFirstSave)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
