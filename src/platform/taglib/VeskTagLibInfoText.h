#pragma once

namespace vesk {

// Makes TagLib read the fields of a WAVE file's INFO list as UTF-8 when
// they are valid UTF-8, else as Windows-1252, which older tools write
// (TagLib alone reads such a field as empty). TagLib holds one reader for
// the whole process: every path into TagLib calls this before it opens a
// file, so that the reader is in place before any thread parses a list.
void veskUseInfoTextDecoding();

} // namespace vesk
