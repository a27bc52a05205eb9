#pragma once

#include <core/VeskResult.h>

#include <QString>

#include <functional>

namespace vesk {

// Reads the stream addresses of an XSPF playlist with the safe XML reader:
// no DTD, no entity expansion, linear in the input. Elements are known by
// their local name. Observes the current task's cancellation. Any thread.
namespace RadioXspfReader {

// Called for each <location> of the document in order, with the <title> of
// its track (empty when it has none); returns whether to read on.
using EntrySink = std::function<bool(const QString& location, const QString& title)>;

// Reads `text`, a decoded document. A document that declares an entity, or
// breaks off before its first location, fails with "The XSPF playlist is not
// valid XML (line L: reason)."; one that breaks off later keeps the tracks
// before the break. A cancelled task fails with the cancellation error.
VeskStatus read(QStringView text, const EntrySink& sink);

} // namespace RadioXspfReader

} // namespace vesk
