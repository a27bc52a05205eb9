#include "fuzz/FuzzSupport.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationJournal.h"

#include <QDir>

using namespace vesk;

namespace {

const QString kRunID = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

bool isBelow(const QString& path, const QString& root)
{
    return VeskLibraryOrganizer::isInsideRoot(path, root) && QDir::cleanPath(path) != root;
}

} // namespace

// An organization run's journal on any bytes (the start-up recovery and the
// restore read whatever a killed run left). "@ROOT@" in the input stands for
// the folder the journal lies in, so that seeds reach past the first line.
// An accepted journal names its own root, and every destination, copy,
// backup and made folder lies below it.
int veskFuzzOrganizationJournal(const uint8_t* data, size_t size)
{
    const QString folder = fuzz::scratchFolder();
    fuzz::emptyFolder(folder);
    QByteArray input = fuzz::bytes(data, size);
    input.replace("@ROOT@", QDir::cleanPath(folder).toUtf8());
    const QString path = folder + QLatin1Char('/') + VeskOrganizationJournal::fileName(kRunID);
    fuzz::writeFile(path, input);
    const VeskResult<VeskJournalContents> contents = VeskOrganizationJournal::read(path);
    if (!contents || !contents->began)
        return 0;
    const QString root = QDir::cleanPath(contents->root);
    fuzz::require(root == QDir::cleanPath(folder), "an accepted journal names another root");
    for (const VeskJournalOperation& operation : contents->operations) {
        fuzz::require(isBelow(operation.destination, root), "a destination lies outside the root");
        fuzz::require(operation.temporary.isEmpty() || isBelow(operation.temporary, root), "a copy lies outside the root");
        fuzz::require(operation.backup.isEmpty() || isBelow(operation.backup, root), "a backup lies outside the root");
    }
    for (const QString& made : contents->createdFolders)
        fuzz::require(isBelow(made, root), "a made folder lies outside the root");
    return 0;
}
