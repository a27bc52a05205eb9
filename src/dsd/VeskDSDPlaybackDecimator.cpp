/*
 * Filters one-bit audio down to PCM frames in two FIR stages that work on logically indexed
 * buffers. consume turns each channel's bytes into table indexes, runStageOne makes one sample per
 * byte, runStageTwo computes the outputs whose whole window is present, and compact drops what no
 * later step reads. An element keeps its logical index when the front of its buffer is erased,
 * because the base moves with it. finish adds the closing silence and comes once, after the last
 * consume; only that last run may end in a partial byte.
 */
#include "VeskDSDPlaybackDecimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vesk {

namespace {

constexpr double kStopbandDecibels = 120;
constexpr double kPassbandEdgeHz = 20'000;
// The passband stays below the output's Nyquist frequency by this share.
constexpr double kPassbandShareOfNyquist = 0.95;
// Just past the byte values. Its table column stays zero, so silence adds nothing, whereas byte 0
// stands for eight samples of -1.
constexpr std::uint16_t kSilence = 256;
constexpr int kFirstPartialIndex = 257;
constexpr std::size_t kCompactThreshold = std::size_t(1) << 16;

// Kaiser's empirical fit of the window's shape to its attenuation: 120 dB gives 0.1102 × 111.3,
// about 12.27. The other branch suits 21 to 50 dB; below 21 the power would get a negative base.
double kaiserBeta(double decibels)
{
    return decibels > 50 ? 0.1102 * (decibels - 8.7) : 0.5842 * std::pow(decibels - 21, 0.4) + 0.07886 * (decibels - 21);
}

// Taps a Kaiser window needs for a transition of `transition` (a share of the
// sample rate).
double kaiserLength(double transition)
{
    // 2π × transition is the width in radians per sample: a share of 0.1101 gives 112 / 1.581 + 1,
    // about 71.9 taps.
    return (kStopbandDecibels - 8) / (2.285 * 2 * std::numbers::pi * transition) + 1;
}

// Sums the power series of the modified Bessel function of order zero, making each term from the
// last by the factor (x / 2k)². It stops once a term is too small to change a double.
double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// A low-pass with cutoff `cutoff` (a share of the sample rate) at offset `t`
// samples from its centre, windowed over `halfWidth` samples each side.
double windowedSinc(double t, double cutoff, double halfWidth, double beta)
{
    const double x = t / halfWidth;
    // Beyond this point the window is zero, and the root below would have a negative argument.
    if (std::abs(x) >= 1)
        return 0;
    const double arg = 2 * cutoff * t;
    const double sinc = arg == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    return 2 * cutoff * sinc * besselI0(beta * std::sqrt(1 - x * x)) / besselI0(beta);
}

using Vector4 = float __attribute__((vector_size(16)));

// The copy works at any address, which matters because a stage-two window can begin at any float
// of its buffer.
Vector4 load4(const float* p)
{
    Vector4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// `length` must be a multiple of 8, as m_stageTwoLength is; otherwise the last step would read
// past both arrays.
float dot(const float* taps, const float* samples, int length)
{
    Vector4 a = {0, 0, 0, 0};
    Vector4 b = {0, 0, 0, 0};
    for (int i = 0; i < length; i += 8) {
        a += load4(taps + i) * load4(samples + i);
        b += load4(taps + i + 4) * load4(samples + i + 4);
    }
    const Vector4 s = a + b;
    return (s[0] + s[1]) + (s[2] + s[3]);
}

} // namespace

VeskDSDPlaybackDecimator::VeskDSDPlaybackDecimator(const VeskDSDFileInfo& info, int factor, VeskPcmSink sink)
    : VeskDSDDecimator(int(info.channels), std::move(sink))
    , m_factor(factor)
    , m_lsbFirst(info.isLSBFirst)
    , m_channels(std::size_t(info.channels))
{
    const double dsdRate = double(info.sampleRate);
    const double outputRate = dsdRate / factor;
    const double stageOneRate = dsdRate / 8;
    // The share keeps the passband below both stop edges, so the transitions stay positive: an
    // output rate of 32,000 Hz gives 15,200 against a Nyquist frequency of 16,000, which a fixed
    // 20,000 would exceed.
    const double passband = std::min(kPassbandEdgeHz, kPassbandShareOfNyquist * outputRate / 2);
    const double beta = kaiserBeta(kStopbandDecibels);

    // Stage one, at the bit rate: everything that folding by 8 would bring
    // below the output's Nyquist frequency is stopped.
    const double stopOne = stageOneRate - outputRate / 2;
    const double lengthOne = kaiserLength((stopOne - passband) / dsdRate);
    // The window is 2H + 1 whole bytes, so that it centres on one byte. At 2,822,400 Hz and factor
    // 64, 71.9 taps give ceil((8.98 - 1) / 2) = 4, hence 9 bytes and 72 taps.
    m_halfBytes = std::max(1, int(std::ceil((lengthOne / 8 - 1) / 2)));
    const int tapBytes = 2 * m_halfBytes + 1;
    const double halfWidthOne = 4.0 * tapBytes;
    const double cutoffOne = (passband + stopOne) / 2 / dsdRate;
    m_stageOneTaps.resize(std::size_t(tapBytes) * 8);
    double sumOne = 0;
    for (int i = 0; i < tapBytes * 8; ++i) {
        // Bit i of the window; the centre lies in the middle of byte H.
        const double t = i - (8.0 * m_halfBytes + 3.5);
        m_stageOneTaps[std::size_t(i)] = float(windowedSinc(t, cutoffOne, halfWidthOne, beta));
        sumOne += m_stageOneTaps[std::size_t(i)];
    }
    // The truncated window does not sum to exactly 1, and the difference would show as a gain
    // error.
    for (float& tap : m_stageOneTaps)
        tap = float(tap / sumOne);
    m_tableStride = kFirstPartialIndex + int(info.channels);
    m_tables.assign(std::size_t(tapBytes) * std::size_t(m_tableStride), 0.0f);
    // Each entry is the signed sum of eight taps for one byte value, so stage one adds 2H + 1
    // floats per sample instead of multiplying by every tap. The bit order is settled here: g
    // counts samples in time, from the lowest or the highest bit.
    for (int d = 0; d < tapBytes; ++d) {
        for (int value = 0; value < 256; ++value) {
            double sum = 0;
            for (int g = 0; g < 8; ++g) {
                const bool set = m_lsbFirst ? (value >> g) & 1 : (value >> (7 - g)) & 1;
                sum += set ? m_stageOneTaps[std::size_t(d * 8 + g)] : -m_stageOneTaps[std::size_t(d * 8 + g)];
            }
            m_tables[std::size_t(d) * std::size_t(m_tableStride) + std::size_t(value)] = float(sum);
        }
    }

    // Stage two, at an eighth of the bit rate, evaluated at each output's
    // centre: t_j = j·factor + (factor − 1)/2 bits; stage-one sample k lies at
    // 8k + 3.5 bits. With x_j = floor(j·factor / 8) and r = j·factor mod 8,
    // the distance is 8(k − x_j) − (r + (factor − 8)/2).
    const double stopTwo = outputRate / 2;
    // These taps lie one stage-one sample apart, so their number follows from stageOneRate, while
    // the half-width and cutoff are in bits, as t below is.
    const double lengthTwo = kaiserLength((stopTwo - passband) / stageOneRate);
    const double halfWidthTwo = 8.0 * std::ceil(lengthTwo / 2); // in bits
    const double cutoffTwo = (passband + stopTwo) / 2 / dsdRate;
    const double shift = (factor - 8) / 2.0;
    // Phase r = 0 needs the lowest index and r = 7 the highest, so one start and one length serve
    // all eight phases. At 2,822,400 Hz and factor 64 the half-width is 5,376 and the shift 28,
    // giving indexes -669 to 677: 1,347 taps, padded to 1,352.
    m_stageTwoLow = std::int64_t(std::floor((shift - halfWidthTwo) / 8));
    const std::int64_t high = std::int64_t(std::ceil((7 + shift + halfWidthTwo) / 8));
    const int length = int(high - m_stageTwoLow + 1);
    m_stageTwoLength = (length + 7) / 8 * 8;
    for (int r = 0; r < 8; ++r) {
        std::vector<float>& taps = m_stageTwoTaps[std::size_t(r)];
        taps.assign(std::size_t(m_stageTwoLength), 0.0f);
        std::vector<double> exact(static_cast<std::size_t>(length));
        double sum = 0;
        for (int i = 0; i < length; ++i) {
            const double t = 8.0 * double(m_stageTwoLow + i) - (r + shift);
            exact[std::size_t(i)] = windowedSinc(t, cutoffTwo, halfWidthTwo, beta);
            sum += exact[std::size_t(i)];
        }
        // Each phase is divided by its own sum; a shared divisor would let the gain vary with r
        // from output to output.
        for (int i = 0; i < length; ++i)
            taps[std::size_t(i)] = float(exact[std::size_t(i)] / sum);
    }

    // Silence before the stream: stage-one samples from the first one output
    // 0 reads, and the bytes those read.
    m_stage1Base = std::min<std::int64_t>(m_stageTwoLow, -m_halfBytes);
    // In the example above, -669 - 4 = -673, so 673 silent entries stand before byte 0.
    m_bytesBase = m_stage1Base - m_halfBytes;
    for (Channel& channel : m_channels)
        channel.bytes.assign(std::size_t(-m_bytesBase), kSilence);
}

// Stores one byte as a table index. A byte cut short gets a table column of its own, one per
// channel because the channels' last bytes differ. A second partial byte would rewrite that column
// and change the meaning of the index already stored, so a channel can have only one.
void VeskDSDPlaybackDecimator::appendByte(Channel& channel, int index, std::uint8_t byte, int validBits)
{
    if (validBits >= 8) {
        channel.bytes.push_back(byte);
        return;
    }
    // A partial last byte: its missing samples count as silence.
    const int entry = kFirstPartialIndex + index;
    for (int d = 0; d < 2 * m_halfBytes + 1; ++d) {
        double sum = 0;
        for (int g = 0; g < validBits; ++g) {
            const bool set = m_lsbFirst ? (byte >> g) & 1 : (byte >> (7 - g)) & 1;
            const float tap = m_stageOneTaps[std::size_t(d * 8 + g)];
            sum += set ? tap : -tap;
        }
        m_tables[std::size_t(d) * std::size_t(m_tableStride) + std::size_t(entry)] = float(sum);
    }
    channel.bytes.push_back(std::uint16_t(entry));
}

VeskStatus VeskDSDPlaybackDecimator::consume(const VeskDSDByteFrames& frames)
{
    for (int c = 0; c < channels(); ++c) {
        Channel& channel = m_channels[std::size_t(c)];
        const std::size_t at = channel.bytes.size();
        // With 10 frames and 3 valid bits in the last, 9 bytes are copied as they are, the tenth
        // goes through appendByte, and 75 bits are counted below.
        const std::int64_t full = frames.lastFrameValidBits < 8 ? frames.count - 1 : frames.count;
        channel.bytes.resize(at + std::size_t(full));
        std::uint16_t* out = channel.bytes.data() + at;
        const std::uint8_t* in = frames.base + c * frames.channelStride;
        for (std::int64_t f = 0; f < full; ++f)
            out[f] = in[f * frames.frameStride];
        if (full < frames.count)
            appendByte(channel, c, frames.at(c, frames.count - 1), frames.lastFrameValidBits);
        runStageOne(channel);
    }
    m_bitsSeen += (frames.count - 1) * 8 + frames.lastFrameValidBits;
    // Rounded up, so that a group which has begun counts: 75 bits at factor 64 allow two outputs.
    // Stage two runs only after every channel has passed stage one, since a frame needs them all.
    const std::int64_t started = (m_bitsSeen + m_factor - 1) / m_factor;
    if (VeskStatus emitted = runStageTwo(started); !emitted)
        return emitted;
    compact();
    return {};
}

// Appends each stage-one sample whose bytes are all present, continuing where the last call
// stopped. The number made depends only on the buffer sizes, so channels given equal runs stay
// equally long.
void VeskDSDPlaybackDecimator::runStageOne(Channel& channel)
{
    const int taps = 2 * m_halfBytes + 1;
    const std::size_t stride = std::size_t(m_tableStride);
    const float* tables = m_tables.data();
    // Stage-one sample k reads bytes k − H ... k + H.
    const std::int64_t bytesEnd = m_bytesBase + std::int64_t(channel.bytes.size());
    std::int64_t k = m_stage1Base + std::int64_t(channel.stage1.size());
    // Byte k + H must exist: with H = 4 and bytes known up to 99, the last sample made is 95.
    const std::int64_t last = bytesEnd - m_halfBytes; // exclusive
    if (k >= last)
        return;
    const std::size_t at = channel.stage1.size();
    channel.stage1.resize(at + std::size_t(last - k));
    float* out = channel.stage1.data() + at;
    for (; k < last; ++k) {
        const std::uint16_t* b = channel.bytes.data() + (k - m_halfBytes - m_bytesBase);
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        int d = 0;
        for (; d + 3 < taps; d += 4) {
            a0 += tables[std::size_t(d) * stride + b[d]];
            a1 += tables[std::size_t(d + 1) * stride + b[d + 1]];
            a2 += tables[std::size_t(d + 2) * stride + b[d + 2]];
            a3 += tables[std::size_t(d + 3) * stride + b[d + 3]];
        }
        for (; d < taps; ++d)
            a0 += tables[std::size_t(d) * stride + b[d]];
        *out++ = (a0 + a1) + (a2 + a3);
    }
}

// Continues from m_nextOutput up to the limit. Meeting a window that is not yet complete is a
// success, and a later call takes up the same output again.
VeskStatus VeskDSDPlaybackDecimator::runStageTwo(std::int64_t outputLimit)
{
    while (m_nextOutput < outputLimit) {
        const std::int64_t position = m_nextOutput * m_factor;
        // The bit position splits into a whole byte and a phase: factor 20 puts output 1 at bit
        // 20, which is byte 2 and phase 4.
        const std::int64_t first = (position >> 3) + m_stageTwoLow;
        // The front channel stands for all of them, as they are equally long. The padding taps
        // count too, because dot reads the samples under them.
        if (first + m_stageTwoLength > m_stage1Base + std::int64_t(m_channels.front().stage1.size()))
            return {};
        const float* taps = m_stageTwoTaps[std::size_t(position & 7)].data();
        for (int c = 0; c < channels(); ++c) {
            const float* samples = m_channels[std::size_t(c)].stage1.data() + (first - m_stage1Base);
            *slot(c) = dot(taps, samples, m_stageTwoLength);
        }
        ++m_nextOutput;
        if (VeskStatus committed = commitFrame(); !committed)
            return committed;
    }
    return {};
}

// Erasing at the front moves everything behind it, so this waits until one of the buffers has at
// least 65,536 entries to drop and then trims both. Every channel loses the same amount, which
// lets them share the bases.
void VeskDSDPlaybackDecimator::compact()
{
    Channel& front = m_channels.front();
    const std::int64_t stage1Next = m_stage1Base + std::int64_t(front.stage1.size());
    // The next stage-one sample reads from H bytes before itself, and the next output from the
    // start of its window; nothing earlier is read again.
    const std::int64_t keepBytesFrom = stage1Next - m_halfBytes;
    const std::int64_t keepStage1From = std::min(stage1Next, ((m_nextOutput * m_factor) >> 3) + m_stageTwoLow);
    const std::int64_t dropBytes = keepBytesFrom - m_bytesBase;
    const std::int64_t dropStage1 = keepStage1From - m_stage1Base;
    if (std::size_t(std::max<std::int64_t>(dropBytes, 0)) < kCompactThreshold
        && std::size_t(std::max<std::int64_t>(dropStage1, 0)) < kCompactThreshold)
        return;
    for (Channel& channel : m_channels) {
        if (dropBytes > 0)
            channel.bytes.erase(channel.bytes.begin(), channel.bytes.begin() + dropBytes);
        if (dropStage1 > 0)
            channel.stage1.erase(channel.stage1.begin(), channel.stage1.begin() + dropStage1);
    }
    if (dropBytes > 0)
        m_bytesBase += dropBytes;
    if (dropStage1 > 0)
        m_stage1Base += dropStage1;
}

VeskStatus VeskDSDPlaybackDecimator::finish()
{
    const std::int64_t outputs = (m_bitsSeen + m_factor - 1) / m_factor;
    // Silence after the stream: the last bytes' stage-one samples, then
    // zeros for as far as the last output reads.
    const std::int64_t needed = (((outputs - 1) * m_factor) >> 3) + m_stageTwoLow + m_stageTwoLength;
    for (Channel& channel : m_channels) {
        // A stage-one sample up to H past the last byte still reads that byte, and itself reads H
        // further, hence 2H entries. Later samples would see silence alone, so zeros can stand for
        // them unfiltered.
        channel.bytes.insert(channel.bytes.end(), std::size_t(2 * m_halfBytes), kSilence);
        runStageOne(channel);
        const std::int64_t have = m_stage1Base + std::int64_t(channel.stage1.size());
        if (needed > have)
            channel.stage1.insert(channel.stage1.end(), std::size_t(needed - have), 0.0f);
    }
    if (VeskStatus emitted = runStageTwo(outputs); !emitted)
        return emitted;
    return flush();
}

} // namespace vesk
