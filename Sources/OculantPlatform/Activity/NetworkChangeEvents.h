#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <filesystem>

namespace oculant {

// Changes of the network configuration: the kernel's routing messages (NETLINK_ROUTE: links,
// IPv4 and IPv6 addresses and routes) for addresses and gateways. Only messages from the kernel
// count; a lost burst (the socket's queue overflowed) counts as a change.
class NetworkChangeEvents final : public ChangeNoticeSource {
  public:
    NetworkChangeEvents();
    ~NetworkChangeEvents() override;
    NetworkChangeEvents(const NetworkChangeEvents&) = delete;
    NetworkChangeEvents& operator=(const NetworkChangeEvents&) = delete;

    int descriptor() const override { return m_socket; }
    bool drain() override;

  private:
    int m_socket = -1;
};

// Changes of the resolver's configuration (the DNS servers): inotify on the folder of
// resolv.conf and on the folder of the file its link names, for that file's name.
class ResolverChangeEvents final : public ChangeNoticeSource {
  public:
    explicit ResolverChangeEvents(const std::filesystem::path& resolver = "/etc/resolv.conf");
    ~ResolverChangeEvents() override;
    ResolverChangeEvents(const ResolverChangeEvents&) = delete;
    ResolverChangeEvents& operator=(const ResolverChangeEvents&) = delete;

    int descriptor() const override { return m_inotify; }
    bool drain() override;

  private:
    int m_inotify = -1;
    std::string m_names[2];
    int m_watches[2] = {-1, -1};
};

// Changes of this process's mount table: /proc/self/mounts reports one as POLLPRI (polling it
// takes the notice).
class MountChangeEvents final : public ChangeNoticeSource {
  public:
    explicit MountChangeEvents(const std::filesystem::path& mounts = "/proc/self/mounts");
    ~MountChangeEvents() override;
    MountChangeEvents(const MountChangeEvents&) = delete;
    MountChangeEvents& operator=(const MountChangeEvents&) = delete;

    int descriptor() const override { return m_file; }
    Readiness readiness() const override { return Readiness::priority; }
    bool drain() override;

  private:
    int m_file = -1;
};

} // namespace oculant
