#pragma once

#include <QSet>
#include <QString>

namespace vesk {

// The text rules by which a track is looked up in the online song search and
// by which the service's answers are judged. All functions are pure and
// thread-safe.

// Folds case (full Unicode case folding) and removes diacritics, turns "_"
// and "." into spaces, lower-cases, replaces every run of characters that are
// not letters, marks or numbers by one space and trims the ends.
// "AC/DC – Back_in.Black!" becomes "ac dc back in black".
QString normalizedArtworkSearchText(const QString& text);

// The words of the normalized text of at least two characters that are not
// stop words ("the", "feat", "remastered", ...).
QSet<QString> artworkSearchTokens(const QString& text);

// How alike two texts are, from 0 to 1: 1 when their normalized forms are
// equal, 0.88 when one contains the other, else the shared words over the
// words of the smaller set; 0 when either is empty or has no words.
double artworkTextSimilarity(const QString& a, const QString& b);

} // namespace vesk
