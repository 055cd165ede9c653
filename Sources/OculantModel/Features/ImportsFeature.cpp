/*
 * Imports a chosen picture as a menu-bar icon or a chosen file as a cue sound, and manages what
 * those imports leave in settings and on disk. Both imports go through readImportedFile: a
 * dedicated jthread reads and prepares the file, then posts the result to the core's executor,
 * where a Store callback saves the file, applies the settings and reports to `completion`. Each
 * worker is kept in m_readers under a counter key until its result arrives. Every store or removal
 * applies settings first, deletes a replaced file only when no slot or cue still refers to it, and
 * then announces the change.
 */
#include "OculantModel/Features/ImportsFeature.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Feedback/FeedbackSoundStore.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"

#include <set>

#include <sys/stat.h>

namespace oculant {

namespace {

constexpr std::string_view idleNeedsActive = "Import a valid active PNG before adding an idle PNG.";
constexpr std::string_view previousNotRemoved =
    "The new icon is saved, but its previous file couldn't be removed: ";
constexpr std::string_view previousSoundNotRemoved =
    "The new sound is saved, but the previous imported file couldn't be removed: ";
constexpr std::string_view notificationsNotSaved = "Couldn't save notification settings: ";

} // namespace

ImportsFeature::ImportsFeature(ModelCore& core, CustomGlyphStoring& customGlyphs, StatusPresentation& status,
                               FeedbackControlling& feedback)
    : m_core(core), m_customGlyphs(customGlyphs), m_status(status), m_feedback(feedback) {}

ImportsFeature::~ImportsFeature() = default;

void ImportsFeature::importCustomGlyph(std::filesystem::path path, CustomGlyphVariant variant,
                                       std::stop_token cancellation,
                                       std::function<void(std::exception_ptr)> completion) {
    // The name is taken now because `path` is moved into the worker below.
    std::string name = path.filename().string();
    // Decoding and rendering the picture happen on the worker too: the main thread only stores
    // the small icon that comes of it.
    const CustomGlyphStoring& glyphs = m_customGlyphs;
    // The icon's render runs on the worker through `glyphs`, a reference to m_customGlyphs.
    readImportedFile(
        std::move(path), &CustomGlyphStoring::readInput,
        [&glyphs](std::string bytes) { return glyphs.render(bytes); }, std::move(cancellation),
        [variant, name = std::move(name)](ImportsFeature& imports, std::string_view rendered,
                                          std::exception_ptr refusal) {
            // The render's refusal is passed along, not thrown here, so storeCustomGlyph can check
            // the gate and the idle rule before it.
            imports.storeCustomGlyph(rendered, refusal, name, variant);
        },
        std::move(completion));
}

void ImportsFeature::importFeedbackSound(std::filesystem::path path, FeedbackCue cue,
                                         std::stop_token cancellation,
                                         std::function<void(std::exception_ptr)> completion) {
    std::string name = path.filename().string();
    // Sound bytes are stored as read; the identity preparation never refuses, so this Store
    // ignores its third argument.
    readImportedFile(
        std::move(path), &FeedbackSoundStore::readInput, [](std::string bytes) { return bytes; },
        std::move(cancellation),
        [cue, name = std::move(name)](ImportsFeature& imports, std::string_view bytes, std::exception_ptr) {
            imports.storeFeedbackSound(bytes, name, cue);
        },
        std::move(completion));
}

void ImportsFeature::readImportedFile(std::filesystem::path path,
                                      std::string (*read)(const std::filesystem::path&),
                                      std::function<std::string(std::string bytes)> prepare,
                                      std::stop_token cancellation, Store store,
                                      std::function<void(std::exception_ptr)> completion) {
    // The read and the preparation run on a worker of its own, so neither a slow file nor a
    // dear picture holds the main thread; the rest happens back here.
    const std::uint64_t worker = m_nextReader++;
    // The posted result holds only a weak reference, so it does nothing once the feature is gone.
    std::weak_ptr<ImportsFeature> weak = m_core.weakRef(this);
    Executor& executor = m_core.executor();
    // The jthread's own stop token, `ending`, is requested when its entry is destroyed, which
    // joins it; `cancellation` is the caller's.
    m_readers.emplace(worker,
                      std::jthread([weak, &executor, worker, path = std::move(path), read, prepare = std::move(prepare),
                                    cancellation, store = std::move(store),
                                    completion = std::move(completion)](std::stop_token ending) mutable {
                          std::string bytes;
                          std::exception_ptr failure;
                          std::exception_ptr refusal;
                          try {
                              // A cancellation already requested skips the read and reports as a
                              // read failure.
                              if (cancellation.stop_requested())
                                  throw CancellationError();
                              bytes = read(path);
                          } catch (...) {
                              failure = std::current_exception();
                          }
                          // Preparation is skipped after a failed read or either stop request;
                          // `bytes` then stays as read and is not stored.
                          if (!failure && !cancellation.stop_requested() && !ending.stop_requested()) {
                              try {
                                  bytes = prepare(std::move(bytes));
                              } catch (...) {
                                  refusal = std::current_exception();
                              }
                          }
                          // A result is posted in every case, so `completion` runs once unless the
                          // feature is gone.
                          executor.post([weak, worker, cancellation, bytes = std::move(bytes), failure, refusal,
                                         store = std::move(store), completion = std::move(completion)] {
                              const auto imports = weak.lock();
                              if (!imports)
                                  return;
                              // The worker has posted its result and is ending; joining it takes no time.
                              imports->m_readers.erase(worker);
                              // A read failure wins over a later cancellation; a cancellation wins
                              // over storing.
                              if (failure)
                                  return completion(failure);
                              if (cancellation.stop_requested())
                                  return completion(std::make_exception_ptr(CancellationError()));
                              try {
                                  // A Store may throw, and that failure reaches `completion`
                                  // instead of success.
                                  store(*imports, bytes, refusal);
                              } catch (...) {
                                  return completion(std::current_exception());
                              }
                              completion(nullptr);
                          });
                      }));
}

// Checks run in a fixed order: the new-work gate, then for idle an active icon that loads, then
// the render's refusal, and only then is a file written.
void ImportsFeature::storeCustomGlyph(std::string_view rendered, std::exception_ptr refusal,
                                      const std::string& name, CustomGlyphVariant variant) {
    if (!m_core.allowNewWork(false))
        throw InputError(m_core.message().value_or(std::string(ModelText::unavailable)));
    if (variant == CustomGlyphVariant::idle) {
        bool loads = false;
        if (const auto& active = m_core.settings().customGlyph) {
            try {
                // Loading the active icon is the test; any exception from it counts as not
                // loading.
                m_customGlyphs.image(*active);
                loads = true;
            } catch (const std::exception&) {
            }
        }
        if (!loads)
            throw InputError(std::string(idleNeedsActive));
    }

    // The picture's own refusal comes after the model's and the slot's.
    if (refusal)
        std::rethrow_exception(refusal);
    // The file is saved before settings refer to it, so settings never name an icon without a
    // file.
    const CustomGlyph glyph = m_customGlyphs.store(rendered, name);
    AppSettings settings = m_core.settings();
    std::optional<CustomGlyph>& slot =
        variant == CustomGlyphVariant::active ? settings.customGlyph : settings.customIdleGlyph;
    const std::optional<CustomGlyph> previous = slot;
    slot = glyph;
    // Storing either variant turns imported icons on.
    settings.useCustomGlyph = true;
    try {
        m_core.applySettings(settings);
    } catch (...) {
        try {
            // A failure deleting the new file is swallowed, so the settings failure is the one
            // rethrown.
            m_customGlyphs.remove(glyph);
        } catch (const std::exception&) {
        }
        throw;
    }
    m_status.clearCustomGlyphIssue();
    try {
        // If the other slot still holds the replaced icon, removeUnusedCustomGlyphs keeps it.
        removeUnusedCustomGlyphs({previous});
    } catch (const std::exception& error) {
        // The new icon is already in use, so a failed deletion only sets the message.
        m_core.setMessage(std::string(previousNotRemoved) + error.what());
    }
    m_core.announceChange();
}

// Settings change first, so the file is deleted only once nothing refers to it; a deletion failure
// then throws after the change stands.
void ImportsFeature::removeCustomIdleGlyph() {
    AppSettings settings = m_core.settings();
    const std::optional<CustomGlyph> previous = settings.customIdleGlyph;
    settings.customIdleGlyph.reset();
    m_core.applySettings(settings);
    m_status.clearCustomGlyphIssue();
    removeUnusedCustomGlyphs({previous});
    m_core.announceChange();
}

// Each previous slot is passed, and removeUnusedCustomGlyphs deletes a shared icon only once.
void ImportsFeature::removeCustomGlyph() {
    AppSettings settings = m_core.settings();
    const std::optional<CustomGlyph> previousActive = settings.customGlyph;
    const std::optional<CustomGlyph> previousIdle = settings.customIdleGlyph;
    settings.customGlyph.reset();
    settings.customIdleGlyph.reset();
    settings.useCustomGlyph = false;
    m_core.applySettings(settings);
    m_status.clearCustomGlyphIssue();
    removeUnusedCustomGlyphs({previousActive, previousIdle});
    m_core.announceChange();
}

void ImportsFeature::removeUnusedCustomGlyphs(const std::vector<std::optional<CustomGlyph>>& candidates) {
    // Icons the current settings still hold are seeded into `kept`; inserting each candidate also
    // drops duplicates. Example: both slots held id A, now cleared: the first A inserts and is
    // removed, the second A fails to insert and is skipped.
    std::set<UUID> kept;
    for (const auto& held : {m_core.settings().customGlyph, m_core.settings().customIdleGlyph})
        if (held)
            kept.insert(held->id);
    for (const auto& candidate : candidates) {
        if (!candidate || !kept.insert(candidate->id).second)
            continue;
        m_customGlyphs.remove(*candidate);
    }
}

void ImportsFeature::storeFeedbackSound(std::string_view bytes, const std::string& name, FeedbackCue cue) {
    if (!m_core.allowNewWork(false))
        throw InputError(m_core.message().value_or(std::string(ModelText::unavailable)));
    // Only the imported files are touched here, never the bundle's sounds.
    const FeedbackSoundStore store(m_core.stateDirectory(), {});
    // The sound file is written before any settings change refers to it.
    const FeedbackSound sound = store.save(bytes, name);
    try {
        // setFeedbackSound checks the gate again; its failure or the settings failure removes the
        // new file.
        setFeedbackSound(sound, cue);
    } catch (...) {
        try {
            store.remove(sound.id);
        } catch (const std::exception&) {
        }
        throw;
    }
}

void ImportsFeature::setFeedbackSound(const FeedbackSound& sound, FeedbackCue cue) {
    if (!m_core.allowNewWork(false))
        throw InputError(m_core.message().value_or(std::string(ModelText::unavailable)));
    // The replaced sound is read before the change, while it is still the cue's choice.
    const FeedbackSound previous = m_core.settings().feedback.choice(cue);
    AppSettings settings = m_core.settings();
    settings.feedback.choice(cue) = sound;
    m_core.applySettings(settings);

    // The replaced file goes only once no cue refers to it.
    if (previous.isCustom()) {
        bool referred = false;
        // The changed cue is included, so choosing the same imported sound again keeps its file.
        for (const FeedbackCue each : allFeedbackCues) {
            const FeedbackSound& held = m_core.settings().feedback.choice(each);
            referred = referred || (held.isCustom() && held.id == previous.id);
        }
        if (!referred) {
            try {
                FeedbackSoundStore(m_core.stateDirectory(), {}).remove(previous.id);
            } catch (const std::exception& error) {
                // The new choice is already saved, so a failed deletion only sets the message.
                m_core.setMessage(std::string(previousSoundNotRemoved) + error.what());
            }
        }
    }
    m_core.announceChange();
}

bool ImportsFeature::feedbackSoundMissing(const FeedbackSound& sound) const {
    if (!sound.isCustom())
        return false;
    struct stat info {};
    const std::filesystem::path file = FeedbackSoundStore(m_core.stateDirectory(), {}).file(sound.id);
    // lstat does not follow links, so a symlink in the file's place counts as missing.
    return ::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode);
}

// The gate is checked before asking and again in the answer, since the permission request answers
// later.
void ImportsFeature::enableFeedbackNotifications(std::function<void(bool enabled)> completion) {
    if (!m_core.allowNewWork(false))
        return completion(false);
    std::weak_ptr<ImportsFeature> weak = m_core.weakRef(this);
    m_feedback.requestPermission([weak, completion = std::move(completion)](bool allowed) {
        const auto imports = weak.lock();
        // A refused permission, a gone feature or a closed gate all report notifications off
        // without changing settings.
        if (!imports || !allowed || !imports->m_core.allowNewWork(false))
            return completion(false);
        ModelCore& core = imports->m_core;
        AppSettings settings = core.settings();
        settings.feedback.notifications = true;
        try {
            core.applySettings(settings);
        } catch (const std::exception& error) {
            // The failure is reported and announced so the settings view shows notifications still
            // off.
            core.reportSettingsSaveFailure(std::string(notificationsNotSaved) + error.what());
            core.announceChange();
            return completion(false);
        }
        core.announceChange();
        completion(true);
    });
}

} // namespace oculant
