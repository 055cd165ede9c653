/*
 * Tests how FeedbackSettings and FeedbackSound read and write JSON, check their values, and map a
 * FeedbackCue to its choice and sound switch. Missing or null keys fall back to the defaults. A
 * wrong type throws JSONDecodeError, while an out-of-range value is only reported later by
 * validationMessage(). The helpers parse text first, so each test can feed raw JSON strings
 * straight to fromJSON.
 */
#include "OculantServices/Feedback/FeedbackSettings.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/Texts.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::repeated;

namespace {

FeedbackSettings decodeFeedback(const std::string& text) {
    return FeedbackSettings::fromJSON(parseJSON(text));
}

FeedbackSound sound(const std::string& text) {
    return FeedbackSound::fromJSON(parseJSON(text));
}

// A fixed UUID makes the encoded text predictable, so the substring check in the round-trip test
// can spell out the exact id.
const UUID soundID = *UUID::parse("11111111-2222-4333-8444-555555555555");

} // namespace

TEST(FeedbackSettings, EmptyOrNullKeysGiveTheDefaults) {
    const FeedbackSettings defaults;
    EXPECT_FALSE(defaults.notifications);
    EXPECT_TRUE(defaults.sessionStarts && defaults.sessionEnds && defaults.triggerStarts &&
                defaults.triggerEnds && defaults.guardStops);
    EXPECT_FALSE(defaults.includeAutomation || defaults.startSound || defaults.endSound ||
                 defaults.extendSound);
    EXPECT_EQ(defaults.startChoice, FeedbackSound::awake());
    EXPECT_EQ(defaults.endChoice, FeedbackSound::rest());
    EXPECT_EQ(defaults.extendChoice, FeedbackSound::extended());

    // An empty object decodes to the default-constructed value, so every key is optional.
    EXPECT_EQ(decodeFeedback("{}"), defaults);
    JSON nulls = defaults.toJSON();
    // Checking for 14 keys means the loop below nulls every field the encoder writes, so no
    // default goes unchecked.
    ASSERT_EQ(nulls.size(), 14u);
    for (auto& [key, value] : nulls.items())
        value = nullptr;
    EXPECT_EQ(FeedbackSettings::fromJSON(nulls), defaults);
}

TEST(FeedbackSettings, EncodingRoundTripsAndKeepsCustomChoices) {
    FeedbackSettings settings;
    settings.notifications = true;
    settings.guardStops = false;
    settings.reminderMinutes = 90;
    settings.extendSound = true;
    settings.startChoice = FeedbackSound::custom(soundID, "Bell / high");
    settings.endChoice = FeedbackSound::extended();
    const std::string text = writeJSON(settings.toJSON());
    // The writer escapes the slash in "Bell / high" as \/, and a custom choice is nested as
    // {"custom":{"id":…,"name":…}}.
    EXPECT_NE(
        text.find(
            R"("startChoice":{"custom":{"id":"11111111-2222-4333-8444-555555555555","name":"Bell \/ high"}})"),
        std::string::npos);
    EXPECT_EQ(decodeFeedback(text), settings);
    EXPECT_EQ(decodeFeedback(writeJSON(FeedbackSettings().toJSON())), FeedbackSettings());
}

