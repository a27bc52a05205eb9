/*
 * Builds complete sentences for refused subscription lists by joining a shared subject, with or
 * without the quoted file name, to the cause.
 */
#include "PodcastOpmlError.h"

namespace vesk::PodcastOpmlError {

namespace {

QString subject(const QString& fileName)
{
    if (fileName.isEmpty())
        return QStringLiteral("The subscription list");
    return QStringLiteral("The subscription list \u201C%1\u201D").arg(fileName);
}

} // namespace

QString notValidXML(const QString& fileName, qint64 line, const QString& reason)
{
    QString cause = reason.trimmed();
    // The sentence brings its own full stop after the bracket, so "Bad tag.." goes in as "Bad
    // tag". An empty reason ends the loop at once.
    while (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    return subject(fileName) + QStringLiteral(" is not valid XML (line %1: %2).").arg(line).arg(cause);
}

QString tooDeep(const QString& fileName, int levels)
{
    return subject(fileName) + QStringLiteral(" nests its outlines deeper than %1 levels.").arg(levels);
}

QString tooLarge(const QString& fileName)
{
    return subject(fileName) + QStringLiteral(" exceeded the 16 MB safety limit.");
}

} // namespace vesk::PodcastOpmlError
