#pragma once

#include "devicesync/VeskDeviceSyncEncoding.h"
#include "devicesync/VeskDeviceSyncPreview.h"
#include "organize/VeskOrganizationPreview.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The texts and enabled rules of the Organize & Sync tab. The plan blocks
// follow the toggles as they are when drawn, not as they were when the
// plan was made.
namespace OrganizeSyncText {

// The organization plan block: the counts line, the bytes-and-destination
// line, at most four sample destinations ("• path"), and when empty files
// would stop the run, a warning naming at most four of them.
struct OrganizationPlanLines {
    QString counts;
    QString bytes;
    QStringList samples;
    std::optional<QString> emptyWarning;
    QStringList emptySamples;
};
OrganizationPlanLines organizationPlan(const VeskOrganizationPreview& preview, bool move);

// "Tokens: {artist}, …, {track:02}" as it is read (the caption's
// accessible name).
QString tokensText();
// tokensText() as the caption shows it: a line may break between tokens,
// never inside one's braces.
QString tokensCaption();
// `text` with a word joiner (U+2060) between the characters of each
// "{…}", so that text layout keeps every token on one line.
QString keepingTokensWhole(const QString& text);

// The sync plan block; the deletion warning only while deletion is on and
// the plan removes files.
struct SyncPlanLines {
    QString counts;
    QString bytes;
    std::optional<QString> deletionWarning;
};
SyncPlanLines syncPlan(const VeskDeviceSyncPreview& preview, bool deleteExtraneous);

// "Original files", "AAC 256 kbps", "Apple Lossless", in picker order.
const QList<VeskDeviceSyncEncoding>& encodings();
QString encodingLabel(VeskDeviceSyncEncoding encoding);

QString syncPreviewResultText(const VeskDeviceSyncPreview& preview);
QString auditResultText(qsizetype missing, qsizetype duplicateGroups, qsizetype unreadable);

// Which actions can be pressed: the five library actions need records and
// no running operation; undo needs only no running operation.
struct ActionStates {
    bool libraryActions = false;
    bool undo = false;
};
ActionStates actionStates(bool libraryHasRecords, bool suiteBusy);

} // namespace OrganizeSyncText
} // namespace vesk
