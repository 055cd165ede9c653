#pragma once

#include <string>
#include <string_view>

namespace oculant {

// The scripting definition: the suite, its commands and their parameter and results, written
// from the table the commands are dispatched by (scriptCommands). The build writes it into the
// bundle as Contents/Resources/Oculant.sdef; the automation object answers it on the bus.
//
// The file is UTF-8 XML, every name and description escaped:
//
//   <dictionary title="Oculant Terminology">
//     <suite name="..." code="ocln" description="...">
//       <value-type name="session options" code="ocSO" description="...">
//         <cocoa class="OculantScriptOptionsRecord"/>
//       </value-type>
//       <command name="..." code="ocln" + event ID description="...">   one per command, in
//         <cocoa class="OculantScriptCommand"/>                          dispatch order
//         <parameter name="..." code="optn" type="session options" optional="yes" description="..."/>
//         <result type="boolean"/>   or "integer"; none for a command that gives nothing back
//       </command>
//     </suite>
//   </dictionary>
namespace ScriptingDefinition {

inline constexpr std::string_view fileName = "Oculant.sdef";
inline constexpr std::string_view title = "Oculant Terminology";

std::string text();

} // namespace ScriptingDefinition

} // namespace oculant
