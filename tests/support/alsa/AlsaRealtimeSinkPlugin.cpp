// An ALSA output plug-in for tests that takes frames as a sound card or a
// sound server does: at its rate, in real time, by a clock. ALSA's `null`
// device takes every frame at once, which hides faults that only show when
// frames leave at their pace (converters that hold frames back, ends that
// wait for the device to play out).
//
// When it runs out of frames it plays silence and goes on running, as a
// sound server does; it never reports an underrun. What it is given is
// thrown away: a `file` plug-in in front of it captures what was played.
//
//     pcm_type.vesk_realtime { lib "/path/to/libvesk_alsa_realtime_sink.so" }
//     pcm.card { type vesk_realtime }

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string_view>

namespace {

// How often a writer waiting for room is woken to look again.
constexpr long kPollTickNanoseconds = 2'000'000;

int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct RealtimeSink {
    snd_pcm_ioplug_t io{};
    std::mutex mutex;
    bool running = false;
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_uframes_t availMin = 1;
    snd_pcm_uframes_t position = 0; // frames played, modulo the boundary
    int64_t anchorNanoseconds = 0;  // the clock's origin while running
    uint64_t counted = 0;           // frames played since the origin

    ~RealtimeSink()
    {
        if (io.poll_fd >= 0)
            close(io.poll_fd);
    }

    snd_pcm_uframes_t effectiveBoundary() const
    {
        if (boundary > 0)
            return boundary;
        // ALSA's own rule, for the moment before software parameters are set.
        snd_pcm_uframes_t b = io.buffer_size > 0 ? io.buffer_size : 1;
        while (b * 2 <= LONG_MAX - io.buffer_size)
            b *= 2;
        return b;
    }

    snd_pcm_uframes_t pending() const
    {
        const snd_pcm_uframes_t b = effectiveBoundary();
        return (io.appl_ptr + b - position) % b;
    }

    // Plays what the clock says has been played since the last look; with
    // nothing left, the clock starts again from now (silence is not banked).
    void advance()
    {
        if (!running || io.rate == 0)
            return;
        const int64_t now = monotonicNanoseconds();
        const int64_t elapsed = now - anchorNanoseconds;
        const uint64_t clock = uint64_t(elapsed / 1'000'000'000) * io.rate
            + uint64_t(elapsed % 1'000'000'000) * io.rate / 1'000'000'000;
        const uint64_t due = clock - counted;
        const snd_pcm_uframes_t waiting = pending();
        if (due >= waiting) {
            position = (position + waiting) % effectiveBoundary();
            anchorNanoseconds = now;
            counted = 0;
            return;
        }
        position = (position + due) % effectiveBoundary();
        counted += due;
    }

    void runFromNow()
    {
        running = true;
        anchorNanoseconds = monotonicNanoseconds();
        counted = 0;
    }
};

RealtimeSink* sinkOf(snd_pcm_ioplug_t* io)
{
    return static_cast<RealtimeSink*>(io->private_data);
}

int sinkStart(snd_pcm_ioplug_t* io)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    sink->runFromNow();
    return 0;
}

int sinkStop(snd_pcm_ioplug_t* io)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    sink->advance();
    sink->running = false;
    return 0;
}

snd_pcm_sframes_t sinkPointer(snd_pcm_ioplug_t* io)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    sink->advance();
    return snd_pcm_sframes_t(sink->position);
}

snd_pcm_sframes_t sinkTransfer(snd_pcm_ioplug_t*, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
    snd_pcm_uframes_t size)
{
    return snd_pcm_sframes_t(size);
}

int sinkPrepare(snd_pcm_ioplug_t* io)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    sink->running = false;
    sink->position = 0;
    sink->counted = 0;
    return 0;
}

int sinkPause(snd_pcm_ioplug_t* io, int enable)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    if (enable) {
        sink->advance();
        sink->running = false;
    } else {
        sink->runFromNow();
    }
    return 0;
}

int sinkSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    snd_pcm_sw_params_get_boundary(params, &sink->boundary);
    snd_pcm_sw_params_get_avail_min(params, &sink->availMin);
    if (sink->availMin == 0)
        sink->availMin = 1;
    return 0;
}

// The timer only wakes a waiting writer; whether there is room is the clock's answer.
int sinkPollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int count, unsigned short* revents)
{
    RealtimeSink* sink = sinkOf(io);
    uint64_t expirations = 0;
    if (count > 0 && (fds[0].revents & POLLIN))
        (void)read(io->poll_fd, &expirations, sizeof expirations);
    std::lock_guard lock(sink->mutex);
    sink->advance();
    const snd_pcm_uframes_t room = io->buffer_size - sink->pending();
    const bool draining = io->state == SND_PCM_STATE_DRAINING;
    *revents = (room >= sink->availMin || (draining && sink->pending() == 0)) ? POLLOUT : 0;
    return 0;
}

int sinkClose(snd_pcm_ioplug_t* io)
{
    delete sinkOf(io);
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = sinkStart;
    callbacks.stop = sinkStop;
    callbacks.pointer = sinkPointer;
    callbacks.transfer = sinkTransfer;
    callbacks.close = sinkClose;
    callbacks.sw_params = sinkSwParams;
    callbacks.prepare = sinkPrepare;
    callbacks.pause = sinkPause;
    callbacks.poll_revents = sinkPollRevents;
    return callbacks;
}();

int setConstraints(snd_pcm_ioplug_t* io)
{
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE};
    int status = 0;
    if ((status = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses)) < 0
        || (status = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 3, formats)) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8)) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 384000)) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 8 << 20)) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0)
        return status;
    return 0;
}

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(vesk_realtime)
{
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        const std::string_view key(id);
        if (key == "comment" || key == "type" || key == "hint")
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;

    auto* sink = new RealtimeSink;
    sink->io.poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (sink->io.poll_fd < 0) {
        const int error = -errno;
        delete sink;
        return error;
    }
    itimerspec tick{};
    tick.it_interval.tv_nsec = kPollTickNanoseconds;
    tick.it_value.tv_nsec = kPollTickNanoseconds;
    timerfd_settime(sink->io.poll_fd, 0, &tick, nullptr);

    sink->io.version = SND_PCM_IOPLUG_VERSION;
    sink->io.name = "Vesk real-time test sink";
    sink->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    sink->io.poll_events = POLLIN;
    sink->io.mmap_rw = 0;
    sink->io.callback = &kCallbacks;
    sink->io.private_data = sink;
    int status = snd_pcm_ioplug_create(&sink->io, name, stream, mode);
    if (status < 0) {
        delete sink;
        return status;
    }
    // From here on, closing the PCM frees the sink.
    if ((status = setConstraints(&sink->io)) < 0) {
        snd_pcm_ioplug_delete(&sink->io);
        return status;
    }
    *pcmp = sink->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(vesk_realtime)

} // extern "C"
