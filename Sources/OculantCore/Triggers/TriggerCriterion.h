#pragma once

#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"
#include "OculantCore/Triggers/ProcessIdentity.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Triggers/TriggerInputs.h"
#include "OculantCore/Triggers/USBDeviceIdentity.h"
#include "OculantCore/Triggers/WeeklySchedule.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace oculant {

// One condition of a trigger rule: one of twenty kinds, each with its payload. Texts compare by
// text equality (canonical equivalence), bytes byte for byte, numbers by value; the `name`
// labels of audio, USB and Bluetooth conditions take part in equality though matching ignores
// them.
struct TriggerCriterion {
    // The kinds in their fixed order; the raw value of each is its name in the JSON form.
    enum class Kind {
        application,
        process,
        processInstance,
        schedule,
        power,
        battery,
        displays,
        mirrored,
        network,
        gateway,
        dns,
        wifi,
        volume,
        audioOutput,
        usb,
        bluetooth,
        cpu,
        networkThroughput,
        diskThroughput,
        idle,
    };
    static constexpr std::size_t kindCount = 20;

    struct Application {
        std::string bundleID;
        bool frontmostOnly = false;
        friend bool operator==(const Application&, const Application&);
    };
    struct Process {
        std::string name;
        friend bool operator==(const Process&, const Process&);
    };
    struct ProcessInstance {
        ProcessIdentity identity;
        friend bool operator==(const ProcessInstance&, const ProcessInstance&) = default;
    };
    struct Schedule {
        WeeklySchedule schedule;
        friend bool operator==(const Schedule&, const Schedule&) = default;
    };
    struct Power {
        bool onBattery = false;
        friend bool operator==(const Power&, const Power&) = default;
    };
    struct Battery {
        std::int64_t minimum = 0;
        std::int64_t maximum = 0;
        friend bool operator==(const Battery&, const Battery&) = default;
    };
    struct Displays {
        std::int64_t minimum = 0;
        std::int64_t maximum = 0;
        bool externalOnly = false;
        friend bool operator==(const Displays&, const Displays&) = default;
    };
    struct Mirrored {
        bool mirrored = false;
        friend bool operator==(const Mirrored&, const Mirrored&) = default;
    };
    struct Network {
        std::string address;
        friend bool operator==(const Network&, const Network&);
    };
    struct Gateway {
        std::string address;
        friend bool operator==(const Gateway&, const Gateway&);
    };
    struct DNS {
        std::string address;
        friend bool operator==(const DNS&, const DNS&);
    };
    struct WiFi {
        std::vector<std::uint8_t> ssid;
        friend bool operator==(const WiFi&, const WiFi&) = default;
    };
    struct Volume {
        std::string path;
        friend bool operator==(const Volume&, const Volume&);
    };
    struct AudioOutput {
        std::string uid;
        std::string name;
        friend bool operator==(const AudioOutput&, const AudioOutput&);
    };
    struct USB {
        USBDeviceIdentity device;
        std::string name;
        friend bool operator==(const USB&, const USB&);
    };
    struct Bluetooth {
        std::optional<BluetoothDeviceIdentity> device;
        std::string name;
        friend bool operator==(const Bluetooth&, const Bluetooth&);
    };
    struct CPU {
        std::int64_t percent = 0;
        bool atLeast = true;
        friend bool operator==(const CPU&, const CPU&) = default;
    };
    struct NetworkThroughput {
        std::int64_t kilobytesPerSecond = 0;
        bool atLeast = true;
        friend bool operator==(const NetworkThroughput&, const NetworkThroughput&) = default;
    };
    struct DiskThroughput {
        std::int64_t kilobytesPerSecond = 0;
        bool atLeast = true;
        friend bool operator==(const DiskThroughput&, const DiskThroughput&) = default;
    };
    struct Idle {
        double seconds = 0;
        bool atLeast = true;
        friend bool operator==(const Idle&, const Idle&) = default;
    };

    // The alternatives in the order of `Kind`: the index of the payload is the kind's ordinal.
    using Payload = std::variant<Application, Process, ProcessInstance, Schedule, Power, Battery, Displays,
                                 Mirrored, Network, Gateway, DNS, WiFi, Volume, AudioOutput, USB, Bluetooth,
                                 CPU, NetworkThroughput, DiskThroughput, Idle>;
    Payload payload;

    template <typename T>
    TriggerCriterion(T value) requires std::is_constructible_v<Payload, T> : payload(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(payload.index()); }
    template <typename T> const T* as() const { return std::get_if<T>(&payload); }
    template <typename T> T* as() { return std::get_if<T>(&payload); }

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFrom(std::string_view rawValue);

    // Whether the payload lies within the limits of its kind.
    bool isValid() const;

    // Whether this one condition holds for the inputs at `now`, schedules read in `calendar`.
    // Validity is the rule's business and is not checked here.
    bool matches(const TriggerInputs& inputs, Date now, const Calendar& calendar) const;

    // An object with exactly one member named after the kind, holding the payload members; the
    // unlabelled payloads of processInstance, schedule and mirrored sit under "_0".
    JSON toJSON() const;
    // Throws JSONDecodeError ("Invalid number of keys found, expected one." when the object does
    // not name exactly one kind).
    static TriggerCriterion fromJSON(const JSON& value);

    friend bool operator==(const TriggerCriterion&, const TriggerCriterion&) = default;
};

} // namespace oculant
