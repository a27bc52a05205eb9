#pragma once

#include <QUuid>

namespace vesk {

// Admits one operation of a kind per process: the converter's preflights
// and conversions share one token, the collection export's previews and
// exports another. A window claims it before starting and the operation's
// task gives it back when it ends, also after its window has closed, so a
// window opened again meanwhile cannot start a second run beside the one
// still winding down. Main thread only.
//
// Process-wide on purpose: the windows that share it come and go, and the
// token must outlive each of them.
class ConversionOperationToken {
public:
    static ConversionOperationToken& converter();
    static ConversionOperationToken& collectionExport();

    // Takes the token for `id` when nobody holds it; false otherwise.
    bool claim(const QUuid& id);
    // Gives the token back, only when `id` holds it.
    void release(const QUuid& id);
    bool isHeld() const { return !m_holder.isNull(); }

    // Releases `id`'s hold from any thread, by a task posted to the main thread.
    void releaseLater(const QUuid& id);

private:
    QUuid m_holder;
};

} // namespace vesk
