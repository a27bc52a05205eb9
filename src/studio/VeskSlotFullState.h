#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// The saved state of one effect slot: the plug-in's URI and its state as
// Turtle text, kept as a binary property list (a dictionary with the string
// keys "pluginURI" and "state").
struct VeskSlotFullState {
    QString pluginURI;
    QString turtle;

    // The largest encoded state a slot keeps.
    static constexpr qint64 maximumBytes = 8388608;

    VeskResult<QByteArray> encode() const;
    // Only a property list that reads back whole, within the limits, as a
    // dictionary with a non-empty string "pluginURI" and a string "state"
    // gives a state; any other bytes fail.
    static VeskResult<VeskSlotFullState> decode(const QByteArray& bytes);
};

} // namespace vesk
