#include "ui/library/LibraryTrackDragPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

QByteArray LibraryTrackDragPayload::encoded() const
{
    const QJsonObject object{{QStringLiteral("trackIDs"), QJsonArray::fromStringList(trackIDs)}};
    // Slashes are escaped the way the payload's readers expect; a "/" never
    // occurs inside an escape sequence, so replacing it is safe.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

std::optional<LibraryTrackDragPayload> LibraryTrackDragPayload::decoded(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue ids = document.object().value(QStringLiteral("trackIDs"));
    if (!ids.isArray())
        return std::nullopt;
    LibraryTrackDragPayload payload;
    for (const QJsonValue& id : ids.toArray()) {
        if (!id.isString())
            return std::nullopt;
        payload.trackIDs.append(id.toString());
    }
    return payload;
}

} // namespace vesk
