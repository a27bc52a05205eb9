/*
 * Reads decoded audio back into one float list per channel, from a CAF file or from raw
 * interleaved floats, and measures a tone in one such list. The two measurements are independent:
 * a least-squares fit gives the tone's amplitude, and a windowed spectrum gives its power against
 * the rest of the audible band. Nothing is kept between calls, and both readers load the whole
 * file into memory.
 */
#include "DsdSignalAnalysis.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace vesk::test {

namespace {

// The value is copied out because the offset need not be aligned for T. There is no bounds check,
// so the caller must leave sizeof(T) bytes after it.
template <typename T>
T bigAt(const QByteArray& bytes, qsizetype at)
{
    T value;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return qFromBigEndian(value);
}

// Transforms in place, and only for a power-of-two size, since each pass joins pairs of blocks of
// half its length.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order by counting j up from its top bit. With n = 8, i = 1
    // gives j = 4 and i = 3 gives j = 6; the test i < j swaps each pair once and not back again.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * std::numbers::pi / double(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

} // namespace

bool readCaf(const QString& path, CafAudio& audio)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("caff"))
        return false;
    qsizetype at = 8;
    int channels = 0;
    while (at + 12 <= bytes.size()) {
        const QByteArray type = bytes.mid(at, 4);
        qint64 size = bigAt<qint64>(bytes, at + 4);
        at += 12;
        if (type == "desc") {
            std::uint64_t rateBits = bigAt<std::uint64_t>(bytes, at);
            std::memcpy(&audio.sampleRate, &rateBits, sizeof rateBits);
            channels = int(bigAt<std::uint32_t>(bytes, at + 24));
        } else if (type == "data") {
            // A size of -1 means that the data chunk runs to the end of the file.
            if (size < 0)
                size = bytes.size() - at;
            // The chunk begins with a four-byte edit count, which is not audio.
            const qsizetype samples = (size - 4) / 4;
            const auto* floats = reinterpret_cast<const float*>(bytes.constData() + at + 4);
            audio.channels.assign(std::size_t(channels), {});
            for (qsizetype i = 0; i < samples; ++i)
                audio.channels[std::size_t(i % channels)].push_back(qFromLittleEndian(floats[i]));
            return channels > 0;
        }
        at += size;
    }
    return false;
}

std::vector<std::vector<float>> readRawFloats(const QString& path, int channels)
{
    QFile file(path);
    // Sized before the open, so a file that can't be opened still gives one empty list per
    // channel.
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = file.readAll();
    const auto* floats = reinterpret_cast<const float*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size() / 4; ++i)
        out[std::size_t(i % channels)].push_back(floats[i]);
    return out;
}

double toneAmplitude(const std::vector<float>& samples, double rate, double frequency, std::size_t from,
    std::size_t count)
{
    // Normal equations of x ≈ a·sin + b·cos + c.
    double ss = 0, cc = 0, sc = 0, s1 = 0, c1 = 0, n = 0, xs = 0, xc = 0, x1 = 0;
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * double(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase), x = samples[i];
        ss += s * s; cc += c * c; sc += s * c; s1 += s; c1 += c; n += 1;
        xs += x * s; xc += x * c; x1 += x;
    }
    // Solve the 3×3 system by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
    const double r[3] = {xs, xc, x1};
    const auto det = [](const double k[3][3]) {
        return k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) - k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0])
            + k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
    };
    const double d = det(m);
    double solved[2];
    // Only the sine and cosine are solved for; the offset is in the system so that a constant
    // level doesn't leak into them.
    for (int column = 0; column < 2; ++column) {
        double k[3][3];
        std::memcpy(k, m, sizeof k);
        for (int row = 0; row < 3; ++row)
            k[row][column] = r[row];
        solved[column] = det(k) / d;
    }
    // The phase only divides the tone between the two terms, so their hypotenuse doesn't depend on
    // where the range starts.
    return std::hypot(solved[0], solved[1]);
}

double inBandSinadDb(const std::vector<float>& samples, double rate, double frequency, std::size_t from)
{
    constexpr std::size_t kLength = 65536;
    std::vector<std::complex<double>> spectrum(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        const double t = 2 * std::numbers::pi * double(i) / double(kLength);
        const double window = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        spectrum[i] = from + i < samples.size() ? samples[from + i] * window : 0.0;
    }
    fft(spectrum);
    const double binHz = rate / double(kLength);
    const long toneBin = std::lround(frequency / binHz);
    double tone = 0, rest = 0;
    for (std::size_t k = 1; k < kLength / 2; ++k) {
        const double hz = double(k) * binHz;
        if (hz < 20 || hz > 20'000)
            continue;
        const double power = std::norm(spectrum[k]);
        // The window spreads the tone over neighbouring bins, so eight on either side count as
        // tone. At 176,400 Hz a bin is about 2.69 Hz wide and 1000 Hz falls at 371.5, rounded to
        // 372, so bins 364 to 380 are tone.
        if (std::labs(long(k) - toneBin) <= 8)
            tone += power;
        else
            rest += power;
    }
    return 10 * std::log10(tone / rest);
}

} // namespace vesk::test
