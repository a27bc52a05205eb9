#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace vesk::test {

// Points ALSA (through ALSA_CONFIG_PATH, for this process) at a test
// configuration: the system's own alsa.conf plus "vesk_capture", a `file`
// plug-in over the `null` device that writes what is played, raw, to a file.
// Returns the device name that captures into `capturePath`: the file is
// emptied at every open of the device, or, with `keepEachOpen`, each further
// open writes a file of its own beside it ("<path>.0001", "<path>.0002"...).
// With `converted`, the device is ALSA's plug layer over the capture, fixed
// at float samples, so other formats are converted on the way.
QString alsaCaptureDevice(const QString& capturePath, bool keepEachOpen = false, bool converted = false);

// The captured samples (float32, as the sink negotiates with the file plug-in),
// with those of the further opens' files appended in order.
std::vector<float> readCapture(const QString& capturePath);

// Raw native-endian float32 bytes as samples (a partial last sample is left out).
std::vector<float> floatSamples(const QByteArray& bytes);

} // namespace vesk::test
