#pragma once

#include "MusicLibrarySnapshot.h"

#include <core/VeskResult.h>

#include <QByteArray>

namespace vesk {

class VeskStreamedDataSink;

// Writes the library document in one pass straight into a byte buffer: keys
// of every object in ascending order, dates as whole-second UTC ISO 8601,
// compact for "MusicLibrary.json", indented for the JSON backup export. A
// number that is not finite cannot be written and fails the whole document.
// Any thread.
namespace MusicLibraryJsonWriter {

enum class Layout { compact, indented };

VeskResult<QByteArray> write(const MusicLibrarySnapshot& snapshot, Layout layout = Layout::compact);
// The same document handed to `sink` a block at a time, never whole in
// memory; fails with the sink's error or the unsavable number's.
VeskStatus write(const MusicLibrarySnapshot& snapshot, VeskStreamedDataSink& sink, Layout layout = Layout::compact);

} // namespace MusicLibraryJsonWriter

} // namespace vesk
