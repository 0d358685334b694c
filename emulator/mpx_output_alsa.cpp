// The signal to a sound card through ALSA's library, whose clock paces it. The card is opened
// non-blocking and written only when its poll descriptors say it takes more; an underrun is
// reported and the card started again, never a reason to stop.
//
// Only a sound card is played: ALSA's configuration can make a "device" of a file (written
// through whatever link stands at its path), of a command (`file "|..."`), of shared memory or
// of a plugin library. The device's definition is walked, in the same configuration tree that
// then opens it, and each PCM on the way must be one that passes samples to one slave, down to
// a card (hw), to null, or to the desktop's sound server (PulseAudio, PipeWire, JACK: the
// `default` of most desktops), played through the server's own plugin from the system's folder.
#include <alsa/asoundlib.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "mpx_output.h"

namespace kem::emulator {
namespace {

// The card's buffer: short, so that a change reaches the air soon; long enough that a busy
// machine seldom lets it run dry.
constexpr unsigned kLatencyMicroseconds = 40'000;
// Underruns are reported at most this often.
constexpr double kReportEverySeconds = 1.0;

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmClose>;

struct ConfigUnref {
    void operator()(snd_config_t* top) const { snd_config_unref(top); }
};
using ConfigTree = std::unique_ptr<snd_config_t, ConfigUnref>;

struct ConfigDelete {
    void operator()(snd_config_t* node) const { snd_config_delete(node); }
};
// A definition ALSA expanded for us (its arguments and functions evaluated): ours to delete.
using ConfigCopy = std::unique_ptr<snd_config_t, ConfigDelete>;

// The PCMs a chain may end at, and the ones that only pass samples on to one slave.
constexpr std::array<std::string_view, 2> kEndTypes{"hw", "null"};
constexpr std::array<std::string_view, 11> kPassingTypes{"plug",   "route", "rate",    "linear",
                                                         "lfloat", "copy",  "softvol", "dmix",
                                                         "dshare", "empty", "asym"};
// Sound servers: they play to the machine's cards. Their plugin is the system's own module of
// that name (a bare file name, found in ALSA's plugin folder, or a path under /usr/lib).
constexpr std::array<std::string_view, 3> kSoundServerTypes{"pulse", "pipewire", "jack"};
constexpr std::string_view kSystemLibraries = "/usr/lib/";
// Hooks are taken only of the kind ALSA's own card definitions use: setting a card's controls.
constexpr std::string_view kCardControlHook = "ctl_elems";
// Deeper than any chain ALSA's own definitions make; a loop in a configuration ends here.
constexpr int kMaxChainDepth = 16;

bool listed(const auto& types, std::string_view type) {
    for (const std::string_view known : types)
        if (known == type)
            return true;
    return false;
}

std::string stringOf(snd_config_t* node) {
    const char* value = nullptr;
    if (snd_config_get_type(node) != SND_CONFIG_TYPE_STRING ||
        snd_config_get_string(node, &value) < 0 || !value)
        return {};
    return value;
}

// The definition `name` stands for under `base` ("pcm", "pcm_slave"), or null.
ConfigCopy definition(snd_config_t* top, const char* base, const std::string& name) {
    snd_config_t* found = nullptr;
    if (snd_config_search_definition(top, base, name.c_str(), &found) < 0)
        return nullptr;
    return ConfigCopy(found);
}

// A type the configuration itself defines (`pcm_type.NAME` or `pcm_hook_type.NAME`) is loaded
// from the library it names, even when ALSA has one of that name built in.
bool redefined(snd_config_t* top, const char* base, const std::string& type) {
    return definition(top, base, type) != nullptr;
}

// Whether `node`, a library's name or a list of them, names only the system's own module for
// the sound server `type`.
bool onlySystemModule(snd_config_t* node, const std::string& type) {
    if (snd_config_get_type(node) == SND_CONFIG_TYPE_COMPOUND) {
        snd_config_iterator_t i = nullptr;
        snd_config_iterator_t next = nullptr;
        snd_config_for_each(i, next, node) {
            if (!onlySystemModule(snd_config_iterator_entry(i), type))
                return false;
        }
        return true;
    }
    const std::string path = stringOf(node);
    const std::string module = "libasound_module_pcm_" + type + ".so";
    if (!path.ends_with(module))
        return false;
    const std::string folder = path.substr(0, path.size() - module.size());
    return folder.empty() || (folder.starts_with(kSystemLibraries) &&
                              folder.find("/..") == std::string::npos && folder.ends_with('/'));
}

// A sound server's type is played through ALSA's own module for it, or through a definition
// (`pcm_type.NAME`, as PipeWire's configuration makes one) that names only that module.
bool systemPlugin(snd_config_t* top, const std::string& type) {
    const ConfigCopy own = definition(top, "pcm_type", type);
    if (!own)
        return true;
    if (snd_config_get_type(own.get()) != SND_CONFIG_TYPE_COMPOUND)
        return false;
    const std::string openFunction = "_snd_pcm_" + type + "_open";
    snd_config_iterator_t i = nullptr;
    snd_config_iterator_t next = nullptr;
    snd_config_for_each(i, next, own.get()) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0 || !id)
            return false;
        const std::string_view key = id;
        if (key == "lib" || key == "libs") {
            if (!onlySystemModule(entry, type))
                return false;
        } else if (key != "open" || stringOf(entry) != openFunction) {
            return false;
        }
    }
    return true;
}

