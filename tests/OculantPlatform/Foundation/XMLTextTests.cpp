/*
 * Checks xmlEscaped against a table of inputs: the five markup characters become named entities,
 * tab, newline and carriage return become numeric references, NUL and BEL become U+FFFD, and other
 * valid UTF-8 passes through unchanged.
 */
#include "OculantPlatform/Foundation/XMLText.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(XMLText, EscapesWhatWouldEndOrBreakAnAttributeOrElement) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // An already escaped "&amp;" is escaped again, so the function never treats its input as
    // markup.
    const Case cases[] = {
        {"Keep awake", "Keep awake"},
        {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
        {"\"double\" and 'single'", "&quot;double&quot; and &apos;single&apos;"},
        {"&amp;", "&amp;amp;"},
        {"tab\tline\ncarriage\r", "tab&#9;line&#10;carriage&#13;"},
        {std::string("nul\0bell\a", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
        {"Oculant\xE2\x80\x99s \xF0\x9F\x91\x81", "Oculant\xE2\x80\x99s \xF0\x9F\x91\x81"}, // UTF-8 stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(xmlEscaped(c.text), c.escaped) << c.text;
}
