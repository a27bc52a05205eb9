/*
 * Judges an origin by its naming address if set, otherwise by its host; with neither, local
 * addresses are allowed.
 */
#include "VeskNetworkOrigin.h"

#include "VeskNetworkAddressScope.h"

namespace vesk {

bool VeskNetworkOrigin::mayReachLocalNetwork(const QStringList& takenAsPublic) const
{
    if (namingAddress)
        return veskIsLocalNetworkAddress(*namingAddress, takenAsPublic);
    if (namingHost)
        return veskHostNameIsLocal(*namingHost, takenAsPublic);
    return true;
}

} // namespace vesk
