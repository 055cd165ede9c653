/*
 * Checks InspectorContent, which reads a power-assertion report through the function it is built
 * with and makes rows only when open is called. Rows list the entries flagged as ours first, then
 * the others, each group in report order. open also replaces the reason list and gives each reason
 * a fresh id. title and detail render one entry's process name, pid, type and request name, with
 * fallbacks when a value is missing.
 */
#include "OculantModel/Settings/InspectorContent.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

// Builds an entry with a default process name, so each case states only what it varies. The braces
// follow PowerAssertionEntry's member order.
PowerAssertionEntry entry(std::int32_t pid, const char* type, bool ours, std::optional<std::string> process = "app",
                          std::optional<std::string> name = std::nullopt) {
    return {pid, std::move(process), type, std::move(name), ours};
}

// Reduces the rows to their pids, which is enough to check their order.
std::vector<std::int32_t> pids(const InspectorContent& model) {
    std::vector<std::int32_t> made;
    for (const auto& row : model.rows())
        made.push_back(row.entry.pid);
    return made;
}

} // namespace

TEST(InspectorContent, OursFirstThenTheOthersInReportOrder) {
    struct Case {
        const char* name;
        std::vector<PowerAssertionEntry> report;
        std::vector<std::int32_t> shown;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"only others", {entry(10, "A", false), entry(5, "B", false)}, {10, 5}},
        {"ours in the middle",
         {entry(3, "A", false), entry(40, "PreventUserIdleSystemSleep", true), entry(7, "B", false),
          entry(40, "PreventUserIdleDisplaySleep", true)},
         {40, 40, 3, 7}},
        {"only ours", {entry(40, "A", true)}, {40}},
    };
    for (const auto& c : cases) {
        int reads = 0;
        // Counting reads proves that construction reads nothing and that one open reads the report
        // exactly once.
        InspectorContent model([&] {
            ++reads;
            return PowerAssertionReport{40, c.report, {}};
        });
        // Before any open there are no rows, even when the report has entries.
        EXPECT_TRUE(model.rows().empty());
        model.open({});
        EXPECT_EQ(reads, 1) << c.name;
        EXPECT_EQ(pids(model), c.shown) << c.name;
    }
}

TEST(InspectorContent, EachOpenIsAFreshSnapshot) {
    std::vector<PowerAssertionEntry> report{entry(1, "A", false)};
    InspectorContent model([&] { return PowerAssertionReport{std::nullopt, report, {}}; });
    // Two equal labels still get distinct ids, so their rows can be told apart.
    model.open({"Build", "Build"});
    ASSERT_EQ(model.reasons().size(), 2u);
    EXPECT_EQ(model.reasons()[0].label, "Build");
    EXPECT_EQ(model.reasons()[1].label, "Build");
    EXPECT_NE(model.reasons()[0].id, model.reasons()[1].id);
    const UUID firstRow = model.rows().at(0).id;

    // The reader captures report by reference, so the next read sees this pushed entry.
    report.push_back(entry(2, "B", false));
    EXPECT_EQ(model.rows().size(), 1u); // nothing changes until the next open
    model.open({});
    EXPECT_TRUE(model.reasons().empty());
    EXPECT_EQ(pids(model), (std::vector<std::int32_t>{1, 2}));
    // Reopening gives a new row id even to the same entry.
    EXPECT_NE(model.rows()[0].id, firstRow);
}

TEST(InspectorContent, RowTexts) {
    struct Case {
        PowerAssertionEntry entry;
        std::string title;
        std::string detail;
    };
    const std::vector<Case> cases{
        {entry(812, "PreventUserIdleSystemSleep", true, "OculantApp", "Oculant: Build"), "OculantApp",
         "PID 812 \u00b7 PreventUserIdleSystemSleep\nOculant: Build"},
        {entry(9, "Unknown", false, std::nullopt, std::nullopt), "Unknown process", "PID 9 \u00b7 Unknown\nUnnamed request"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InspectorContent::title(c.entry), c.title);
        EXPECT_EQ(InspectorContent::detail(c.entry), c.detail);
    }
}
