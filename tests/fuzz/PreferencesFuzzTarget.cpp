#include "fuzz/FuzzSupport.h"

#include "platform/VeskPreferences.h"

using namespace vesk;

// The preferences reader, through the file the store opens. A refused file
// stays as it was; an accepted one must save with a change and load again.
int veskFuzzPreferences(const uint8_t* data, size_t size)
{
    const QString folder = fuzz::scratchFolder();
    const QString path = folder + QStringLiteral("/preferences.json");
    const QByteArray input = fuzz::bytes(data, size);
    fuzz::emptyFolder(folder);
    fuzz::writeFile(path, input);
    bool accepted = false;
    {
        VeskPreferences preferences(path);
        accepted = preferences.loadErrorText().isEmpty();
        if (accepted) {
            preferences.setString(QStringLiteral("fuzz.marker"), QStringLiteral("saved"));
            fuzz::require(preferences.flush().ok(), "accepted preferences cannot be saved");
        }
    }
    if (!accepted) {
        fuzz::require(fuzz::readFile(path) == input, "a refused preferences file was changed");
        return 0;
    }
    const VeskPreferences reloaded(path);
    fuzz::require(reloaded.loadErrorText().isEmpty(), "saved preferences are refused on the next load");
    fuzz::require(reloaded.stringValue(QStringLiteral("fuzz.marker")) == QStringLiteral("saved"),
        "a saved preference is lost on the next load");
    return 0;
}
