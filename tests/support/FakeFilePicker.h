#pragma once

#include "OculantUI/Settings/FilePicking.h"

#include <deque>
#include <stdexcept>
#include <vector>

namespace oculant::test {

// Records every panel a page asks for and answers them in order when the test says so.
class FakeFilePicker final : public FilePicking {
public:
    std::vector<FilePickerRequest> requests;

    void pick(QWidget*, FilePickerRequest request,
              std::function<void(std::optional<std::filesystem::path>)> done) override {
        requests.push_back(std::move(request));
        m_pending.push_back(std::move(done));
    }

    std::size_t pending() const { return m_pending.size(); }

    // Completes the oldest panel still open with `choice` (nothing: the user cancelled).
    void answer(std::optional<std::filesystem::path> choice) {
        if (m_pending.empty())
            throw std::logic_error("no file panel is open");
        auto done = std::move(m_pending.front());
        m_pending.pop_front();
        done(std::move(choice));
    }

private:
    std::deque<std::function<void(std::optional<std::filesystem::path>)>> m_pending;
};

} // namespace oculant::test
