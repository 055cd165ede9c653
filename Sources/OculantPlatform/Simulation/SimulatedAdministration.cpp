/*
 * Encodes and strictly decodes the administrator-prompt, sudo-policy and helper-job facts, turning
 * each enum to and from its string through a raw-value table. The helper job also works on a
 * simulated root. registrationIn only reads the fact, while unregisterIn reads, changes and
 * rewrites it under the fact lock as its Unregister case dictates.
 */
#include "OculantPlatform/Simulation/SimulatedAdministration.h"

#include "OculantPlatform/Foundation/RawValueTable.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"

#include <stdexcept>

namespace oculant {

namespace {

// Each table holds one string per case of its enum, listed in the enum's declaration order. A new
// enum case needs its string added here.
constexpr detail::RawValueTable<SimulatedAdminPrompt::Answer, 4> answers{{"accept", "cancel", "hang", "fail"}};
constexpr detail::RawValueTable<SimulatedAdminPrompt::Visudo, 3> visudoAnswers{
    {"accept", "rejectStaged", "rejectInstalled"}};
constexpr detail::RawValueTable<SimulatedSudoPolicy::OtherRule, 3> otherRules{{"none", "both", "disableOnly"}};
constexpr detail::RawValueTable<SimulatedHelperJob::Job, 3> jobs{{"loaded", "absent", "hang"}};
constexpr detail::RawValueTable<SimulatedHelperJob::Registration, 4> registrations{
    {"notRegistered", "enabled", "requiresApproval", "notFound"}};
constexpr detail::RawValueTable<SimulatedHelperJob::Unregister, 3> unregisters{{"normal", "fail", "leave"}};

// Requires the key, then passes its raw string to the table through decodeRawValue, which also
// receives the key for its error.
template <typename Table> auto decoded(const JSON& object, std::string_view key, const Table& table) {
    return detail::decodeRawValue(json::requireKey(object, key), key, [&](std::string_view raw) { return table.from(raw); });
}

// There are three outcomes. With no fact file it returns the default job (not registered, absent,
// unregistering works). With a present fact that has no value, or one that does not decode, it
// returns nullopt. Otherwise it returns the decoded job.
std::optional<SimulatedHelperJob> readJob(const std::filesystem::path& root) {
    const auto found = SimulatedFacts::lookup(root, SimulatedHelperJob::group);
    if (!found.present)
        return SimulatedHelperJob{};
    if (!found.value)
        return std::nullopt;
    try {
        return SimulatedHelperJob::fromJSON(*found.value);
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<SimulatedAdminPrompt::Answer> SimulatedAdminPrompt::answerFrom(std::string_view raw) {
    return answers.from(raw);
}

std::optional<SimulatedAdminPrompt::Visudo> SimulatedAdminPrompt::visudoFrom(std::string_view raw) {
    return visudoAnswers.from(raw);
}

// "fail" is always written, as null when there is no failure, because fromJSON requires the key.
JSON SimulatedAdminPrompt::toJSON() const {
    JSON object = JSON::object();
    object["answer"] = std::string(answers.rawValue(answer));
    if (fail) {
        JSON failure = JSON::object();
        failure["status"] = fail->status;
        failure["text"] = fail->text;
        object["fail"] = failure;
    } else {
        object["fail"] = nullptr;
    }
    object["visudo"] = std::string(visudoAnswers.rawValue(visudo));
    return object;
}

SimulatedAdminPrompt SimulatedAdminPrompt::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"answer", "fail", "visudo"}, "admin-prompt");
    SimulatedAdminPrompt result;
    result.answer = decoded(value, "answer", answers);
    const JSON& fail = json::requireKey(value, "fail");
    if (!fail.is_null()) {
        requireOnlyKeys(fail, {"status", "text"}, "fail");
        result.fail = SimulatedCommands::Failure{json::integer32(json::requireKey(fail, "status"), "status"),
                                                 json::string(json::requireKey(fail, "text"), "text")};
    }
    // The answer and the failure must agree both ways. Answer "fail" with "fail": null throws, and
    // so does answer "accept" with a failure object. This check runs before visudo is decoded.
    if ((result.answer == Answer::fail) != result.fail.has_value())
        throw JSONDecodeError("A failing prompt needs its failure, and only a failing prompt has one.");
    result.visudo = decoded(value, "visudo", visudoAnswers);
    return result;
}

std::optional<SimulatedSudoPolicy::OtherRule> SimulatedSudoPolicy::otherRuleFrom(std::string_view raw) {
    return otherRules.from(raw);
}

JSON SimulatedSudoPolicy::toJSON() const {
    JSON object = JSON::object();
    object["honorsRule"] = honorsRule;
    object["otherRule"] = std::string(otherRules.rawValue(otherRule));
    return object;
}

SimulatedSudoPolicy SimulatedSudoPolicy::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"honorsRule", "otherRule"}, "sudo-policy");
    return SimulatedSudoPolicy{json::boolean(json::requireKey(value, "honorsRule"), "honorsRule"),
                               decoded(value, "otherRule", otherRules)};
}

std::optional<SimulatedHelperJob::Job> SimulatedHelperJob::jobFrom(std::string_view raw) {
    return jobs.from(raw);
}

std::optional<SimulatedHelperJob::Unregister> SimulatedHelperJob::unregisterFrom(std::string_view raw) {
    return unregisters.from(raw);
}

JSON SimulatedHelperJob::toJSON() const {
    JSON object = JSON::object();
    object["job"] = std::string(jobs.rawValue(job));
    object["registration"] = std::string(registrations.rawValue(registration));
    object["unregister"] = std::string(unregisters.rawValue(unregister));
    return object;
}

SimulatedHelperJob SimulatedHelperJob::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"job", "registration", "unregister"}, "helper-job");
    return SimulatedHelperJob{decoded(value, "job", jobs), decoded(value, "registration", registrations),
                              decoded(value, "unregister", unregisters)};
}

// An absent fact gives notFound here, not the notRegistered of readJob's default. An undecodable
// fact gives notFound as well.
SimulatedHelperJob::Registration SimulatedHelperJob::registrationIn(const std::filesystem::path& root) {
    const auto found = SimulatedFacts::lookup(root, group);
    const auto job = found.present ? readJob(root) : std::nullopt;
    return job ? job->registration : Registration::notFound;
}

void SimulatedHelperJob::unregisterIn(const std::filesystem::path& root) {
    // The whole read-change-write runs under the fact lock so that it cannot interleave with other
    // writers of the facts.
    withFactLock(root, [&] {
        // An absent fact reads as the default job, so unregistering then creates the file with the
        // result.
        auto job = readJob(root);
        if (!job)
            throw std::runtime_error("The helper's registration can't be read.");
        switch (job->unregister) {
        // Throws before anything is written, which leaves the file unchanged.
        case Unregister::fail: throw std::runtime_error("The operation couldn't be completed. (Operation not permitted)");
        case Unregister::normal: job->job = Job::absent; break;
        case Unregister::leave: break;
        }
        // Both the normal and leave cases clear the registration. Only normal also marks the job
        // absent.
        job->registration = Registration::notRegistered;
        SimulatedFacts::write(root, group, job->toJSON());
    });
}

} // namespace oculant
