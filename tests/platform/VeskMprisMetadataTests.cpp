/*
 * Checks that the object path made from a track's identity fits the bus whatever the identity
 * holds, differs between different identities, and is the same for equivalent Unicode spellings.
 */
#include "platform/dbus/VeskMprisMetadata.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace vesk;

// Track ids come from file paths and CUE ids that may hold any character;
// the bus accepts only [A-Za-z0-9_] in object path elements.
TEST(VeskMprisMetadata, trackObjectPathIsAValidObjectPathForAnyIdentity)
{
    const QRegularExpression validPath(QStringLiteral("^/com/quenmar/audio/track/[0-9a-f]{64}$"));
    const QStringList identities{
        QStringLiteral("/music/a.flac"),
        QStringLiteral("/music/a.flac#cue=3:120.000000"),
        QStringLiteral("/music/Ünïcødé – 日本語/with spaces & 'quotes'.mp3"),
        QStringLiteral("../../etc/passwd\n/"),
        QString(),
    };
    QSet<QString> paths;
    for (const QString& identity : identities) {
        const QString path = veskMprisTrackObjectPath(identity);
        EXPECT_TRUE(validPath.match(path).hasMatch()) << path.toStdString();
        paths.insert(path);
    }
    // Five identities must give five paths; the empty one gets a path of its own like the others.
    EXPECT_EQ(paths.size(), identities.size());
}

TEST(VeskMprisMetadata, canonicallyEquivalentIdentitiesShareATrackId)
{
    // The same é, once as U+00E9 and once as e with the combining U+0301, as file systems may hand
    // out either form.
    const QString composed = QStringLiteral("/music/caf\u00e9.flac");
    const QString decomposed = QStringLiteral("/music/cafe\u0301.flac");
    EXPECT_EQ(veskMprisTrackObjectPath(composed), veskMprisTrackObjectPath(decomposed));
}
