/*
 * Decodes a sample source on a worker thread and hands the latest PS to the window. run() feeds
 * the receiver and calls publish() when the text changes or an error ends the work; shown() copies
 * the result out. latest_ is shared and guarded by mutex_, while taken_ is touched by shown()
 * alone and keeps the previous result for when the lock is busy. The destructor sets stop_ to end
 * the loop.
 */
#include "off_air_monitor.h"

#include <chrono>
#include <exception>
#include <vector>

#include <QThread>

#include "receiver.h"
#include "sample_source.h"

namespace kem::app {
namespace {

constexpr double kStepSeconds = 0.05;

}  // namespace

// The lambda holds its own copy of `input`, as the caller's string may be gone before run() reads
// it.
OffAirMonitor::OffAirMonitor(const std::string& input)
    : thread_(QThread::create([this, input] { run(input); })) {
    thread_->start();
}

OffAirMonitor::~OffAirMonitor() {
    stop_ = true;
    thread_->wait();
    delete thread_;
}

OffAirMonitor::Shown OffAirMonitor::shown() {
    if (mutex_.tryLock()) {
        taken_ = latest_;
        mutex_.unlock();
    }
    return taken_;
}

void OffAirMonitor::publish(const Shown& value) {
    const QMutexLocker lock(&mutex_);
    latest_ = value;
}

void OffAirMonitor::run(const std::string& input) {
    try {
        const auto source = receiver::openSampleSource(input, std::nullopt);
        // A file goes as fast as its samples would come from a card, so that the monitor shows
        // the PS as it steps.
        const bool paced = !input.starts_with("alsa:");
        receiver::Receiver radio(source->rate());
        std::vector<float> samples;
        std::uint64_t done = 0;
        const auto started = std::chrono::steady_clock::now();
        const auto most = static_cast<std::size_t>(source->rate() * kStepSeconds);
        std::optional<std::string> shownPs;
        while (!stop_) {
            source->read(samples, most);
            if (samples.empty())
                return;
            radio.feed(samples.data(), samples.size());
            (void)radio.takeGroups();
            done += samples.size();
            const std::optional<std::string>& ps = radio.view().ps;
            const std::optional<std::string> text =
                ps ? std::optional(receiver::rdsTextUtf8(*ps)) : std::nullopt;
            if (text != shownPs) {
                shownPs = text;
                publish({text, {}});
            }
            if (paced) {
                // Due times count from the start, so delays don't add up: 96000 samples at a rate
                // of 48000 are due 2 seconds after it.
                const auto due = started + std::chrono::duration<double>(static_cast<double>(done) /
                                                                         source->rate());
                while (!stop_ && std::chrono::steady_clock::now() < due)
                    QThread::msleep(10);
            }
        }
    } catch (const std::exception& error) {
        // An exception must not leave the thread's function; it becomes the failure text, and the
        // PS is dropped.
        publish({std::nullopt, error.what()});
    }
}

}  // namespace kem::app
