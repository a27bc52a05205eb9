#pragma once

#include <QString>

namespace vesk {

// The sentences that say why a subscription list was not read. `fileName`
// is the name shown; without one the sentence speaks of "the subscription
// list" alone.
namespace PodcastOpmlError {

// "The subscription list “a.opml” is not valid XML (line 1: reason)."
QString notValidXML(const QString& fileName, qint64 line, const QString& reason);
QString tooDeep(const QString& fileName, int levels);
QString tooLarge(const QString& fileName);

} // namespace PodcastOpmlError

} // namespace vesk
