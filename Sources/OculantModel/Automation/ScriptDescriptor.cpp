/*
 * Builds scripting parameter values tagged with a four-character type and reads them back. Each
 * maker sets the type and fills only the member that type uses, leaving the rest at their
 * defaults. Each reader checks the type before it touches a member, so a value is read only from
 * the member its type names.
 */
#include "OculantModel/Automation/ScriptDescriptor.h"

namespace oculant {

ScriptDescriptor ScriptDescriptor::makeBoolean(bool value) {
    ScriptDescriptor made;
    made.type = typeBoolean;
    made.boolean = value;
    return made;
}

// The type is stored as given and nothing here checks it or the width, so the header's rule that
// the value fits rests on the caller.
ScriptDescriptor ScriptDescriptor::makeInteger(std::int64_t value, std::uint32_t type) {
    ScriptDescriptor made;
    made.type = type;
    made.integer = value;
    return made;
}

ScriptDescriptor ScriptDescriptor::makeReal(double value, std::uint32_t type) {
    ScriptDescriptor made;
    made.type = type;
    made.real = value;
    return made;
}

ScriptDescriptor ScriptDescriptor::makeText(std::string value) {
    ScriptDescriptor made;
    made.type = typeText;
    made.text = std::move(value);
    return made;
}

ScriptDescriptor ScriptDescriptor::makeList(std::vector<ScriptDescriptor> items) {
    ScriptDescriptor made;
    made.type = typeList;
    made.items = std::move(items);
    return made;
}

ScriptDescriptor ScriptDescriptor::makeRecord(std::vector<std::pair<std::uint32_t, ScriptDescriptor>> fields) {
    ScriptDescriptor made;
    made.type = typeRecord;
    made.fields = std::move(fields);
    return made;
}

bool ScriptDescriptor::isInteger() const {
    return type == typeSInt16 || type == typeSInt32 || type == typeSInt64 || type == typeUInt32;
}

bool ScriptDescriptor::isNumber() const { return isInteger() || type == typeFloat32 || type == typeFloat64; }

bool ScriptDescriptor::isBoolean() const { return type == typeBoolean || type == typeTrue || type == typeFalse; }

std::optional<std::string> ScriptDescriptor::stringValue() const {
    if (type != typeText)
        return std::nullopt;
    return text;
}

// Integers must be tested first: isNumber also covers them, but their value lives in integer, and
// real would still read 0.
std::optional<double> ScriptDescriptor::doubleValue() const {
    if (isInteger())
        return static_cast<double>(integer);
    if (isNumber())
        return real;
    return std::nullopt;
}

// 'true' and 'fals' carry their answer in the type alone; only typeBoolean reads the stored
// member.
std::optional<bool> ScriptDescriptor::booleanValue() const {
    if (type == typeTrue)
        return true;
    if (type == typeFalse)
        return false;
    if (type == typeBoolean)
        return boolean;
    return std::nullopt;
}

} // namespace oculant
