// Writes the scripting definition to the file named by its one argument, replacing it whole:
// the same text the automation object answers, from the table the commands are dispatched by.

#include "OculantModel/Automation/ScriptingDefinition.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeScriptingDefinition <file>\n");
        return 2;
    }
    const std::filesystem::path target = argv[1];
    const std::string text = oculant::ScriptingDefinition::text();
    std::error_code error;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    // Written beside the target, then renamed over it: a reader never sees half a file.
    std::filesystem::path partial = target;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "MakeScriptingDefinition: couldn't write %s\n", partial.c_str());
            return 1;
        }
    }
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::fprintf(stderr, "MakeScriptingDefinition: couldn't replace %s: %s\n", target.c_str(),
                     error.message().c_str());
        return 1;
    }
    return 0;
}
