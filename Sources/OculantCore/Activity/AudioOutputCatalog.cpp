/*
 * Asks an audio object source for the default output and for every device, and turns each device
 * that has outputs into a picker entry sorted by collated name.
 */
#include "OculantCore/Activity/AudioOutputCatalog.h"

#include "OculantPlatform/Audio/AudioObjectSource.h"
#include "OculantPlatform/Foundation/NameCollator.h"

#include <algorithm>

namespace oculant {

std::optional<std::string> AudioOutputCatalog::defaultUID(AudioObjectSource& objects) {
    const auto device = objects.defaultOutputDevice();
    // A device id of 0 counts as no default output, the same as a failed read.
    if (!device || *device == 0)
        return std::nullopt;
    return objects.string(*device, AudioProperty::deviceUID);
}

std::optional<std::vector<NativeAudioOutput>> AudioOutputCatalog::read(AudioObjectSource& objects,
                                                                       const NameCollator& collator) {
    const auto devices = objects.devices();
    if (!devices)
        return std::nullopt;
    std::vector<NativeAudioOutput> outputs;
    for (const AudioObjectID device : *devices) {
        const auto streams = objects.outputStreamCount(device);
        // A device whose stream count cannot be read, or is zero, is not an output for the picker
        // and is skipped.
        if (!streams || *streams == 0)
            continue;
        auto uid = objects.string(device, AudioProperty::deviceUID);
        if (!uid || uid->empty())
            continue;
        auto name = objects.string(device, AudioProperty::objectName);
        outputs.push_back(NativeAudioOutput{std::move(*uid), name ? std::move(*name) : "Audio output"});
    }
    // When the collator ranks two names neither way, the uid decides, so two "Speakers" entries
    // are ordered by uid.
    std::stable_sort(outputs.begin(), outputs.end(), [&](const NativeAudioOutput& a, const NativeAudioOutput& b) {
        if (collator.less(a.name, b.name))
            return true;
        if (collator.less(b.name, a.name))
            return false;
        return a.uid < b.uid;
    });
    return outputs;
}

} // namespace oculant
