/*
 * Answers the D-Bus root interface from the service's state and fixed identity texts, and passes
 * Raise on to the service.
 */
#include "VeskMprisRootAdaptor.h"

#include "VeskMprisService.h"

namespace vesk {

VeskMprisRootAdaptor::VeskMprisRootAdaptor(VeskMprisService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

bool VeskMprisRootAdaptor::canRaise() const
{
    return m_service->canRaise();
}

QString VeskMprisRootAdaptor::identity() const
{
    return QString::fromLatin1(VeskMprisService::kIdentity);
}

QString VeskMprisRootAdaptor::desktopEntry() const
{
    return QString::fromLatin1(VeskMprisService::kDesktopEntry);
}

void VeskMprisRootAdaptor::Raise()
{
    // Dropped by the service while canRaise() is false; the caller gets a normal reply either way.
    m_service->handleRaise();
}

} // namespace vesk

#include "moc_VeskMprisRootAdaptor.cpp"
