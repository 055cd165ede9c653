#pragma once

#include <QAbstractNativeEventFilter>
#include <QWidget>

#include <optional>

namespace oculant {

// Notes when another client of the X server destroys a widget's native window. Qt is not told:
// it keeps counting that window as made and shown, and showing the widget again maps nothing.
// Other desktops deliver nothing here, and nothing is ever noted. Main thread only.
class NativeWindowLoss final : public QAbstractNativeEventFilter {
public:
    // Watches `widget`, which outlives this.
    explicit NativeWindowLoss(const QWidget& widget);
    ~NativeWindowLoss() override;
    NativeWindowLoss(const NativeWindowLoss&) = delete;
    NativeWindowLoss& operator=(const NativeWindowLoss&) = delete;

    // Whether the widget's present native window is one the server destroyed.
    bool lost() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    const QWidget& m_widget;
    std::optional<WId> m_destroyed;
};

} // namespace oculant
