// The window's monitor of the air: the off-air input decoded by the receiver (receiver/) on a
// thread of its own, the window taking the latest PS without ever waiting for it.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include <QMutex>

class QThread;

namespace kem::app {

class OffAirMonitor {
public:
    // Starts decoding `input` (a WAV file, paced as its samples would come, or alsa:DEVICE);
    // the input is opened on the thread, so that a slow device keeps no one waiting.
    explicit OffAirMonitor(const std::string& input);
    // Asks the thread to stop and waits for it: one read of at most a tenth of a second.
    ~OffAirMonitor();
    OffAirMonitor(const OffAirMonitor&) = delete;
    OffAirMonitor& operator=(const OffAirMonitor&) = delete;

    struct Shown {
        std::optional<std::string> ps;  // UTF-8, as received
        std::string failure;            // why the input gives nothing, for a person
    };
    // The latest the thread published; what was taken before while the thread holds it.
    [[nodiscard]] Shown shown();

private:
    void run(const std::string& input);
    void publish(const Shown& value);

    std::atomic<bool> stop_{false};
    QMutex mutex_;
    Shown latest_;
    Shown taken_;
    QThread* thread_ = nullptr;
};

}  // namespace kem::app
