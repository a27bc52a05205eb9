// An ALSA output plug-in for tests that takes frames as a sound card or a
// sound server does: at its rate, in real time, by a clock. ALSA's `null`
// device takes every frame at once, which hides faults that only show when
// frames leave at their pace (converters that hold frames back, ends that
// wait for the device to play out).
//
// When it runs out of frames it plays silence and goes on running, as a
// sound server does; it never reports an underrun. What it is given is
// thrown away: a `file` plug-in in front of it captures what was written.
// With `heard`, it appends the frames it plays, raw, to that file as it
// plays them: what a listener hears, without what was written and then
// dropped unplayed. With `pause false` it cannot pause, as ALSA's dmix and
// many plug-in chains cannot. Frames given and not yet played can be taken
// back (a rewind), as on a sound card. With `gaps` (and `heard`), it appends
// to that file each stretch of silence it played while running or stopped
// between two starts (the writer let it run dry, or dropped what it held and
// started again, a pause that dropped what it held included): two 64-bit numbers, the frame of the heard capture it lies
// before and its length in frames.
// With `takebacks` (and `heard`), it appends to that file, each time the
// writer gives frames again after taking some back (a rewind), the frame of
// the heard capture playing at the writer's last look (made as it took them
// back, to learn how many it could) and how many frames were taken back. With
// `stops` (and `heard`), it appends at each stop while running the frame of
// the heard capture it stopped at and the frames it played since the writer
// last looked where it was: what a writer that read how much the output
// held and then dropped it did not know was heard. Both tell how late the
// writer acted, which on a loaded machine is more than it means to. With
// `state`, it keeps in that file's first byte whether it is playing ('1')
// or not ('0': opened and not yet started, paused, stopped, closed); the
// heard capture is complete up to the moment the byte turned '0'. With
// `starved` (and `gaps`), it appends to that file, as to `gaps`, each
// stretch of silence it played while running that came while the writer
// was away: it had not looked at the output for longer than a writer that
// runs ever waits between two looks (kWriterAwayNanoseconds), so the
// machine, not the writer's source, kept the frames from coming. A writer
// that keeps looking and has nothing to give leaves gaps that are not
// listed there.
// It takes any rate and any period size, unless told the one rate it runs
// at, as a card fixed at its mixer's rate (`rate`), or the one period size
// it takes, in bytes, as a card with a fixed period (`period_bytes`). With
// `refuse true` it takes no configuration at all (-EINVAL), as a device
// whose driver takes nothing the plug-ins in front of it can ask for.
//
//     pcm_type.vesk_realtime { lib "/path/to/libvesk_alsa_realtime_sink.so" }
//     pcm.card { type vesk_realtime [pause false] [heard "/path/heard.raw"] [gaps "/path/gaps.bin"]
//                [takebacks "/path/takebacks.bin"] [stops "/path/stops.bin"] [state "/path/state"]
//                [starved "/path/starved.bin"] [rate 48000] [period_bytes 32768] [refuse true] }

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// How often a writer waiting for room is woken to look again.
constexpr long kPollTickNanoseconds = 2'000'000;
// A writer that runs looks at the output at least every few milliseconds
// (it waits for room, or for its source, in steps of 2 ms); away for longer,
// it was not given the processor.
constexpr int64_t kWriterAwayNanoseconds = 8'000'000;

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

    // The heard capture: frames given, kept until played, at frame n % size.
    int heardFd = -1;
    std::vector<char> given;
    snd_pcm_uframes_t givenFrames = 0;
    uint64_t heardCount = 0;        // frames played since prepared
    uint64_t givenEnd = 0;          // frames given since prepared, less those taken back
    int gapsFd = -1;
    int starvedFd = -1;
    int64_t lastLookNanoseconds = -1; // the writer's last call, while running
    bool writerCatchingUp = false;     // back from being away, nothing given yet
    int takeBacksFd = -1;
    int stopsFd = -1;
    int stateFd = -1;
    int64_t stoppedNanoseconds = -1; // when it last stopped playing, until started again
    int64_t pausedNanoseconds = -1;  // when paused, until resumed
    snd_pcm_ioplug_callback_t callbacks{};

    ~RealtimeSink()
    {
        if (io.poll_fd >= 0)
            close(io.poll_fd);
        if (heardFd >= 0)
            close(heardFd);
        setRunning(false);
        for (const int fd : {gapsFd, starvedFd, takeBacksFd, stopsFd, stateFd}) {
            if (fd >= 0)
                close(fd);
        }
    }

    // Every change of `running` goes through here, after what was heard up
    // to it is written.
    void setRunning(bool value)
    {
        running = value;
        if (stateFd >= 0) {
            const char byte = value ? '1' : '0';
            (void)!pwrite(stateFd, &byte, 1, 0);
        }
    }

    // Two numbers: the frame of the heard capture that plays now, and `value`.
    void record(int fd, uint64_t value)
    {
        if (fd < 0 || heardFd < 0)
            return;
        const off_t heardBytes = lseek(heardFd, 0, SEEK_END);
        const int64_t entry[2] = {int64_t(heardBytes < 0 ? 0 : size_t(heardBytes) / frameBytes()), int64_t(value)};
        (void)!write(fd, entry, sizeof entry);
    }

    void recordGap(uint64_t frames, bool writerAway = false)
    {
        if (frames == 0)
            return;
        record(gapsFd, frames);
        if (writerAway)
            record(starvedFd, frames);
    }

    // Frames given from the writer's position now: those it gives again
    // after taking some back start before the end of what it gave. The
    // frame heard is the one of the last look, which a writer about to take
    // frames back makes to learn how many it can.
    void noteGiven(snd_pcm_uframes_t size)
    {
        const uint64_t start = heardCount + pending();
        if (start < givenEnd)
            record(takeBacksFd, givenEnd - start);
        givenEnd = start + size;
    }

    // The frames that `elapsed` nanoseconds (not negative) take to play.
    uint64_t framesIn(int64_t elapsed) const
    {
        return uint64_t(elapsed / 1'000'000'000) * io.rate + uint64_t(elapsed % 1'000'000'000) * io.rate / 1'000'000'000;
    }

    uint64_t framesSince(int64_t nanoseconds) const
    {
        return framesIn(std::max<int64_t>(0, monotonicNanoseconds() - nanoseconds));
    }

    size_t frameBytes() const { return size_t(snd_pcm_format_physical_width(io.format)) / 8 * io.channels; }

    void keepGiven(const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
    {
        if (heardFd < 0 || givenFrames == 0)
            return;
        // The frames given follow those still pending: a writer that took
        // back frames it had given (a rewind) gives others in their place.
        uint64_t givenCount = heardCount + pending();
        const unsigned width = unsigned(snd_pcm_format_physical_width(io.format));
        std::vector<snd_pcm_channel_area_t> kept(io.channels);
        for (unsigned c = 0; c < io.channels; ++c)
            kept[c] = {given.data(), c * width, unsigned(width * io.channels)};
        while (size > 0) {
            const snd_pcm_uframes_t slot = givenCount % givenFrames;
            const snd_pcm_uframes_t run = std::min(size, givenFrames - slot);
            snd_pcm_areas_copy(kept.data(), slot, areas, offset, io.channels, run, io.format);
            givenCount += run;
            offset += run;
            size -= run;
        }
    }

    void writeHeard(uint64_t frames)
    {
        while (heardFd >= 0 && givenFrames > 0 && frames > 0) {
            const snd_pcm_uframes_t slot = heardCount % givenFrames;
            const snd_pcm_uframes_t run = std::min<uint64_t>(frames, givenFrames - slot);
            if (write(heardFd, given.data() + slot * frameBytes(), run * frameBytes()) < 0)
                return;
            heardCount += run;
            frames -= run;
        }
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

    // Plays what the clock says has been played since the last look, and
    // returns how many of the writer's frames that was; with nothing left,
    // the clock starts again from now (silence is not banked).
    uint64_t advance()
    {
        if (!running || io.rate == 0)
            return 0;
        const int64_t now = monotonicNanoseconds();
        // Every advance is a look of the writer's (its calls come here).
        // Back from being away, the writer's first frames come a moment
        // after its first look: the silence until then is the same stretch.
        const bool writerAway = writerCatchingUp
            || (lastLookNanoseconds >= 0 && now - lastLookNanoseconds > kWriterAwayNanoseconds);
        lastLookNanoseconds = now;
        const int64_t elapsed = now - anchorNanoseconds;
        const uint64_t clock = framesIn(elapsed);
        const uint64_t due = clock - counted;
        const snd_pcm_uframes_t waiting = pending();
        if (due >= waiting) {
            position = (position + waiting) % effectiveBoundary();
            writeHeard(waiting);
            recordGap(due - waiting, writerAway);
            writerCatchingUp = writerAway && due > waiting;
            anchorNanoseconds = now;
            counted = 0;
            return waiting;
        }
        position = (position + due) % effectiveBoundary();
        writeHeard(due);
        counted += due;
        return due;
    }

    void runFromNow()
    {
        setRunning(true);
        writerCatchingUp = false;
        anchorNanoseconds = lastLookNanoseconds = monotonicNanoseconds();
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
    if (sink->stoppedNanoseconds >= 0)
        sink->recordGap(sink->framesSince(sink->stoppedNanoseconds));
    sink->stoppedNanoseconds = -1;
    sink->runFromNow();
    return 0;
}

int sinkStop(snd_pcm_ioplug_t* io)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    const uint64_t playedSinceLastLook = sink->advance();
    if (sink->running)
        sink->record(sink->stopsFd, playedSinceLastLook);
    // Paused and then stopped (what it held dropped): silent from the pause.
    if (sink->running)
        sink->stoppedNanoseconds = monotonicNanoseconds();
    else if (sink->pausedNanoseconds >= 0)
        sink->stoppedNanoseconds = sink->pausedNanoseconds;
    sink->pausedNanoseconds = -1;
    sink->setRunning(false);
    return 0;
}

snd_pcm_sframes_t sinkPointer(snd_pcm_ioplug_t* io)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    sink->advance();
    return snd_pcm_sframes_t(sink->position);
}

