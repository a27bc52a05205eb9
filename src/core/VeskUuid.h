#pragma once

#include <QString>
#include <QUuid>

namespace vesk {

// Random (version 4) UUIDs in their canonical upper-case text form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), as used in file names and ids.
QUuid makeUuid();
QString uuidString(const QUuid& uuid);
QString makeUuidString();
// Whether `text` is exactly one UUID in canonical form (either letter case).
bool isUuidString(QStringView text);

} // namespace vesk
