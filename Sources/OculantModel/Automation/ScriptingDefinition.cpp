/*
 * Builds the scripting definition as one XML string from the suite constants and the
 * scriptCommands table, appending elements in document order so that nesting and indentation
 * follow the order of the writes. Every attribute value passes through attribute(), and so through
 * xmlEscaped. Commands appear in table order. Each command's code is the suite code followed by
 * its own code, and its parameter and result elements appear only when the command has them.
 */
#include "OculantModel/Automation/ScriptingDefinition.h"

#include "OculantModel/Automation/ScriptOperation.h"
#include "OculantPlatform/Foundation/XMLText.h"

namespace oculant::ScriptingDefinition {

namespace {

// ` name="value"`, the value escaped.
std::string attribute(std::string_view name, std::string_view value) {
    // The leading space lets attributes be chained straight after an element name:
    // attribute("code", "ocln") gives ` code="ocln"`.
    return " " + std::string(name) + "=\"" + xmlEscaped(value) + "\"";
}

// The sdef name of a result type. `none` yields an empty view, but text() never writes a result
// element for it.
std::string_view resultTypeName(ScriptResultType type) {
    switch (type) {
    case ScriptResultType::boolean: return "boolean";
    case ScriptResultType::integer: return "integer";
    case ScriptResultType::none: break;
    }
    return {};
}

} // namespace

std::string text() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<dictionary" + attribute("title", title) + ">\n";
    xml += "  <suite" + attribute("name", ScriptSuite::name) + attribute("code", ScriptSuite::code) +
           attribute("description", ScriptSuite::description) + ">\n";
    xml += "    <value-type" + attribute("name", ScriptSuite::optionsTypeName) +
           attribute("code", ScriptSuite::optionsTypeCode) +
           attribute("description", ScriptSuite::optionsTypeDescription) + ">\n";
    xml += "      <cocoa" + attribute("class", ScriptSuite::optionsClass) + "/>\n";
    xml += "    </value-type>\n";
    // The command code joins the suite code and the command's own code, so every command shares
    // the suite's prefix.
    for (const auto& command : scriptCommands) {
        xml += "    <command" + attribute("name", command.name) +
               attribute("code", std::string(ScriptSuite::code) + std::string(command.code)) +
               attribute("description", command.description) + ">\n";
        xml += "      <cocoa" + attribute("class", ScriptSuite::commandClass) + "/>\n";
        // A command with a null parameter pointer gets no parameter element. The optional flag is
        // written as "yes" or "no".
        if (const auto* parameter = command.parameter)
            xml += "      <parameter" + attribute("name", parameter->name) +
                   attribute("code", parameter->keyword) + attribute("type", parameter->type) +
                   attribute("optional", parameter->optional ? "yes" : "no") +
                   attribute("description", parameter->description) + "/>\n";
        // A command that gives nothing back has no result element at all, not an empty one.
        if (command.result != ScriptResultType::none)
            xml += "      <result" + attribute("type", resultTypeName(command.result)) + "/>\n";
        xml += "    </command>\n";
    }
    xml += "  </suite>\n";
    xml += "</dictionary>\n";
    return xml;
}

} // namespace oculant::ScriptingDefinition
