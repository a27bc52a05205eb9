#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

namespace vesk {

// The two ends of a second launch's hand-over of documents, as plain
// functions over paths and URLs.
namespace ForwardedDocuments {

// How long a secondary instance waits after forwarding before it quits.
inline constexpr double kExitDelayAfterForwardSeconds = 0.025;
inline constexpr double kExitDelayAfterLargeForwardSeconds = 0.04;
inline constexpr double kExitDelayWithoutDocumentsSeconds = 0.65;
// A secondary that forwarded nothing quits only on a delay at least this
// long (the launch's own timer), never on a forwarding's short one.
inline constexpr double kMinimumIdleExitDelaySeconds = 0.6;

// The paths a secondary sends: each URL standardized, file URLs only, safe
// paths only, each path once, in the given order.
QStringList forwardablePaths(const QList<QUrl>& urls);

// What the primary makes of one forwarded call: the first 2000 strings,
// each a safe path whose standardized file URL is again safe, each path once.
QList<QUrl> urlsFromForwardedPaths(const QStringList& paths);

// The secondary's exit wait for a requested delay: 0.65 s when not finite,
// else limited to 0.02 … 60 s.
std::chrono::milliseconds exitWait(double seconds);

// Document URLs from command-line arguments: a "file:" URL as given, any
// other argument as a path, made absolute against `workingFolder`.
QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingFolder);

} // namespace ForwardedDocuments

} // namespace vesk