// Why the PCM defined by `pcm` may not be played, or empty when its chain ends at a card or null.
std::string refusalOf(snd_config_t* top, snd_config_t* pcm, int depth) {
    if (depth > kMaxChainDepth)
        return "its chain of PCMs is deeper than " + std::to_string(kMaxChainDepth);
    snd_config_t* typeNode = nullptr;
    const std::string type =
        snd_config_search(pcm, "type", &typeNode) < 0 ? std::string() : stringOf(typeNode);
    if (type.empty())
        return "a PCM in its chain names no type";
    if (!listed(kEndTypes, type) && !listed(kSoundServerTypes, type) &&
        !listed(kPassingTypes, type) && type != "hooks")
        return "its chain holds a PCM of type '" + type +
               "' (only a sound card, hw, null or a sound server, pulse, pipewire or jack, is "
               "played, through plug, route, rate, linear, lfloat, copy, softvol, dmix, dshare, "
               "empty, asym or card-control hooks)";
    if (listed(kSoundServerTypes, type))
        return systemPlugin(top, type) ? std::string()
                                       : "its configuration loads the PCM type '" + type +
                                             "' from a library other than the system's";
    if (redefined(top, "pcm_type", type))
        return "its configuration loads the PCM type '" + type + "' from a library";
    if (listed(kEndTypes, type))
        return {};
    if (type == "hooks") {
        snd_config_t* hooks = nullptr;
        if (snd_config_search(pcm, "hooks", &hooks) >= 0) {
            if (snd_config_get_type(hooks) != SND_CONFIG_TYPE_COMPOUND)
                return "its hooks are not a list of hooks";
            snd_config_iterator_t i = nullptr;
            snd_config_iterator_t next = nullptr;
            snd_config_for_each(i, next, hooks) {
                snd_config_t* hook = snd_config_iterator_entry(i);
                snd_config_t* hookType = nullptr;
                const std::string kind = snd_config_get_type(hook) == SND_CONFIG_TYPE_COMPOUND &&
                                                 snd_config_search(hook, "type", &hookType) >= 0
                                             ? stringOf(hookType)
                                             : std::string();
                if (kind != kCardControlHook || redefined(top, "pcm_hook_type", kind))
                    return "its chain holds a hook other than one that sets a card's controls";
            }
        }
    }
    // asym plays through its playback slave; the others through their one slave.
    snd_config_t* slave = nullptr;
    if (!(type == "asym" && snd_config_search(pcm, "playback", &slave) >= 0) &&
        snd_config_search(pcm, "slave", &slave) < 0)
        return "a PCM of type '" + type + "' in its chain names no slave";
    ConfigCopy namedSlave;
    if (snd_config_get_type(slave) == SND_CONFIG_TYPE_STRING) {
        namedSlave = definition(top, "pcm_slave", stringOf(slave));
        if (!namedSlave)
            return "its slave '" + stringOf(slave) + "' is not defined";
        slave = namedSlave.get();
    }
    snd_config_t* next = nullptr;
    if (snd_config_search(slave, "pcm", &next) < 0)
        return "a PCM of type '" + type + "' in its chain names no slave PCM";
    if (snd_config_get_type(next) == SND_CONFIG_TYPE_COMPOUND)
        return refusalOf(top, next, depth + 1);
    const std::string nextName = stringOf(next);
    const ConfigCopy nextDefinition = definition(top, "pcm", nextName);
    if (!nextDefinition)
        return "its slave PCM '" + nextName + "' is not defined";
    return refusalOf(top, nextDefinition.get(), depth + 1);
}

