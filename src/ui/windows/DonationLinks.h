#pragma once

#include <QString>
#include <QUrl>

namespace vesk {

class VeskPreferences;

// The two outside links of the About and Help panels and the Help menu: a
// donation page and a mail to the maker's contact address. Both addresses
// are settings; until they are set they hold reserved example addresses,
// never a real one.
namespace DonationLinks {

inline const QString kDonationLinkKey = QStringLiteral("com.quenmar.audio.donation-link");
inline const QString kContactAddressKey = QStringLiteral("com.quenmar.audio.contact-address");
inline const QString kDefaultDonationLink = QStringLiteral("https://donate.example.com/vesk");
inline const QString kDefaultContactAddress = QStringLiteral("vesk@example.com");

// The donation page: an http or https address; invalid when the setting
// holds anything else.
QUrl donationLink(const VeskPreferences& preferences);
// The contact address (the setting, or the placeholder when unset or empty).
QString contactAddress(const VeskPreferences& preferences);
// "mailto:<contact>?subject=Vesk%20Donation&body=<donation link,
// percent-encoded>"; invalid when either part is.
QUrl donationMailLink(const VeskPreferences& preferences);

// Hands a valid link to the desktop's default handler; an invalid one does
// nothing. Answers whether it was handed over.
bool openLink(const QUrl& link);

} // namespace DonationLinks

} // namespace vesk
