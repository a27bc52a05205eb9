// Saving and loading a large state document (50 MB, the size of a big
// library) through the crash-safe writer, against a plain write + fsync +
// rename of the same bytes in the same folder and run.
//
// Set VESK_BENCH_DIR to measure on another disk; by default a fresh folder
// in the system's temporary folder is used and removed afterwards.

#include "core/VeskAtomicPersistence.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace vesk;
namespace P = vesk::VeskAtomicPersistence;

namespace {

constexpr qsizetype kDocumentBytes = 50 * 1000 * 1000;
constexpr qint64 kLimitBytes = 64 * 1024 * 1024;

// Something shaped like a library file: many similar JSON records.
const QByteArray& stateDocument()
{
    static const QByteArray document = [] {
        QByteArray bytes;
        bytes.reserve(kDocumentBytes + 512);
        bytes.append("{\"version\":1,\"tracks\":[");
        for (int i = 0; bytes.size() < kDocumentBytes - 256; ++i) {
            bytes.append("{\"id\":\"");
            bytes.append(QByteArray::number(i));
            bytes.append("\",\"path\":\"/home/user/Music/Artist ");
            bytes.append(QByteArray::number(i % 977));
            bytes.append("/Album/Track ");
            bytes.append(QByteArray::number(i));
            bytes.append(".flac\",\"playCount\":");
            bytes.append(QByteArray::number(i % 13));
            bytes.append("},");
        }
        bytes.append("{}]}");
        return bytes;
    }();
    return document;
}

class BenchFolder {
public:
    BenchFolder()
    {
        const QByteArray chosen = qgetenv("VESK_BENCH_DIR");
        const QString base = chosen.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(chosen);
        m_folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vesk-bench-XXXXXX"));
    }
    QString path(const QString& name) const { return m_folder->path() + QLatin1Char('/') + name; }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

// The atomic save: staging file written and synced, read back and checked
// by SHA-256, the previous content kept as the backup, renamed into place,
// folder synced.
void BM_AtomicWrite(benchmark::State& state)
{
    const QByteArray& document = stateDocument();
    BenchFolder folder;
    const QString destination = folder.path(QStringLiteral("library.json"));
    // Steady state: a sound primary exists, so every save also refreshes the backup.
    if (!P::write(document, destination, kLimitBytes).ok()) {
        state.SkipWithError("first write failed");
        return;
    }
    for (auto _ : state) {
        if (!P::write(document, destination, kLimitBytes).ok()) {
            state.SkipWithError("write failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}

// Loading the saved document back into memory within its limit.
void BM_ReadBack(benchmark::State& state)
{
    const QByteArray& document = stateDocument();
    BenchFolder folder;
    const QString destination = folder.path(QStringLiteral("library.json"));
    if (!P::write(document, destination, kLimitBytes).ok()) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        auto readBack = P::readBoundedFile(destination, kLimitBytes);
        if (!readBack || readBack->size() != document.size()) {
            state.SkipWithError("read back failed");
            return;
        }
        benchmark::DoNotOptimize(readBack->constData());
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}

void BM_PlainWriteFsyncRename(benchmark::State& state)
{
    const QByteArray& document = stateDocument();
    BenchFolder folder;
    const QByteArray destination = QFile::encodeName(folder.path(QStringLiteral("library.json")));
    const QByteArray staging = QFile::encodeName(folder.path(QStringLiteral("library.json.tmp")));
    for (auto _ : state) {
        const int descriptor = ::open(staging.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        qsizetype offset = 0;
        while (descriptor >= 0 && offset < document.size()) {
            const ssize_t written = ::write(descriptor, document.constData() + offset, document.size() - offset);
            if (written <= 0)
                break;
            offset += written;
        }
        const bool ok = descriptor >= 0 && offset == document.size() && ::fsync(descriptor) == 0;
        if (descriptor >= 0)
            ::close(descriptor);
        if (!ok || ::rename(staging.constData(), destination.constData()) != 0) {
            state.SkipWithError("plain write failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}

} // namespace

BENCHMARK(BM_AtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainWriteFsyncRename)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
