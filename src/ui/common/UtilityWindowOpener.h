#pragma once

#include <QString>

#include <functional>

namespace vesk {

// What a window needs of the utility-window presenter, which lives above
// the user interface: open a window by its key, tell whether a key has
// content to open, and close a window by its key (the presenter then
// forgets it). Empty functions do nothing and answer false.
struct UtilityWindowOpener {
    std::function<bool(const QString& key)> open;
    std::function<bool(const QString& key)> hasContent;
    std::function<void(const QString& key)> close;

    bool openWindow(const QString& key) const { return open && open(key); }
    bool canOpen(const QString& key) const { return hasContent && hasContent(key); }
    void closeWindow(const QString& key) const
    {
        if (close)
            close(key);
    }
};

} // namespace vesk
