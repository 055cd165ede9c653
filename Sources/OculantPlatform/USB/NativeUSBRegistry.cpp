/*
 * Lists USB devices and delivers change notices. Both come from the simulated Mac when a root is
 * set, and from Linux sysfs and kernel uevents otherwise. devices() passes readFact both a decoder
 * for the usb-devices fact and a sysfs reader, and readFact chooses between them. subscribe builds
 * a notice source, drains anything already pending, and watches the source's descriptor, posting
 * the handler to the queue once per readable burst. The returned cancel closure shares a liveness
 * flag with every posted notice.
 */
#include "OculantPlatform/USB/NativeUSBRegistry.h"

#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Simulation/SimulatedFactEvents.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedUSBDevices.h"
#include "OculantPlatform/USB/USBDeviceEvents.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>

namespace oculant {

namespace fs = std::filesystem;

namespace {

// Upper bound, in bytes, passed to each attribute read.
constexpr std::size_t usbAttributeLimit = 4096;

// One sysfs attribute without the line feed the kernel ends it with.
std::optional<std::string> attribute(const fs::path& device, const char* name) {
    auto value = readBoundedFileQuietly(device / name, usbAttributeLimit);
    // Only one final line feed is removed, and the empty check keeps back() from being called on
    // an empty string.
    if (value && !value->empty() && value->back() == '\n')
        value->pop_back();
    return value;
}

// One subscription: the watch ends before the source closes.
struct Subscription {
    std::unique_ptr<ChangeNoticeSource> source;
    DescriptorWatch watch;
    // Cancelling in the destructor body runs before any member is destroyed, so the watch stops
    // before the source its callback points into is freed.
    ~Subscription() { watch.cancel(); }
};

} // namespace

NativeUSBRegistry::NativeUSBRegistry(SimulatedRoot root)
    : NativeUSBRegistry(std::move(root), "/sys/bus/usb/devices",
                        [] { return std::make_unique<USBDeviceEvents>(); }) {}

// A null makeEvents leaves subscribe with no Linux source, so without a root it returns an empty
// cancel.
NativeUSBRegistry::NativeUSBRegistry(SimulatedRoot root, fs::path sysfsDevices, MakeEvents makeEvents)
    : m_root(std::move(root)), m_sysfsDevices(std::move(sysfsDevices)), m_makeEvents(std::move(makeEvents)) {}

std::optional<std::vector<JSON>> NativeUSBRegistry::readSysfs(const fs::path& folder) {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable folder from throwing; it becomes an
    // absent list instead.
    fs::directory_iterator entries(folder, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        // "usbN" are the root hubs, "1-1:1.0" the interfaces of a device.
        if (!name.starts_with("usb") && name.find(':') == std::string::npos)
            names.push_back(std::move(name));
    }
    // Sorting by name makes the result independent of directory order. As plain text, "1-10" sorts
    // before "1-2".
    std::sort(names.begin(), names.end());

    std::vector<JSON> devices;
    for (const auto& name : names) {
        const fs::path device = folder / name;
        JSON properties = JSON::object();
        for (const auto& [file, key] : {std::pair{"idVendor", "idVendor"}, std::pair{"idProduct", "idProduct"}})
            if (const auto value = attribute(device, file)) {
                // When Hex::parse accepts the text, the property is a number; otherwise the raw
                // text is kept, as the fact file also allows.
                if (const auto number = Hex::parse<std::uint32_t>(*value))
                    properties[key] = *number;
                else
                    properties[key] = *value;
            }
        if (const auto serial = attribute(device, "serial"))
            properties["kUSBSerialNumberString"] = *serial;
        if (const auto product = attribute(device, "product"))
            properties["kUSBProductString"] = *product;
        devices.push_back(std::move(properties));
    }
    return devices;
}

std::optional<std::vector<JSON>> NativeUSBRegistry::devices() {
    // The fact decoder keeps only the devices list. The sysfs lambda captures this, so it reads
    // the folder given at construction.
    return readFact<std::vector<JSON>>(
        m_root, SimulatedUSBDevices::group,
        [](const JSON& value) { return SimulatedUSBDevices::fromJSON(value).devices; },
        [this] { return readSysfs(m_sysfsDevices); });
}

USBDeviceSource::Cancel NativeUSBRegistry::subscribe(Executor& queue, std::function<void()> handler) {
    auto subscription = std::make_shared<Subscription>();
    // The root takes precedence: with a simulated Mac, the Linux event source is never made.
    if (m_root)
        subscription->source = std::make_unique<SimulatedFactEvents>(
            *m_root, std::vector<std::string_view>{SimulatedUSBDevices::group});
    else if (m_makeEvents)
        subscription->source = m_makeEvents();
    // With no source or a negative descriptor there is nothing to watch, so an empty cancel is
    // returned.
    if (!subscription->source || subscription->source->descriptor() < 0)
        return {};
    // A raw pointer is enough for the callback, because the Subscription cancels the watch before
    // it frees the source.
    ChangeNoticeSource* source = subscription->source.get();
    // Nothing that happened before this call is told.
    source->drain();
    Executor* target = &queue;
    auto notice = std::make_shared<std::function<void()>>(std::move(handler));
    // Cleared by the cancel: a notice already posted when it comes stays silent.
    auto live = std::make_shared<std::atomic<bool>>(true);
    try {
        // The watch callback only drains and posts; the handler itself runs through target->post.
        subscription->watch =
            watchDescriptor(source->descriptor(), DescriptorReadiness::readable, [source, target, notice, live] {
                // One burst read is one notice.
                if (source->drain())
                    target->post([notice, live] {
                        if (*live)
                            (*notice)();
                    });
            });
    } catch (const std::system_error&) {
        // If the watch cannot be set up, an empty cancel is returned and the subscription, with
        // its source, is freed here.
        return {};
    }
    // The closure keeps the subscription alive, so the watch lasts as long as the caller holds the
    // cancel. Dropping the closure without calling it still ends the watch through the
    // Subscription destructor.
    return [subscription, live] {
        *live = false;
        subscription->watch.cancel();
    };
}

} // namespace oculant
