/*
 * Checks the sidebar's page list and its lookups, PageIdentity equality and hashing, and when
 * SettingsNavigation tells its observers. A change to the requested page is reported only when it
 * is a real change, while every raise of either epoch is reported. An observer may unregister
 * itself during a notice without the other observers missing theirs.
 */
#include "OculantModel/Settings/PageIdentity.h"
#include "OculantModel/Settings/SettingsNavigation.h"
#include "OculantModel/Settings/SettingsPage.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace oculant;

TEST(SettingsPage, TitlesAreTheRawValuesInSidebarOrder) {
    std::vector<std::string> titles;
    for (const SettingsPage page : allSettingsPages()) {
        titles.emplace_back(title(page));
        // Each page's raw value maps back to the same page.
        EXPECT_EQ(settingsPageFrom(rawValue(page)), page);
        EXPECT_FALSE(pageDetail(page).empty());
        EXPECT_FALSE(themeIconName(page).empty());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Overview", "General", "Menu Bar", "Keep Awake", "Battery & Safety",
                                                "Closed Lid", "Hot Keys", "Triggers", "Drive Alive",
                                                "Notifications & Sounds", "Why Awake", "Statistics", "Automation",
                                                "Advanced", "About"}));
    // Lookup matches the exact title, so lower-case "overview" and a name not in the list both
    // give nothing.
    EXPECT_EQ(settingsPageFrom("overview"), std::nullopt);
    EXPECT_EQ(settingsPageFrom("Inspector"), std::nullopt);
    EXPECT_EQ(symbol(SettingsPage::safety), "battery.50percent");
    EXPECT_EQ(pageDetail(SettingsPage::about), "Version, license and links.");
}

TEST(PageIdentity, EqualOnlyWithTheSamePageAndEpoch) {
    const std::vector<PageIdentity> distinct{
        {std::nullopt, 0}, {std::nullopt, 1}, {SettingsPage::overview, 0}, {SettingsPage::overview, 1},
        {SettingsPage::about, 0},
    };
    // A set built from the five identities keeps all five, so neither a missing page nor epoch
    // zero collapses into another entry.
    std::unordered_set<PageIdentity, PageIdentityHash> set(distinct.begin(), distinct.end());
    EXPECT_EQ(set.size(), distinct.size());
    for (std::size_t a = 0; a < distinct.size(); ++a)
        for (std::size_t b = 0; b < distinct.size(); ++b)
            EXPECT_EQ(distinct[a] == distinct[b], a == b) << a << " " << b;
    // Two equal identities built separately hash the same.
    EXPECT_EQ(PageIdentityHash{}(PageIdentity{SettingsPage::about, 3}), PageIdentityHash{}(PageIdentity{SettingsPage::about, 3}));
}

TEST(SettingsNavigation, TellsOnlyRealChanges) {
    SettingsNavigation navigation;
    std::vector<SettingsNavigation::Field> told;
    navigation.observe([&](SettingsNavigation::Field field) { told.push_back(field); });

    navigation.show(SettingsPage::about);
    navigation.show(SettingsPage::about); // already requested and not applied: no second notice
    EXPECT_EQ(navigation.requested(), SettingsPage::about);
    // Clearing a pending request is a change and is reported; clearing it again is not.
    navigation.setRequested(std::nullopt);
    navigation.setRequested(std::nullopt);
    // Every raise is reported, even back to back, and two raises leave the presentation epoch at
    // 2.
    navigation.raisePresentationEpoch();
    navigation.raisePresentationEpoch();
    navigation.raiseSheetEpoch();

    using F = SettingsNavigation::Field;
    EXPECT_EQ(told, (std::vector<F>{F::requested, F::requested, F::presentationEpoch, F::presentationEpoch,
                                    F::sheetEpoch}));
    EXPECT_EQ(navigation.presentationEpoch(), 2);
    EXPECT_EQ(navigation.sheetEpoch(), 1);
}

TEST(SettingsNavigation, AnObserverMayRemoveItselfWhileTold) {
    SettingsNavigation navigation;
    int first = 0;
    int second = 0;
    SettingsNavigation::ObserverID id = 0;
    id = navigation.observe([&](SettingsNavigation::Field) {
        ++first;
        // The first observer drops itself during the first raise, so it counts 1, while the
        // second, still registered, sees both raises.
        navigation.removeObserver(id);
    });
    navigation.observe([&](SettingsNavigation::Field) { ++second; });
    navigation.raiseSheetEpoch();
    navigation.raiseSheetEpoch();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}
