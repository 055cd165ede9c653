#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

struct inotify_event;

namespace oculant::KernelNotices {

// A non-blocking, close-on-exec netlink socket of `protocol` bound to the multicast `groups`;
// -1 when it cannot be opened or bound.
int openNetlink(int type, int protocol, unsigned groups);

// Receives every message waiting on a netlink socket. True when `concerns` said so of a whole
// message the kernel itself sent, or when the socket's queue overflowed (notices were lost, so
// the facts must be read afresh).
bool drainNetlink(int socket, const std::function<bool(std::string_view message)>& concerns);

// Whether a kernel uevent message ("action@devpath" followed by NUL-separated "KEY=value" fields,
// the last NUL optional) holds every one of `fields` as a whole field.
bool ueventHasFields(std::string_view message, std::initializer_list<std::string_view> fields);

// Reads every event waiting on a non-blocking inotify descriptor and calls `visit` with each and
// its name ("" for events of the watched folder itself).
void drainInotify(int descriptor, const std::function<void(const inotify_event& event, std::string_view name)>& visit);

} // namespace oculant::KernelNotices
