#pragma once

#include <QUuid>

#include <memory>

namespace vesk {

// Admits one operation of a kind at a time: the converter's preflights and
// conversions share one token, the collection export's previews and
// exports another (see ConversionRuns, which the app model owns). A window
// claims it before starting and the operation's task gives it back when it
// ends, also after its window has closed, so a window opened again
// meanwhile cannot start a second run beside the one still winding down.
//
// Copies are the same token: the windows and their tasks each keep a copy,
// so a task that outlives its window, or the token's owner, still gives
// back a living token. Main thread only, but for releaseLater.
class ConversionOperationToken {
public:
    ConversionOperationToken();

    // Takes the token for `id` when nobody holds it; false otherwise.
    bool claim(const QUuid& id);
    // Gives the token back, only when `id` holds it.
    void release(const QUuid& id);
    bool isHeld() const { return !m_holder->isNull(); }

    // Releases `id`'s hold from any thread, by a task posted to the main thread.
    void releaseLater(const QUuid& id) const;

private:
    std::shared_ptr<QUuid> m_holder;
};

} // namespace vesk
