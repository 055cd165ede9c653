/*
 * Checks ModelSignals, the Qt adapter that observes an AppModel. Each model notice is re-emitted
 * at once as fieldChanged. A single changed signal arrives only once the event loop runs, and
 * never while the model is still working. The adapter adds one observer, removes it and any posted
 * change when destroyed, and keeps no strong reference to the model.
 */
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantUI/ModelSignals.h"
#include "support/AppModelFixture.h"

#include <QCoreApplication>
#include <algorithm>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

bool contains(const std::vector<ModelField>& fields, ModelField field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

} // namespace

TEST(ModelSignals, EveryNoticeBecomesASignalAndTheTurnEndsInOneChange) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    f.executor.runPending();
    // Flushes anything queued by begin(), so the counts below start from nothing.
    QCoreApplication::processEvents(); // nothing from before the adapter

    ModelSignals adapter(model);
    std::vector<ModelField> fields;
    int changes = 0;
    QObject::connect(&adapter, &ModelSignals::fieldChanged, [&](ModelField field) { fields.push_back(field); });
    QObject::connect(&adapter, &ModelSignals::changed, [&] { ++changes; });

    // Starting a hold notifies engine, history and change synchronously, before any event
    // processing.
    model->holds().start(600, false);
    EXPECT_TRUE(contains(fields, ModelField::engine));
    EXPECT_TRUE(contains(fields, ModelField::history));
    EXPECT_TRUE(contains(fields, ModelField::change));
    EXPECT_FALSE(contains(fields, ModelField::message)) << "the message did not change";
    EXPECT_EQ(changes, 0) << "not while the model is at work";

    model->setMessage("Hello.");
    EXPECT_EQ(fields.back(), ModelField::message);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    // A second turn of the loop brings no further change, so one turn of notices yields exactly
    // one.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
}

TEST(ModelSignals, DestroyingTheAdapterStopsItsNotices) {
    ModelFixture f;
    auto model = f.make();
    const std::size_t before = model->observerCount();
    int changes = 0;
    {
        ModelSignals adapter(model);
        QObject::connect(&adapter, &ModelSignals::changed, [&] { ++changes; });
        // The adapter registers exactly one observer with the model.
        EXPECT_EQ(model->observerCount(), before + 1);
        model->setMessage("Pending.");
    }
    EXPECT_EQ(model->observerCount(), before);
    model->setMessage("After.");
    QCoreApplication::processEvents();
    // The message set after the block reaches no one, and the change posted inside the block is
    // not delivered either.
    EXPECT_EQ(changes, 0) << "a change posted before the adapter went is dropped with it";
}

TEST(ModelSignals, TheModelMayGoFirst) {
    ModelFixture f;
    auto model = f.make();
    auto adapter = std::make_unique<ModelSignals>(model);
    std::weak_ptr<AppModel> weak = model;
    model.reset();
    // Destroying the adapter after its model is gone must also be harmless.
    EXPECT_TRUE(weak.expired()) << "the adapter holds the model weakly";
    adapter.reset();
}
