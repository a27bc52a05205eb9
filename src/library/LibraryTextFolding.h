#pragma once

#include <QString>
#include <QStringView>

namespace vesk {

// The folding that smart-rule text matching applies to both sides: case,
// accents (combining marks) and full/half-width forms are ignored, and the
// result is lower-cased and in NFC, so equal folded texts are canonically
// equivalent. Pure; safe on any thread.
namespace LibraryTextFolding {

QString fold(QStringView text);
// The same folding written into `out`, reusing its storage: the per-record
// side of a rule test folds without allocating for plain ASCII text.
void foldInto(QStringView text, QString& out);

} // namespace LibraryTextFolding

} // namespace vesk
