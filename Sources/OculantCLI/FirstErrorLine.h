#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// What a started program wrote on its standard error, boiled down to the line that says why it
// failed. Bytes are taken as they arrive, in pieces of any size; only the lines that may still be
// the answer are kept, so any amount of output takes little memory.
//
// The application's own error lines win, the first of them: its log's errors
// ("com.tarnquill.oculant[<category>] error: <message>", standing for their message) and the
// line it writes when it cannot start ("Oculant couldn't start: <reason>", as written); its
// log's informational lines never count. Without such a line, the first other line that is not
// blank is the answer, as written (another program, or the application failing before it could
// say why).
class FirstErrorLine {
  public:
    // The longest line kept; a longer one counts with its first bytes.
    static constexpr std::size_t maximumBytes = 1024;

    void take(std::string_view bytes);
    // The output has ended: a last line without a line feed counts too.
    void finish();

    // The line, without surrounding white space; nothing when no line qualifies.
    std::optional<std::string> line() const;

  private:
    void endLine();

    std::string m_current;
    bool m_currentCut = false; // the line in progress grew past `maximumBytes`
    std::optional<std::string> m_applicationError;
    std::optional<std::string> m_firstOther;
};

} // namespace oculant
