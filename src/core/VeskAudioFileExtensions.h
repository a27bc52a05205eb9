#pragma once

#include <QSet>
#include <QString>

namespace vesk {

// The 31 lower-case extensions that mark an audio file by name alone: what
// the queue's intake accepts without looking inside, and the only names the
// library organizer files or restores. Built once; safe on any thread.
const QSet<QString>& veskAudioFileExtensions();

} // namespace vesk
