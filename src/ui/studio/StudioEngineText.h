#pragma once

#include "studio/VeskAudioUnitDescriptor.h"
#include "studio/VeskSRCConfiguration.h"
#include "studio/VeskSignalPathSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::StudioEngineText {

// A slot menu lists at most this many installed plug-ins.
inline constexpr int kSlotMenuLimit = 500;

// "3/12": the studio queue's current file (from 1) of its files; an empty
// queue reads "1/1".
QString queuePositionText(std::int64_t currentIndex, std::int64_t count);

// "Slot 1" … "Slot 3" for slots 0 … 2.
QString slotLabel(int slot);
// The slot menu's title: the loaded plug-in's name, or "Choose Plug-in".
QString slotMenuTitle(const std::optional<QString>& loadedName);
// The tooltip of "Open UI" for a plug-in without an interface that can be
// shown here.
QString noPluginWindowReason();
// "Maker — Name" for each of the first 500 installed plug-ins, in order.
QStringList slotMenuItems(const std::vector<VeskAudioUnitDescriptor>& available);

// What "Apply" stores and "Render Current…" renders with: the chosen
// profile and phase at the typed rate, clamped, with the suite's fixed
// cutoff and stopband.
VeskSRCConfiguration masteringConfiguration(VeskSRCProfile profile, VeskSRCPhase phase, double typedRate);
// The segment labels of the quality and phase pickers.
QString profileTitle(VeskSRCProfile profile);
QString phaseTitle(VeskSRCPhase phase);
// The save panel's proposal for a render of `sourcePath`: its name without
// the last extension, then "-SRC.caf".
QString proposedRenderName(const QString& sourcePath);
QString renderedResultText(const QString& destinationPath);

// The output device a direct request or load names: none (empty) for the
// system default output, else the chosen device.
QString directDeviceUID(const QString& selectedAudioOutputUID);
QString directPlayTitle(bool playing);
QString directLoadedText(const QString& path);

// A level as decibels of full scale: "+0.0 dB", "-6.0 dB"; 0 and below
// read "−∞ dB".
QString meterDecibelText(float level);
// "P -6.0 dB · TP -5.8 dB".
QString meterLevelText(float peak, float truePeak);
// The parts of the format line: rate, bit depth, channels, conversion and
// active plug-ins ("48000 Hz", "24-bit", "2 ch", "SRC active", "1 plug-in active").
QStringList signalFormatParts(const VeskSignalPathSnapshot& snapshot);

} // namespace vesk::StudioEngineText
