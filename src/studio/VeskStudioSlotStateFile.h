#pragma once

#include "VeskAudioUnitSlotState.h"

#include "core/VeskCoalescingWriter.h"
#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// The file "StudioAudioUnits.json" that keeps the three effect slots across
// runs: a bare JSON array of at most three entries, null for an empty slot,
// else an object with "componentType", "componentSubType",
// "componentManufacturer" (whole numbers 0 … 4294967295), "bypassed"
// (required), "pluginURI" and "fullState" (standard base64 with padding;
// both optional). Other keys are ignored. Anything else makes the whole copy
// undecodable, and the backup is tried.
//
// Writes run on one background thread of their own; a save handed over
// while another waits replaces it unwritten.
class VeskStudioSlotStateFile {
public:
    static constexpr qint64 kMaximumFileBytes = 33554432;      // read limit per copy, write limit
    static constexpr qint64 kMaximumFullStateBytes = 8388608;  // largest full state a slot keeps
    static constexpr qsizetype kMaximumSlots = kEffectSlotCount;

    // The file in the app's data folder; nothing when there is no data
    // folder. There is no fallback: a shared temporary folder is a place
    // where someone else could leave plug-in state for us to load.
    static std::optional<QString> defaultPath();

    static VeskResult<VeskAudioUnitStateArchive> decode(const QByteArray& json);
    // Slots of a type no effect has become empty; a full state over the
    // limit is dropped from its slot, which keeps the rest.
    static VeskAudioUnitStateArchive sanitize(VeskAudioUnitStateArchive archive);
    // Compact JSON; fails when the result would be over the file limit.
    static VeskResult<QByteArray> encode(const VeskAudioUnitStateArchive& archive);

    // `path` empty: no file (nothing is read, every save fails).
    explicit VeskStudioSlotStateFile(QString path);

    const QString& path() const { return m_path; }
    // The file, else its backup (which then repairs the file), decoded and
    // sanitized; nothing when neither decodes.
    std::optional<VeskAudioUnitStateArchive> load() const;
    // Any thread; the write follows on the writer thread.
    void enqueue(const VeskAudioUnitStateArchive& archive);
    // Returns once `archive` (or a newer one) is written; true when it was.
    bool flush(const VeskAudioUnitStateArchive& archive);
    quint64 completedWriteCount() const { return m_writer.completedWriteCount(); }

private:
    VeskStatus write(const VeskAudioUnitStateArchive& archive) const;

    QString m_path;
    VeskCoalescingWriter<VeskAudioUnitStateArchive> m_writer;
};

} // namespace vesk
