/*
 * Imports custom glyph images for the active and idle variants and removes them again.
 * readImportedFile reads a file on its own jthread and posts the result back to the executor.
 * There the worker's entry is erased and the store step runs. storeCustomGlyph saves the image,
 * writes it into the settings, clears m_customGlyphIssue and deletes files that no setting still
 * names. removeUnusedCustomGlyphs holds the rule for deletion: a candidate file goes only when
 * neither the active nor the idle setting holds its id.
 */
#include "OculantModel/AppModel.h"

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"

#include <exception>
#include <thread>

namespace oculant {

namespace {

constexpr std::string_view unavailable = "Oculant is unavailable.";
constexpr std::string_view idleNeedsActive = "Import a valid active PNG before adding an idle PNG.";
constexpr std::string_view previousNotRemoved = "The new icon is saved, but its previous file couldn't be removed: ";

} // namespace

void AppModel::importCustomGlyph(std::filesystem::path path, CustomGlyphVariant variant, std::stop_token cancellation,
                                 std::function<void(std::exception_ptr)> completion) {
    std::string name = path.filename().string();
    readImportedFile(std::move(path), &CustomGlyphStoring::readInput, std::move(cancellation),
                     [variant, name = std::move(name)](AppModel& model, std::string_view bytes) {
                         model.storeCustomGlyph(bytes, name, variant);
                     },
                     std::move(completion));
}

void AppModel::readImportedFile(std::filesystem::path path, std::string (*read)(const std::filesystem::path&),
                                std::stop_token cancellation,
                                std::function<void(AppModel&, std::string_view bytes)> store,
                                std::function<void(std::exception_ptr)> completion) {
    // The read runs on a worker of its own, so a slow file never holds the main thread; the
    // rest happens back here.
    const std::uint64_t worker = m_nextImportReader++;
    std::weak_ptr<AppModel> weak = weak_from_this();
    Executor& executor = m_executor;
    // Each thread is kept under its worker number, so finishImportReader can erase exactly that
    // one.
    m_importReaders.emplace(worker, std::jthread([weak, &executor, worker, path = std::move(path), read, cancellation,
                                                  store = std::move(store), completion = std::move(completion)]() mutable {
        std::string bytes;
        std::exception_ptr failure;
        try {
            // A stop requested before the read begins skips the read and reports
            // CancellationError.
            if (cancellation.stop_requested())
                throw CancellationError();
            bytes = read(path);
        } catch (...) {
            // Any exception, including one from read, is carried back to the executor instead of
            // escaping the thread.
            failure = std::current_exception();
        }
        executor.post([weak, worker, cancellation, bytes = std::move(bytes), failure, store = std::move(store),
                       completion = std::move(completion)] {
            const auto model = weak.lock();
            // With the model gone, the result is dropped and completion is not called.
            if (!model)
                return;
            // The entry is removed first, so every path below leaves no reader behind.
            model->finishImportReader(worker);
            if (failure)
                return completion(failure);
            // A stop requested while the read ran still cancels before anything is stored.
            if (cancellation.stop_requested())
                return completion(std::make_exception_ptr(CancellationError()));
            try {
                store(*model, bytes);
            } catch (...) {
                return completion(std::current_exception());
            }
            completion(nullptr);
        });
    }));
}

void AppModel::finishImportReader(std::uint64_t worker) {
    // The worker has posted its result and is ending; joining it takes no time.
    m_importReaders.erase(worker);
}

void AppModel::storeCustomGlyph(std::string_view bytes, const std::string& name, CustomGlyphVariant variant) {
    if (!allowNewWork(false))
        throw InputError(m_message.value_or(std::string(unavailable)));
    if (variant == CustomGlyphVariant::idle) {
        // loads becomes true only when an active glyph is set and image() returns without
        // throwing, so an idle import needs a loadable active glyph.
        bool loads = false;
        if (m_preferences.customGlyph) {
            try {
                m_customGlyphs->image(*m_preferences.customGlyph);
                loads = true;
            } catch (const std::exception&) {
            }
        }
        if (!loads)
            throw InputError(std::string(idleNeedsActive));
    }

    const CustomGlyph glyph = m_customGlyphs->save(bytes, name);
    AppSettings settings = m_preferences;
    // slot refers into the settings copy, so the choice between active and idle is made once and
    // the write goes through it.
    std::optional<CustomGlyph>& slot = variant == CustomGlyphVariant::active ? settings.customGlyph
                                                                             : settings.customIdleGlyph;
    const std::optional<CustomGlyph> previous = slot;
    slot = glyph;
    // Either variant's import turns custom glyphs on.
    settings.useCustomGlyph = true;
    try {
        applySettings(settings);
    } catch (...) {
        // A failed apply removes the just-saved file; an error from that removal is swallowed, so
        // the original failure is rethrown.
        try {
            m_customGlyphs->remove(glyph);
        } catch (const std::exception&) {
        }
        throw;
    }
    assign(m_customGlyphIssue, std::optional<std::string>(), ModelField::customGlyphIssue);
    try {
        // The new glyph is already applied here, so a failed cleanup only leaves a message.
        removeUnusedCustomGlyphs({previous});
    } catch (const std::exception& error) {
        setMessage(std::string(previousNotRemoved) + error.what());
    }
    announceChange();
}

void AppModel::removeCustomIdleGlyph() {
    AppSettings settings = m_preferences;
    const std::optional<CustomGlyph> previous = settings.customIdleGlyph;
    settings.customIdleGlyph.reset();
    // Unlike imports, removal is not gated by allowNewWork; a failed apply throws before anything
    // is deleted.
    applySettings(settings);
    assign(m_customGlyphIssue, std::optional<std::string>(), ModelField::customGlyphIssue);
    removeUnusedCustomGlyphs({previous});
    announceChange();
}

void AppModel::removeCustomGlyph() {
    AppSettings settings = m_preferences;
    const std::optional<CustomGlyph> previousActive = settings.customGlyph;
    const std::optional<CustomGlyph> previousIdle = settings.customIdleGlyph;
    settings.customGlyph.reset();
    settings.customIdleGlyph.reset();
    settings.useCustomGlyph = false;
    // Both slots are cleared and use is turned off in one settings write, before either file is
    // deleted.
    applySettings(settings);
    assign(m_customGlyphIssue, std::optional<std::string>(), ModelField::customGlyphIssue);
    removeUnusedCustomGlyphs({previousActive, previousIdle});
    announceChange();
}

void AppModel::removeUnusedCustomGlyphs(const std::vector<std::optional<CustomGlyph>>& candidates) {
    // kept starts with the ids still in use and also collects each id already handled. Example:
    // candidates X and X, neither held; the first X is inserted and removed, and the second fails
    // the insert and is skipped.
    std::set<UUID> kept;
    for (const auto& held : {m_preferences.customGlyph, m_preferences.customIdleGlyph})
        if (held)
            kept.insert(held->id);
    for (const auto& candidate : candidates) {
        if (!candidate || !kept.insert(candidate->id).second)
            continue;
        m_customGlyphs->remove(*candidate);
    }
}

} // namespace oculant
