/*
 * Imports and sets the sounds played for feedback cues, and turns on feedback notifications.
 * importFeedbackSound reads the file through readImportedFile. storeFeedbackSound then saves the
 * bytes in the store under the state directory and passes the result to setFeedbackSound. That
 * method writes the sound into the settings and deletes the replaced imported file once no cue
 * still uses it. Every entry point first checks allowNewWork(false).
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Feedback/FeedbackSoundStore.h"

#include <exception>

namespace oculant {

namespace {

constexpr std::string_view unavailable = "Oculant is unavailable.";
constexpr std::string_view previousSoundNotRemoved =
    "The new sound is saved, but the previous imported file couldn't be removed: ";
constexpr std::string_view notificationsNotSaved = "Couldn't save notification settings: ";

} // namespace

void AppModel::importFeedbackSound(std::filesystem::path path, FeedbackCue cue, std::stop_token cancellation,
                                   std::function<void(std::exception_ptr)> completion) {
    std::string name = path.filename().string();
    readImportedFile(std::move(path), &FeedbackSoundStore::readInput, std::move(cancellation),
                     [cue, name = std::move(name)](AppModel& model, std::string_view bytes) {
                         model.storeFeedbackSound(bytes, name, cue);
                     },
                     std::move(completion));
}

void AppModel::storeFeedbackSound(std::string_view bytes, const std::string& name, FeedbackCue cue) {
    if (!allowNewWork(false))
        throw InputError(m_message.value_or(std::string(unavailable)));
    // Only the imported files are touched here, never the bundle's sounds.
    const FeedbackSoundStore store(stateDirectory(), {});
    // save returns the new sound with its id, which is the id removed again if applying fails.
    const FeedbackSound sound = store.save(bytes, name);
    try {
        setFeedbackSound(sound, cue);
    } catch (...) {
        try {
            store.remove(sound.id);
        } catch (const std::exception&) {
        }
        throw;
    }
}

void AppModel::setFeedbackSound(const FeedbackSound& sound, FeedbackCue cue) {
    if (!allowNewWork(false))
        throw InputError(m_message.value_or(std::string(unavailable)));
    // Read before applySettings, because m_preferences already holds the new choice afterwards.
    const FeedbackSound previous = m_preferences.feedback.choice(cue);
    AppSettings settings = m_preferences;
    settings.feedback.choice(cue) = sound;
    applySettings(settings);

    // The replaced file goes only once no cue refers to it.
    if (previous.isCustom()) {
        // Example: two cues both hold custom sound X. Replacing X for one cue leaves the other
        // still referring to X, so the file stays.
        bool referred = false;
        for (const FeedbackCue each : allFeedbackCues) {
            const FeedbackSound& held = m_preferences.feedback.choice(each);
            referred = referred || (held.isCustom() && held.id == previous.id);
        }
        if (!referred) {
            try {
                FeedbackSoundStore(stateDirectory(), {}).remove(previous.id);
            } catch (const std::exception& error) {
                setMessage(std::string(previousSoundNotRemoved) + error.what());
            }
        }
    }
    announceChange();
}

void AppModel::enableFeedbackNotifications(std::function<void(bool enabled)> completion) {
    // completion gets false when work is refused, when permission is denied, when the model is
    // gone, or when the save fails.
    if (!allowNewWork(false))
        return completion(false);
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_feedback->requestPermission([weak, completion = std::move(completion)](bool allowed) {
        const auto model = weak.lock();
        // allowNewWork is checked again, since the model may have changed while the permission
        // request was pending.
        if (!model || !allowed || !model->allowNewWork(false))
            return completion(false);
        AppSettings settings = model->m_preferences;
        settings.feedback.notifications = true;
        try {
            model->applySettings(settings);
        } catch (const std::exception& error) {
            // The failure is shown as the model message and announced, and notifications stay as
            // they were.
            model->setMessage(std::string(notificationsNotSaved) + error.what());
            model->announceChange();
            return completion(false);
        }
        model->announceChange();
        completion(true);
    });
}

} // namespace oculant
