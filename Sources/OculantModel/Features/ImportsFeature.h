#pragma once

#include "OculantServices/Feedback/FeedbackCue.h"
#include "OculantServices/Feedback/FeedbackSound.h"
#include "OculantServices/Glyphs/CustomGlyphVariant.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace oculant {

class CustomGlyphStoring;
class FeedbackControlling;
class ModelCore;
class StatusPresentation;
struct CustomGlyph;

// The settings window's imported menu-bar icons and cue sounds, and the switch to notifications.
// Reaches the status presentation only to clear an imported icon's problem.
class ImportsFeature {
  public:
    ImportsFeature(ModelCore& core, CustomGlyphStoring& customGlyphs, StatusPresentation& status,
                   FeedbackControlling& feedback);
    ~ImportsFeature();

    ImportsFeature(const ImportsFeature&) = delete;
    ImportsFeature& operator=(const ImportsFeature&) = delete;

    // --- Imported menu-bar icons ---
    // Reads the chosen file on a worker thread (the bounded read) and has the store check and
    // render it there, then here: the new-work gate, for `idle` an active icon that loads, the
    // render's refusal if any, the store's save of the rendered icon, the settings change (a
    // refused change deletes the new file again), and the deletion of the icon the slot held
    // before unless a slot still refers to it. `completion` runs on the executor's
    // thread with nothing on success or the failure: InputError, FileError, SettingsError, or
    // CancellationError when `cancellation` was requested before the icon was stored.
    void importCustomGlyph(std::filesystem::path path, CustomGlyphVariant variant,
                           std::stop_token cancellation, std::function<void(std::exception_ptr)> completion);
    // Clears the idle slot; throws the settings change's failure, or after it the deletion's.
    void removeCustomIdleGlyph();
    // Clears both slots and turns imported icons off; throws as removeCustomIdleGlyph.
    void removeCustomGlyph();

    // --- Cue sounds and notifications ---
    // Reads the chosen file on a worker thread (the bounded read), then here: the new-work gate,
    // the sound store's checks and save, and setFeedbackSound for the cue (a refused change
    // deletes the new file again). `completion` runs on the executor's thread with nothing on
    // success or the failure: InputError, FileError, SettingsError, or CancellationError when
    // `cancellation` was requested before the sound was stored.
    void importFeedbackSound(std::filesystem::path path, FeedbackCue cue, std::stop_token cancellation,
                             std::function<void(std::exception_ptr)> completion);
    // Makes `sound` the cue's choice, then deletes the imported sound it replaces once no cue
    // refers to it (a failure of that only sets the message). Throws the gate's refusal
    // (InputError) or the settings change's failure.
    void setFeedbackSound(const FeedbackSound& sound, FeedbackCue cue);
    // Whether `sound` is an imported sound whose file is not in the state directory (gone, or
    // something other than a regular file in its place).
    bool feedbackSoundMissing(const FeedbackSound& sound) const;
    // Asks for notification permission and, when granted, turns notifications on; `completion`
    // gets whether they are on now.
    void enableFeedbackNotifications(std::function<void(bool enabled)> completion);

  private:
    // Given the file's prepared bytes, or the preparation's refusal, on the executor's thread.
    using Store = std::function<void(ImportsFeature&, std::string_view bytes, std::exception_ptr refusal)>;

    void storeCustomGlyph(std::string_view rendered, std::exception_ptr refusal, const std::string& name,
                          CustomGlyphVariant variant);
    void removeUnusedCustomGlyphs(const std::vector<std::optional<CustomGlyph>>& candidates);
    void storeFeedbackSound(std::string_view bytes, const std::string& name, FeedbackCue cue);

    // `read`, then `prepare` on what it read, run on a worker thread of its own (joined once it
    // has handed its bytes over, or when the model goes; a model that goes stops it before
    // `prepare`); back on the executor's thread, while the model lives, `store` gets the
    // prepared bytes or the preparation's failure and `completion` nothing, or `completion`
    // gets the read's or the store's failure, or CancellationError when `cancellation` was
    // requested before storing.
    void readImportedFile(std::filesystem::path path, std::string (*read)(const std::filesystem::path&),
                          std::function<std::string(std::string bytes)> prepare, std::stop_token cancellation,
                          Store store, std::function<void(std::exception_ptr)> completion);

    ModelCore& m_core;
    CustomGlyphStoring& m_customGlyphs;
    StatusPresentation& m_status;
    FeedbackControlling& m_feedback;
    // The imports' file readers, each joined once it has handed its bytes over (or at the end).
    std::map<std::uint64_t, std::jthread> m_readers;
    std::uint64_t m_nextReader = 1;
};

} // namespace oculant