TEST(FeedbackSettings, DecodingIsStrictAboutTypesButNotRanges) {
    // Each text has one wrong type: a string for a bool, a fraction for an integer, a number for a
    // bool, a string where a sound object belongs, and an id that is not a UUID.
    for (const char* text :
         {R"({"notifications":"yes"})", R"({"reminderMinutes":1.5})", R"({"guardStops":1})",
          R"({"endChoice":"rest"})", R"({"startChoice":{"custom":{"id":"x","name":"a"}}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeFeedback(text), JSONDecodeError);
    }
    // Unknown keys such as "extra" are ignored, and a value outside the valid range passes
    // decoding unchanged.
    const FeedbackSettings loose = decodeFeedback(R"({"reminderMinutes":-7,"extra":true})");
    EXPECT_EQ(loose.reminderMinutes, -7) << "not clamped while decoding";
}

TEST(FeedbackSettings, ValidationReportsTheFirstProblem) {
    struct Case {
        std::int64_t reminder;
        std::string customName;
        const char* expected; // nullptr: valid
    };
    const std::string reminder = "Choose reminders from 1 minute to 24 hours, or Off.";
    const std::string name = "The custom sound name is invalid.";
    // Reminders from 0 to 1440 are valid. With {2000, ""} both checks fail, but the reminder
    // sentence wins, so the reminder is checked first. An empty name is invalid. Names are limited
    // to 200 letters: 200 letters of e plus a combining mark are 400 code points and 600 bytes,
    // and they still pass, so the limit counts each letter with its mark.
    const Case cases[] = {
        {0, "ok", nullptr},
        {1440, "ok", nullptr},
        {1441, "ok", reminder.c_str()},
        {-1, "ok", reminder.c_str()},
        {2000, "", reminder.c_str()},
        {5, "", name.c_str()},
        {5, std::string(200, 'a'), nullptr},
        {5, std::string(201, 'a'), name.c_str()},
        {5, repeated("e\xCC\x81", 200), nullptr}, // 200 accented letters built with combining marks
        {5, repeated("e\xCC\x81", 201), name.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reminder);
        FeedbackSettings settings;
        settings.reminderMinutes = c.reminder;
        settings.extendChoice = FeedbackSound::custom(soundID, c.customName);
        const auto message = settings.validationMessage();
        if (c.expected)
            EXPECT_EQ(message, std::string(c.expected));
        else
            EXPECT_FALSE(message) << *message;
    }
}

TEST(FeedbackSound, OneKeyObjects) {
    // Only the single key matters for a built-in sound, so the contents of its object are ignored.
    EXPECT_EQ(sound(R"({"awake":{}})"), FeedbackSound::awake());
    EXPECT_EQ(sound(R"({"awake":{"anything":1}})"), FeedbackSound::awake());
    // An unknown key beside a known one is skipped. It does not count toward the one-key rule,
    // which is why {"chime":{}} and {} both fail as zero keys.
    EXPECT_EQ(sound(R"({"rest":{},"unknown":2})"), FeedbackSound::rest());
    EXPECT_EQ(sound(R"({"custom":{"id":"11111111-2222-4333-8444-555555555555","name":""}})"),
              FeedbackSound::custom(soundID, ""))
        << "names are checked by validation, not decoding";

    for (const char* text : {R"({"awake":{},"rest":{}})", R"({"chime":{}})", R"({})"}) {
        SCOPED_TRACE(text);
        try {
            sound(text);
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // A built-in's value must be an object (true and null fail), the whole value must be an
    // object, and a custom sound needs a name.
    for (const char* text : {R"({"awake":true})", R"({"awake":null})", R"("awake")",
                             R"({"custom":{"id":"11111111-2222-4333-8444-555555555555"}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(sound(text), JSONDecodeError);
    }
}

TEST(FeedbackCue, RawValuesAndChoices) {
    EXPECT_EQ(feedbackCueFrom("Start"), FeedbackCue::start);
    EXPECT_EQ(feedbackCueFrom("Extend"), FeedbackCue::extend);
    // Raw cue values match case-sensitively, so "start" gives no cue.
    EXPECT_FALSE(feedbackCueFrom("start"));
    FeedbackSettings settings;
    settings.endSound = true;
    // choice() returns a reference, so assigning through it changes extendChoice itself.
    settings.choice(FeedbackCue::extend) = FeedbackSound::awake();
    EXPECT_EQ(settings.extendChoice, FeedbackSound::awake());
    EXPECT_EQ(settings.choice(FeedbackCue::end), FeedbackSound::rest());
    // soundEnabled reads the per-cue flag: endSound is true here, while startSound keeps its
    // default of false.
    EXPECT_TRUE(settings.soundEnabled(FeedbackCue::end));
    EXPECT_FALSE(settings.soundEnabled(FeedbackCue::start));
}
