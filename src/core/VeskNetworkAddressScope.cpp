/*
 * Decides whether an address or host name belongs to this machine or the local network. Numeric
 * text and socket addresses are reduced to raw bytes and tested against fixed IPv4 ranges and IPv6
 * prefixes. Host names that are literals go to the same check, and the others are judged by their
 * spelling. The caller's exceptions are consulted before the ranges, and a numeric address that is
 * missing or can't be parsed counts as local.
 */
#include "VeskNetworkAddressScope.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace vesk {

namespace {

// In host byte order. Bits of the network below the prefix must be zero, or the masked comparison
// can never match.
struct Ipv4Range {
    uint32_t network;
    int prefixBits;
};

constexpr std::array<Ipv4Range, 8> kLocalIpv4Ranges{{
    {0x00000000u, 8},  // "this network": 0.0.0.0 connects to this machine
    {0x0A000000u, 8},  // private
    {0x64400000u, 10}, // shared by carriers behind their own NAT
    {0x7F000000u, 8},  // loopback
    {0xA9FE0000u, 16}, // link-local
    {0xAC100000u, 12}, // private
    {0xC0A80000u, 16}, // private
    {0xFFFFFFFFu, 32}, // limited broadcast
}};

bool isLocalIpv4(uint32_t address)
{
    for (const Ipv4Range& range : kLocalIpv4Ranges) {
        const uint32_t mask = range.prefixBits == 0 ? 0 : ~uint32_t(0) << (32 - range.prefixBits);
        if ((address & mask) == range.network)
            return true;
    }
    return false;
}

bool isLocalIpv6(const in6_addr& address)
{
    const uint8_t* b = address.s6_addr;
    static const uint8_t kZero[16] = {};
    if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1))
        return true; // unspecified, loopback
    static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kMappedPrefix, 12) == 0 || std::memcmp(b, kZero, 12) == 0) {
        // IPv4 written as IPv6 (mapped, or the old compatible form).
        return isLocalIpv4(uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15]);
    }
    if ((b[0] & 0xFE) == 0xFC)
        return true; // unique local, fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return true; // link-local, fe80::/10
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0)
        return true; // site-local, fec0::/10
    return false;
}

bool listed(const QString& numericAddress, const QStringList& takenAsPublic)
{
    // An exact text comparison, so an entry must be spelled as it is looked up; for socket
    // addresses that is the form inet_ntop prints.
    return !takenAsPublic.isEmpty() && takenAsPublic.contains(numericAddress);
}

} // namespace

bool veskIsLocalNetworkAddress(const QString& numericAddress, const QStringList& takenAsPublic)
{
    QString text = numericAddress.trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    if (listed(text, takenAsPublic))
        return false;
    // A zone ("%eth0") only ever comes with link-local addresses.
    const QByteArray bytes = text.section(QLatin1Char('%'), 0, 0).toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return isLocalIpv4(ntohl(v4.s_addr));
    in6_addr v6{};
    // A zone makes an IPv6 address local whatever its prefix.
    if (inet_pton(AF_INET6, bytes.constData(), &v6) == 1)
        return isLocalIpv6(v6) || text.contains(QLatin1Char('%'));
    return true;
}

bool veskIsLocalNetworkAddress(const sockaddr* address, const QStringList& takenAsPublic)
{
    if (!address)
        return true;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (!takenAsPublic.isEmpty() && inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)
            && listed(QString::fromLatin1(text), takenAsPublic))
            return false;
        return isLocalIpv4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (!takenAsPublic.isEmpty() && inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)
            && listed(QString::fromLatin1(text), takenAsPublic))
            return false;
        return isLocalIpv6(v6->sin6_addr);
    }
    return true;
}

bool veskHostNameIsLocal(const QString& host, const QStringList& takenAsPublic)
{
    QString name = host.trimmed().toLower();
    // Drops the root dot of a fully qualified name, so that "nas.local." still matches the suffix
    // ".local".
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return true;
    // A colon can't be part of a host name, so this is taken as an IPv6 literal, bracketed or
    // bare.
    if (name.startsWith(QLatin1Char('[')) || name.contains(QLatin1Char(':')))
        return veskIsLocalNetworkAddress(name, takenAsPublic);
    in_addr v4{};
    if (inet_pton(AF_INET, name.toLatin1().constData(), &v4) == 1)
        return veskIsLocalNetworkAddress(name, takenAsPublic);
    if (!name.contains(QLatin1Char('.')))
        return true;
    // The leading dots keep the match to whole labels: "example.mylan" doesn't fall under ".lan".
    for (const char* suffix : {".localhost", ".local", ".lan", ".internal", ".home.arpa"}) {
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

} // namespace vesk