// ALSA's library prints its own lines on standard error; the emulator says what failed itself.
void quiet(const char*, int, const char*, int, const char*, ...) {}

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class AlsaOutput final : public MpxOutput {
public:
    explicit AlsaOutput(const MpxDestination& destination)
        : device_(destination.name.substr(5)),
          frameBytes_(bytesPerSample(destination.format) * destination.channels) {
        snd_lib_error_set_handler(quiet);
        // One reading of the configuration both judges the device and opens it: a file changed
        // in between is not read again.
        snd_config_t* top = nullptr;
        int error = snd_config_update_ref(&top);
        if (error < 0)
            throw std::runtime_error("cannot read ALSA's configuration: " +
                                     std::string(snd_strerror(error)));
        const ConfigTree tree(top);
        const ConfigCopy device = definition(top, "pcm", device_);
        if (!device)
            throw std::runtime_error("cannot open sound card " + device_ + ": " +
                                     snd_strerror(-ENOENT));
        if (const std::string refusal = refusalOf(top, device.get(), 0); !refusal.empty())
            throw std::runtime_error("refusing sound card " + device_ + ": " + refusal);
        snd_pcm_t* pcm = nullptr;
        error = snd_pcm_open_lconf(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK,
                                   top);
        if (error < 0)
            throw std::runtime_error("cannot open sound card " + device_ + ": " +
                                     snd_strerror(error));
        pcm_.reset(pcm);
        const snd_pcm_format_t format = destination.format == SampleFormat::S16
                                            ? SND_PCM_FORMAT_S16_LE
                                            : SND_PCM_FORMAT_FLOAT_LE;
        // No resampling: the card plays the rate asked for, or the emulator refuses to start.
        error = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, destination.channels,
                                   destination.rate, 0, kLatencyMicroseconds);
        if (error < 0)
            throw std::runtime_error("sound card " + device_ + " does not play " +
                                     std::to_string(destination.rate) + " samples a second, " +
                                     std::to_string(destination.channels) + " channel(s) of " +
                                     (destination.format == SampleFormat::S16 ? "s16" : "f32") +
                                     ": " + snd_strerror(error));
        const int count = snd_pcm_poll_descriptors_count(pcm);
        if (count < 1 || static_cast<std::size_t>(count) > kMaxPollFds)
            throw std::runtime_error("sound card " + device_ + " has " + std::to_string(count) +
                                     " poll descriptors, which the emulator can't wait on");
        pollCount_ = static_cast<unsigned>(count);
    }

    ~AlsaOutput() override {
        // What the card took plays out (its short buffer); what it had not taken at a stop is
        // dropped.
        snd_pcm_nonblock(pcm_.get(), 0);
        snd_pcm_drain(pcm_.get());
    }
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    [[nodiscard]] bool clocked() const override { return true; }
    [[nodiscard]] std::size_t pendingFrames() const override {
        return (buffer_.size() - start_) / frameBytes_;
    }
    void append(std::string_view frames) override { buffer_.append(frames); }

    void preparePoll(pollfd* fds) const override {
        for (std::size_t i = 0; i < kMaxPollFds; ++i)
            fds[i] = {-1, 0, 0};
        if (pendingFrames() > 0)
            snd_pcm_poll_descriptors(pcm_.get(), fds, pollCount_);
    }

    bool afterPoll(const pollfd* fds) override {
        if (fds[0].fd < 0)
            return true;
        unsigned short events = 0;
        // The card's own reading of its descriptors' events.
        snd_pcm_poll_descriptors_revents(pcm_.get(), const_cast<pollfd*>(fds), pollCount_, &events);
        if ((events & (POLLOUT | POLLERR)) == 0)
            return true;
        return writeSome();
    }

private:
    bool writeSome() {
        while (pendingFrames() > 0) {
            const snd_pcm_sframes_t n =
                snd_pcm_writei(pcm_.get(), buffer_.data() + start_, pendingFrames());
            if (n >= 0) {
                start_ += static_cast<std::size_t>(n) * frameBytes_;
                continue;
            }
            if (n == -EAGAIN)
                break;
            if (n == -EPIPE || n == -ESTRPIPE) {
                reportUnderrun();
                if (const int error = snd_pcm_prepare(pcm_.get()); error < 0)
                    return failed(error);
                continue;
            }
            return failed(static_cast<int>(n));
        }
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        } else if (start_ > buffer_.size() / 2) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        return true;
    }

    void reportUnderrun() {
        ++underruns_;
        const double t = now();
        if (t - reportedAt_ < kReportEverySeconds)
            return;
        reportedAt_ = t;
        std::fprintf(stderr, "rds-emulator: sound card %s ran dry (underrun %llu); playing on\n",
                     device_.c_str(), static_cast<unsigned long long>(underruns_));
    }

    bool failed(int error) {
        std::fprintf(stderr, "rds-emulator: sound card %s failed: %s\n", device_.c_str(),
                     snd_strerror(error));
        return false;
    }

    std::string device_;
    std::size_t frameBytes_;
    Pcm pcm_;
    unsigned pollCount_ = 0;
    std::string buffer_;
    std::size_t start_ = 0;
    std::uint64_t underruns_ = 0;
    double reportedAt_ = -kReportEverySeconds;
};

}  // namespace

std::unique_ptr<MpxOutput> openAlsaOutput(const MpxDestination& destination) {
    return std::make_unique<AlsaOutput>(destination);
}

}  // namespace kem::emulator
