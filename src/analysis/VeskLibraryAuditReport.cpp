/*
 * Turns an audit report into JSON and back. Writing cannot fail, while reading checks the presence
 * and type of every field and gives one error for whatever is wrong, so a caller never gets a
 * partly filled report.
 */
#include "VeskLibraryAuditReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

QJsonArray toArray(const QStringList& paths)
{
    QJsonArray array;
    for (const QString& path : paths)
        array.append(path);
    return array;
}

// All or nothing: a single item that is not a string rejects the list. An empty array gives an
// empty list, while a missing key is no array and gives nullopt.
std::optional<QStringList> toStrings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

VeskError unreadable()
{
    return VeskError::decoding(QStringLiteral("The library audit report could not be read."));
}

} // namespace

QByteArray VeskLibraryAuditReport::toJson() const
{
    QJsonArray groups;
    for (const QStringList& group : duplicateGroups)
        groups.append(toArray(group));
    // QJsonObject keeps its keys sorted, which is the file's order.
    QJsonObject object;
    // Qt::ISODate drops milliseconds, so only a createdAt in whole seconds compares equal after a
    // round trip.
    object.insert(QStringLiteral("createdAt"), createdAt.toUTC().toString(Qt::ISODate));
    object.insert(QStringLiteral("duplicateGroups"), groups);
    object.insert(QStringLiteral("failedPaths"), toArray(failedPaths));
    object.insert(QStringLiteral("missingPaths"), toArray(missingPaths));
    object.insert(QStringLiteral("scannedCount"), qint64(scannedCount));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

VeskResult<VeskLibraryAuditReport> VeskLibraryAuditReport::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable();
    const QJsonObject object = document.object();
    VeskLibraryAuditReport report;
    report.createdAt = QDateTime::fromString(object.value(QStringLiteral("createdAt")).toString(), Qt::ISODate);
    const auto failed = toStrings(object.value(QStringLiteral("failedPaths")));
    const auto missing = toStrings(object.value(QStringLiteral("missingPaths")));
    const QJsonValue groups = object.value(QStringLiteral("duplicateGroups"));
    const QJsonValue scanned = object.value(QStringLiteral("scannedCount"));
    // A missing or unparsable date shows up here as an invalid QDateTime. isDouble() accepts whole
    // numbers too, as JSON has a single number type.
    if (!report.createdAt.isValid() || !failed || !missing || !groups.isArray() || !scanned.isDouble())
        return unreadable();
    for (const QJsonValue& group : groups.toArray()) {
        const auto paths = toStrings(group);
        if (!paths)
            return unreadable();
        // Group size and order are taken as stored; only the types are checked.
        report.duplicateGroups.append(*paths);
    }
    report.failedPaths = *failed;
    report.missingPaths = *missing;
    report.scannedCount = scanned.toInteger();
    return report;
}

} // namespace vesk
