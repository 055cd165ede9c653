#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace oculant {

// The command-line tool's entry: arguments (without the program path) in, exit status out.
class OculantCommand {
public:
    static int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};

} // namespace oculant
