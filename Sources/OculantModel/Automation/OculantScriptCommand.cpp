#include "OculantModel/Automation/OculantScriptCommand.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/Automation/AutomationService.h"
#include "OculantModel/Automation/ScriptDescriptor.h"

namespace oculant {

void OculantScriptCommand::perform(AutomationService& service, bool onApplicationThread, std::uint32_t eventClass,
                                   std::uint32_t eventCode, const ScriptDescriptor* options,
                                   std::function<void(Reply)> reply) {
    // 1. Only on the application thread.
    if (!onApplicationThread)
        return reply({wrongThreadNumber, std::string(wrongThreadText), {}});
    // 2. Only a known command of this application's event class.
    const auto operation = eventClass == scriptEventClass ? scriptOperationFrom(eventCode) : std::nullopt;
    if (!operation)
        return reply({unsupportedNumber, std::string(unsupportedText), {}});
    // 3. Only the command whose row takes the options record reads it.
    std::optional<ScriptStartOptions> startOptions;
    if (scriptCommand(*operation).parameter) {
        try {
            startOptions = ScriptStartOptions::parse(options);
        } catch (const InputError& error) {
            return reply({unsupportedNumber, error.text(), {}});
        }
    }
    // 4. The service runs the command; a failure answers with its sentence.
    service.script(*operation, startOptions,
                   [reply = std::move(reply)](std::optional<ScriptValue> value, std::exception_ptr error) {
                       if (!error)
                           return reply({0, {}, value.value_or(ScriptValue::none())});
                       try {
                           std::rethrow_exception(error);
                       } catch (const std::exception& failure) {
                           reply({failedNumber, failure.what(), {}});
                       } catch (...) {
                           reply({failedNumber, std::string(AutomationService::commandFailedText), {}});
                       }
                   });
}

} // namespace oculant
