#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <filesystem>

namespace oculant {

// Changes of the ACPI platform profile (the Linux source of Low Power Mode). The kernel
// announces a new profile on the open attribute as an exceptional condition (POLLPRI); reading
// the attribute again arms the next notice. Absent (-1) on machines without a platform profile.
class PlatformProfileEvents final : public ChangeNoticeSource {
  public:
    explicit PlatformProfileEvents(const std::filesystem::path& file);
    ~PlatformProfileEvents() override;
    PlatformProfileEvents(const PlatformProfileEvents&) = delete;
    PlatformProfileEvents& operator=(const PlatformProfileEvents&) = delete;

    int descriptor() const override { return m_file; }
    Readiness readiness() const override { return Readiness::priority; }
    bool drain() override;

  private:
    void rearm();

    int m_file = -1;
};

} // namespace oculant