snd_pcm_sframes_t sinkTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
    snd_pcm_uframes_t size)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    if (sink->running)
        sink->lastLookNanoseconds = monotonicNanoseconds();
    sink->writerCatchingUp = false;
    sink->noteGiven(size);
    sink->keepGiven(areas, offset, size);
    return snd_pcm_sframes_t(size);
}

int sinkPrepare(snd_pcm_ioplug_t* io)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    sink->setRunning(false);
    sink->position = 0;
    sink->counted = 0;
    // What was given and not played is gone.
    sink->heardCount = 0;
    sink->givenEnd = 0;
    if (sink->heardFd >= 0 && sink->givenFrames != io->buffer_size) {
        sink->givenFrames = io->buffer_size;
        sink->given.assign(sink->givenFrames * sink->frameBytes(), 0);
    }
    return 0;
}

int sinkPause(snd_pcm_ioplug_t* io, int enable)
{
    RealtimeSink* sink = sinkOf(io);
    std::lock_guard lock(sink->mutex);
    if (enable) {
        sink->advance();
        sink->setRunning(false);
        sink->pausedNanoseconds = monotonicNanoseconds();
    } else {
        sink->pausedNanoseconds = -1;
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

const snd_pcm_ioplug_callback_t kCallbacksWithPause = [] {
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

// Without a pause callback ALSA reports that the device cannot pause.
const snd_pcm_ioplug_callback_t kCallbacksWithoutPause = [] {
    snd_pcm_ioplug_callback_t callbacks = kCallbacksWithPause;
    callbacks.pause = nullptr;
    return callbacks;
}();

int refuseConfiguration(snd_pcm_ioplug_t*, snd_pcm_hw_params_t*)
{
    return -EINVAL;
}

// The card's own limits; 0: any.
struct Limits {
    unsigned rate = 0;
    unsigned periodBytes = 0;
};

int setConstraints(snd_pcm_ioplug_t* io, const Limits& limits)
{
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE};
    const auto orAny = [](unsigned limit, unsigned any) { return limit > 0 ? limit : any; };
    int status = 0;
    if ((status = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses)) < 0
        || (status = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 3, formats)) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8)) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, orAny(limits.rate, 8000),
                orAny(limits.rate, 384000))) < 0
        || (status = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                orAny(limits.periodBytes, 64), orAny(limits.periodBytes, 1 << 20))) < 0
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
    bool canPause = true;
    const char* heardPath = nullptr;
    const char* gapsPath = nullptr;
    const char* starvedPath = nullptr;
    const char* takeBacksPath = nullptr;
    const char* stopsPath = nullptr;
    const char* statePath = nullptr;
    Limits limits;
    bool refuse = false;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        const std::string_view key(id);
        if (key == "comment" || key == "type" || key == "hint")
            continue;
        if (key == "pause" || key == "refuse") {
            const int value = snd_config_get_bool(entry);
            if (value < 0)
                return -EINVAL;
            (key == "pause" ? canPause : refuse) = value != 0;
            continue;
        }
        if (key == "rate" || key == "period_bytes") {
            long value = 0;
            if (snd_config_get_integer(entry, &value) < 0 || value <= 0)
                return -EINVAL;
            (key == "rate" ? limits.rate : limits.periodBytes) = unsigned(value);
            continue;
        }
        if (key == "heard") {
            if (snd_config_get_string(entry, &heardPath) < 0)
                return -EINVAL;
            continue;
        }
        if (key == "gaps" || key == "starved" || key == "takebacks" || key == "stops" || key == "state") {
            const char** path = key == "gaps" ? &gapsPath
                : key == "starved"           ? &starvedPath
                : key == "takebacks"         ? &takeBacksPath
                : key == "stops"             ? &stopsPath
                                             : &statePath;
            if (snd_config_get_string(entry, path) < 0)
                return -EINVAL;
            continue;
        }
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
    if (heardPath) {
        sink->heardFd = open(heardPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (sink->heardFd < 0) {
            const int error = -errno;
            delete sink;
            return error;
        }
    }
    for (const auto& [path, fd] : {std::pair{gapsPath, &sink->gapsFd}, std::pair{starvedPath, &sink->starvedFd},
             std::pair{takeBacksPath, &sink->takeBacksFd},
             std::pair{stopsPath, &sink->stopsFd}, std::pair{statePath, &sink->stateFd}}) {
        if (!path)
            continue;
        // The state is one byte written in place; the records are appended.
        *fd = open(path, O_WRONLY | O_CREAT | (fd == &sink->stateFd ? 0 : O_APPEND) | O_CLOEXEC, 0600);
        if (*fd < 0) {
            const int error = -errno;
            delete sink;
            return error;
        }
    }

    sink->io.version = SND_PCM_IOPLUG_VERSION;
    sink->io.name = "Vesk real-time test sink";
    sink->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    sink->io.poll_events = POLLIN;
    sink->io.mmap_rw = 0;
    sink->callbacks = canPause ? kCallbacksWithPause : kCallbacksWithoutPause;
    if (refuse)
        sink->callbacks.hw_params = refuseConfiguration;
    sink->io.callback = &sink->callbacks;
    sink->io.private_data = sink;
    int status = snd_pcm_ioplug_create(&sink->io, name, stream, mode);
    if (status < 0) {
        delete sink;
        return status;
    }
    // From here on, closing the PCM frees the sink.
    if ((status = setConstraints(&sink->io, limits)) < 0) {
        snd_pcm_ioplug_delete(&sink->io);
        return status;
    }
    sink->setRunning(false);
    *pcmp = sink->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(vesk_realtime)

} // extern "C"
