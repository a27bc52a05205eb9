#include "fuzz/FuzzSupport.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationJournal.h"
#include "organize/VeskOrganizationManifest.h"

using namespace vesk;

namespace {

const QString kRunID = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

} // namespace

// The organizer's run pointers and relink notes on any bytes (both are read
// at start, whatever a killed run left; an undo's note is read as a relink
// note is). What they name is a path safe to
// follow, of this run's journal or of a manifest, and only for the run the
// file is named after.
int veskFuzzOrganizationRunNote(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const std::optional<QString> journal = VeskOrganizationJournal::pointerJournal(bytes, kRunID)) {
        fuzz::require(VeskLibraryOrganizer::isSafeManifestPath(*journal), "a pointer to an unsafe path was taken");
        fuzz::require(journal->section(QLatin1Char('/'), -1) == VeskOrganizationJournal::fileName(kRunID),
            "a pointer to another run's journal was taken");
        fuzz::require(!VeskOrganizationJournal::pointerJournal(bytes, kRunID.toLower()),
            "a pointer was taken for a run it does not name");
    }
    if (const std::optional<QString> manifest = VeskOrganizationJournal::relinkNoteManifest(bytes, kRunID)) {
        fuzz::require(VeskLibraryOrganizer::isSafeManifestPath(*manifest), "a note naming an unsafe path was taken");
        fuzz::require(VeskOrganizationManifest::isManifestFileName(manifest->section(QLatin1Char('/'), -1)),
            "a note naming something other than a manifest was taken");
        fuzz::require(!VeskOrganizationJournal::relinkNoteManifest(bytes, kRunID.toLower()),
            "a note was taken for a run it does not name");
    }
    return 0;
}
