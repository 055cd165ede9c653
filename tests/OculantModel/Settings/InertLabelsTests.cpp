/*
 * Checks that hold labels are made inert for display. inertText maps control characters, direction
 * controls and ill-formed UTF-8 to visible characters and leaves other scripts as they are. Every
 * settings page that shows a hold label or a history record's label must give the same result. The
 * single table inertCases drives both tests, so a new case is checked against inertText and
 * against the closed-lid, overview, inspector and statistics texts at once.
 */
#include "OculantCore/History/SessionRecord.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantModel/Settings/ClosedLidContent.h"
#include "OculantModel/Settings/InspectorContent.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "OculantModel/Settings/StatisticsContent.h"
#include "support/AppModelFixture.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// name labels the trace, label is the raw text that is stored, and shown is what a row must
// display.
struct InertCase {
    const char* name;
    std::string label;
    std::string shown;
};

// Labels with control and direction characters, and what a row shows of them.
const InertCase inertCases[] = {
    {"plain", "Build", "Build"},
    {"a tab", "Build\tnightly", "Build\u2409nightly"},
    {"line breaks", "a\r\nb", "a\u240D\u240Ab"},
    {"nothing and escape", std::string("a\0b\x1B", 4), "a\u2400b\u241B"},
    {"delete and a C1 control", "a\x7F\u0085", "a\u2421\uFFFD"},
    {"a right-to-left override", "\u202E(20m left)", "\uFFFD(20m left)"},
    {"embeddings, isolates and marks", "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
     "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"line and paragraph separators", "a\u2028b\u2029c", "a\uFFFDb\uFFFDc"},
    {"ill-formed UTF-8", "a\xC3(", "a\uFFFD("},
    {"right-to-left letters and other scripts stay", "\u05D1\u05E0\u05D9\u05D4 \u00E9\u6F22 \U0001F600",
     "\u05D1\u05E0\u05D9\u05D4 \u00E9\u6F22 \U0001F600"},
};

} // namespace

TEST(InertLabels, ControlAndDirectionCharactersShowAsStandIns) {
    for (const InertCase& c : inertCases) {
        SCOPED_TRACE(c.name);
        // The table expects each C0 control and delete to become one visible character each. C1
        // controls, direction controls, line and paragraph separators and ill-formed bytes all
        // become U+FFFD, while Hebrew, accented Latin, CJK and emoji pass through unchanged.
        EXPECT_EQ(inertText(c.label), c.shown);
    }
}

// Every settings page that lists holds or their history shows a label's control and direction
// characters as stand-ins, so the row keeps one line and the text after the label its order.
TEST(InertLabels, SettingsPagesShowHoldLabelsInertly) {
    ModelFixture f;
    EngineSnapshot snapshot;
    // Each case gets one saved manual hold, and all are stored before the model is made so they
    // load in table order.
    for (const InertCase& c : inertCases)
        snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1200, c.label));
    StateStore(f.state.path()).save(snapshot);
    const auto model = f.make();
    // This guards the index pairing below: if the engine dropped or merged a hold, the rows would
    // no longer line up with the cases.
    ASSERT_EQ(model->engine().holds().size(), std::size(inertCases));

    const ClosedLidContent closedLid = ClosedLidContent::make(*model);
    const OverviewContent overview = OverviewContent::make(*model);
    std::vector<std::string> reasons;
    for (const Hold& hold : model->engine().holds())
        reasons.push_back(hold.label);
    // The inspector receives the labels as plain reasons with an empty assertion report, since
    // only its reason rows are checked.
    InspectorContent inspector([] { return PowerAssertionReport{}; });
    inspector.open(reasons);
    ASSERT_EQ(closedLid.holds.size(), std::size(inertCases));
    ASSERT_EQ(overview.reasons.size(), std::size(inertCases));
    ASSERT_EQ(inspector.reasons().size(), std::size(inertCases));
    for (std::size_t index = 0; index < std::size(inertCases); ++index) {
        const InertCase& c = inertCases[index];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(closedLid.holds[index].label, c.shown);
        EXPECT_EQ(overview.reasons[index].title, c.shown);
        EXPECT_EQ(inspector.reasons()[index].label, c.shown);
        // A history record made from the same raw label, started and last observed at now, checks
        // the statistics row title without storing anything.
        SessionRecord record;
        record.label = c.label;
        record.startedAt = f.clock.now();
        record.lastObservedAt = f.clock.now();
        EXPECT_EQ(StatisticsContent::row(record, f.clock.now(), utcEnglish).title, c.shown);
    }
}
