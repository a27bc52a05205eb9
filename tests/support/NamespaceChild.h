#pragma once

#include <QString>
#include <QStringList>

namespace vesk::test {

// Cases that need a private user (and mount) namespace: the parent test runs
// its own executable again inside `unshare`, with a filter naming the child
// test, which runs only there.

// Whether this process is such a child.
bool inNamespaceChild();

// Runs the one test `filter` names of this executable inside `unshare` with
// `flags`, and expects it to pass; skips the calling test where no such
// namespace can be had.
void runInNamespace(const QStringList& flags, const QString& filter);

} // namespace vesk::test
