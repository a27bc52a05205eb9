/*
 * Builds the donation page link and the mail link from two strings, passed in or read from the
 * preferences, and leaves out whichever fails its checks.
 */
#include "app/DonationLinks.h"

#include "platform/VeskPreferences.h"

namespace vesk {

DonationLinks DonationLinks::fromText(const QString& donationPage, const QString& contactAddress)
{
    DonationLinks links;
    const QUrl page(donationPage, QUrl::StrictMode);
    const bool pageValid = page.isValid() && !page.host().isEmpty()
        && (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http"));
    if (pageValid)
        links.donationPage = page;
    const QString address = contactAddress.trimmed();
    // A '?' or '&' in the address would mix with the query part appended below, so such an address
    // yields no mail link; nor does an invalid page, since the mail body carries it.
    if (pageValid && !address.isEmpty() && address.contains(QLatin1Char('@'))
        && !address.contains(QLatin1Char('?')) && !address.contains(QLatin1Char('&'))) {
        const QUrl mail(QStringLiteral("mailto:") + address + QStringLiteral("?subject=Vesk%20Donation&body=")
                + QString::fromLatin1(QUrl::toPercentEncoding(page.toString(QUrl::FullyEncoded))),
            QUrl::StrictMode);
        if (mail.isValid())
            links.mailLink = mail;
    }
    return links;
}

DonationLinks DonationLinks::fromPreferences(const VeskPreferences& preferences)
{
    return fromText(preferences.stringValue(kDonationPageKey).value_or(kPlaceholderDonationPage),
        preferences.stringValue(kContactAddressKey).value_or(kPlaceholderContactAddress));
}

const DonationLinks& DonationLinks::shared(const VeskPreferences& preferences)
{
    // Initialised once, so the preferences passed in later calls are not read.
    static const DonationLinks links = fromPreferences(preferences);
    return links;
}

} // namespace vesk
