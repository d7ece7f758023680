// SIGTERM as a close of the window: the handler only writes to a pipe, and
// the main thread closes the window the way Close All does (a running wait
// ends first, the save question is asked, the session leaves the registry).
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace lv {

class TerminationSignal final : public QObject {
public:
    // One per process; onSignal runs on the main thread, once per signal.
    explicit TerminationSignal(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignal() override;
    bool ok() const { return m_notifier != nullptr; }

private:
    std::function<void()> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace lv
