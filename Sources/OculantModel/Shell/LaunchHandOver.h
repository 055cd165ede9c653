#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// What a launch beside the copy that already runs for the state directory does with its links
// and its settings request: each link is read first as the running copy would read it, then
// those it can take are handed over in the order given, the settings request last. The report
// says in words what came of it; nothing here opens the display or touches the socket itself.
namespace LaunchHandOver {

// Hands one request line to the running copy: true once it acknowledged the line, false when it
// answered something else (it was too busy to take it). Throws as ActivationChannel::send does.
using Send = std::function<bool(const std::string& line)>;
// Reads a link as the running copy will (URLInput::parse); throws the refusal's sentence.
using Read = std::function<void(const std::string& link)>;

struct Report {
    // 0 when every link and the settings request were handed over; 1 otherwise.
    int exitStatus = 0;
    // What was handed over, as the subject of a sentence ("the link", "2 links and the settings
    // request"); empty when nothing was.
    std::string handed;
    // The first problem, when there was one: a title ("Oculant refused the link", "The link was
    // not opened") and its reason.
    std::string title;
    std::string text;

    bool problem() const { return !title.empty(); }
    // The problem as one line for standard error and the log: title and reason.
    std::string line() const;
};

// `links` and `settings` as the launch options give them.
Report handOver(const std::vector<std::string>& links, bool settings, const Read& read, const Send& send);

// What a launch hands over, as the subject of a sentence: "the link", "2 links", "the settings
// request", "the link and the settings request".
std::string handedText(std::size_t links, bool settings);

} // namespace LaunchHandOver

} // namespace oculant
