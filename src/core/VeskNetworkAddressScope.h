#pragma once

#include <QString>
#include <QStringList>

struct sockaddr;

namespace vesk {

// Whether a numeric address ("192.168.1.20", "::1", "fe80::1%eth0") lies on
// this machine or the local network rather than on the internet: loopback,
// unspecified, private (10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7),
// link-local (169.254/16, fe80::/10) and site-local addresses, IPv4 ones
// also when written as IPv6 (::ffff:127.0.0.1). Text that is no address
// counts as local, so that nothing unreadable is taken for the internet.
// `takenAsPublic` lists addresses that count as internet hosts all the same
// (tests use loopback servers to stand in for them).
bool veskIsLocalNetworkAddress(const QString& numericAddress, const QStringList& takenAsPublic = {});
// The same for a socket address of family AF_INET or AF_INET6; any other
// family counts as local.
bool veskIsLocalNetworkAddress(const sockaddr* address, const QStringList& takenAsPublic = {});

// Whether a URL's host names the local network by itself, without asking
// any resolver: a literal address by its value; "localhost" and names under
// .localhost, .local, .lan, .internal and .home.arpa, and names without a
// dot, none of which the internet's name system hands out. Any other name
// counts as an internet host.
bool veskHostNameIsLocal(const QString& host, const QStringList& takenAsPublic = {});

} // namespace vesk
