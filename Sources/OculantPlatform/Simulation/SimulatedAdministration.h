#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedStandIns.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The simulated Mac's administrator prompt and visudo: facts/admin-prompt.json,
//   {"answer": "accept"|"cancel"|"hang"|"fail", "fail": null | {"status": Int32, "text": String},
//    "visudo": "accept"|"rejectStaged"|"rejectInstalled"}
// The stand-in osascript answers as a person at the prompt would: accepting (by default), it
// does the script's work; "fail" writes the failure's text and exits with its status. visudo
// rejects the staged rule (nothing is installed) or the installed one (it is deleted again).
struct SimulatedAdminPrompt {
    static constexpr std::string_view group = "admin-prompt";

    enum class Answer { accept, cancel, hang, fail };
    enum class Visudo { accept, rejectStaged, rejectInstalled };
    Answer answer = Answer::accept;
    std::optional<SimulatedCommands::Failure> fail; // with `Answer::fail`
    Visudo visudo = Visudo::accept;

    static std::optional<Answer> answerFrom(std::string_view raw);
    static std::optional<Visudo> visudoFrom(std::string_view raw);

    JSON toJSON() const;
    static SimulatedAdminPrompt fromJSON(const JSON& value); // strict; throws JSONDecodeError

    friend bool operator==(const SimulatedAdminPrompt&, const SimulatedAdminPrompt&) = default;
};

// Which other sudo rules the simulated Mac has, and whether sudo honours the closed-lid rule:
// facts/sudo-policy.json, {"honorsRule": Bool, "otherRule": "none"|"both"|"disableOnly"}.
// Another rule allows both pmset commands, or only "disablesleep 1", without a password.
// Default: no other rule; the closed-lid rule is honoured.
struct SimulatedSudoPolicy {
    static constexpr std::string_view group = "sudo-policy";

    enum class OtherRule { none, both, disableOnly };
    bool honorsRule = true;
    OtherRule otherRule = OtherRule::none;

    static std::optional<OtherRule> otherRuleFrom(std::string_view raw);

    JSON toJSON() const;
    static SimulatedSudoPolicy fromJSON(const JSON& value);

    friend bool operator==(const SimulatedSudoPolicy&, const SimulatedSudoPolicy&) = default;
};

// The older privileged helper of earlier releases: facts/helper-job.json,
//   {"job": "loaded"|"absent"|"hang", "registration": "notRegistered"|"enabled"|
//    "requiresApproval"|"notFound", "unregister": "normal"|"fail"|"leave"}
// `registration` is what the service manager reports, `job` what launchctl answers (hang: it
// never answers); unregistering clears the registration and the job, fails without changing
// anything, or clears only the registration and leaves the job listed. Default: not registered,
// no job, unregistering works.
struct SimulatedHelperJob {
    static constexpr std::string_view group = "helper-job";

    enum class Job { loaded, absent, hang };
    enum class Registration { notRegistered, enabled, requiresApproval, notFound };
    enum class Unregister { normal, fail, leave };
    Job job = Job::absent;
    Registration registration = Registration::notRegistered;
    Unregister unregister = Unregister::normal;

    static std::optional<Job> jobFrom(std::string_view raw);
    static std::optional<Unregister> unregisterFrom(std::string_view raw);

    JSON toJSON() const;
    static SimulatedHelperJob fromJSON(const JSON& value);

    // What the service manager says of the helper in the simulated Mac at `root`: its file's
    // registration, `notFound` when it has none or it does not decode.
    static Registration registrationIn(const std::filesystem::path& root);
    // Unregisters the helper in the simulated Mac at `root`, as the fact says. Throws
    // std::runtime_error with the service manager's sentence when unregistering fails.
    static void unregisterIn(const std::filesystem::path& root);

    friend bool operator==(const SimulatedHelperJob&, const SimulatedHelperJob&) = default;
};

} // namespace oculant
