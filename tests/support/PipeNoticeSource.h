#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace oculant::test {

// A fake notice source over a pipe: `send` writes notices; a notice "x" concerns the watched
// facts, anything else does not. `drains` counts how often the shell asked.
class PipeNoticeSource final : public ChangeNoticeSource {
  public:
    PipeNoticeSource() {
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~PipeNoticeSource() override {
        for (int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }
    PipeNoticeSource(const PipeNoticeSource&) = delete;
    PipeNoticeSource& operator=(const PipeNoticeSource&) = delete;

    // The writing end stays usable after the source moved into its owner.
    int writer() const { return m_pipe[1]; }
    static void send(int writer, const std::string& notices) {
        [[maybe_unused]] const auto n = ::write(writer, notices.data(), notices.size());
    }

    int descriptor() const override { return m_pipe[0]; }
    bool drain() override {
        ++drains;
        bool concerned = false;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0)
            concerned =
                concerned || std::string(buffer, static_cast<std::size_t>(n)).find('x') != std::string::npos;
        return concerned;
    }

    int drains = 0;

  private:
    int m_pipe[2];
};

} // namespace oculant::test
