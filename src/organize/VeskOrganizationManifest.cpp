/*
 * Turns a manifest into the JSON text kept in the organization root, and builds and recognizes the
 * names used there. encoded() owns the byte buffer and writes the members in key order, handing
 * each operation to emitOperation; both append through one emitter. The emitter tracks neither
 * nesting nor separators, so its callers must write each comma and line break themselves. The
 * limits on operations, folders and file size are not enforced while encoding.
 */
#include "VeskOrganizationManifest.h"

#include <QRegularExpression>

#include <cstdio>

namespace vesk {

namespace {

// The pattern in isManifestFileName spells this prefix out again, so the two must change together.
constexpr char kFileNamePrefix[] = "Vesk-Organization-Manifest-";

// Pretty-printed JSON written by hand: a run's manifest may hold 250,000
// operations, and the keys are few and fixed (given here in sorted order).
class ManifestEmitter {
public:
    // Keeps only a reference, so the buffer must outlive the emitter.
    explicit ManifestEmitter(QByteArray& out) : m_out(out) { }

    void line(int depth, const char* text)
    {
        m_out.append(QByteArray(depth * 2, ' '));
        m_out.append(text);
    }

    void key(int depth, const char* name)
    {
        m_out.append(QByteArray(depth * 2, ' '));
        m_out.append('"');
        m_out.append(name);
        m_out.append("\" : ");
    }

    // Writes a quoted JSON string. Control characters below 0x20 are escaped, while the bytes of
    // multi-byte UTF-8 characters pass through unchanged.
    void string(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        m_out.append('"');
        for (const char c : utf8) {
            // Plain char may be signed; without the cast a byte such as 0xC3 could compare as
            // negative and be escaped as a control character.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
            case '"': m_out.append("\\\""); break;
            case '\\': m_out.append("\\\\"); break;
            case '\n': m_out.append("\\n"); break;
            case '\r': m_out.append("\\r"); break;
            case '\t': m_out.append("\\t"); break;
            case '\b': m_out.append("\\b"); break;
            case '\f': m_out.append("\\f"); break;
            default:
                if (byte < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    m_out.append(escaped);
                } else {
                    m_out.append(c);
                }
            }
        }
        m_out.append('"');
    }

    void raw(const QByteArray& text) { m_out.append(text); }

private:
    QByteArray& m_out;
};

// The destination comes first because it is always there. Each later member writes the comma
// before itself, so a left-out optional member leaves no stray comma behind.
void emitOperation(ManifestEmitter& out, const VeskOrganizationOperation& operation)
{
    out.line(2, "{\n");
    out.key(3, "destination");
    out.string(operation.destination);
    if (operation.installedByteCount) {
        out.raw(",\n");
        out.key(3, "installedByteCount");
        out.raw(QByteArray::number(*operation.installedByteCount));
    }
    if (operation.installedSHA256) {
        out.raw(",\n");
        out.key(3, "installedSHA256");
        out.string(*operation.installedSHA256);
    }
    out.raw(",\n");
    out.key(3, "moved");
    out.raw(operation.moved ? "true" : "false");
    if (operation.replacedBackup) {
        out.raw(",\n");
        out.key(3, "replacedBackup");
        out.string(*operation.replacedBackup);
    }
    out.raw(",\n");
    out.key(3, "source");
    out.string(operation.source);
    out.raw("\n");
    out.line(2, "}");
}

} // namespace

QByteArray VeskOrganizationManifest::encoded() const
{
    QByteArray out;
    // About 300 bytes of keys and punctuation per operation besides its paths.
    out.reserve(256 + operations.size() * 420 + createdFolders.size() * 128);
    ManifestEmitter emitter(out);
    emitter.raw("{\n");
    emitter.key(1, "createdAt");
    // In UTC the ISO text ends in "Z", so the reader gets the same moment back in whatever time
    // zone it runs.
    QDateTime seconds = createdAt.toUTC();
    seconds.setTime(QTime(seconds.time().hour(), seconds.time().minute(), seconds.time().second()));
    emitter.string(seconds.toString(Qt::ISODate));
    emitter.raw(",\n");
    if (!createdFolders.isEmpty()) {
        emitter.key(1, "createdFolders");
        emitter.raw("[\n");
        for (qsizetype index = 0; index < createdFolders.size(); ++index) {
            // An empty text writes just the indentation, four spaces here, for the path that
            // follows.
            emitter.line(2, "");
            emitter.string(createdFolders[index]);
            emitter.raw(index + 1 < createdFolders.size() ? ",\n" : "\n");
        }
        emitter.line(1, "],\n");
    }
    emitter.key(1, "operations");
    if (operations.isEmpty()) {
        emitter.raw("[]");
    } else {
        emitter.raw("[\n");
        for (qsizetype index = 0; index < operations.size(); ++index) {
            emitOperation(emitter, operations[index]);
            emitter.raw(index + 1 < operations.size() ? ",\n" : "\n");
        }
        emitter.line(1, "]");
    }
    // The operations end without a comma, so this last member brings its own when there is a root.
    if (organizationRoot) {
        emitter.raw(",\n");
        emitter.key(1, "organizationRoot");
        emitter.string(*organizationRoot);
    }
    emitter.raw("\n}\n");
    return out;
}

QString VeskOrganizationManifest::fileName(const QUuid& runID)
{
    // QUuid prints its digits in lower case, hence the upper-casing.
    return QLatin1String(kFileNamePrefix) + runID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
}

bool VeskOrganizationManifest::isManifestFileName(const QString& name)
{
    // \A and \z tie the pattern to the whole name; $ would also accept a name with a line break at
    // its end.
    static const QRegularExpression pattern(QStringLiteral(
        "\\AVesk-Organization-Manifest-[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
        "\\.json\\z"));
    return pattern.match(name).hasMatch();
}

QString VeskOrganizationManifest::backupsFolderName()
{
    return QStringLiteral(".Vesk Organization Backups");
}

} // namespace vesk
