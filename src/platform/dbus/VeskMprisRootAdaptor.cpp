#include "VeskMprisRootAdaptor.h"

#include "VeskMprisService.h"

namespace vesk {

VeskMprisRootAdaptor::VeskMprisRootAdaptor(QObject* parent)
    : QDBusAbstractAdaptor(parent)
{
}

QString VeskMprisRootAdaptor::identity() const
{
    return QString::fromLatin1(VeskMprisService::kIdentity);
}

} // namespace vesk
