/*
 * Turns two preference strings into links and hands them to the desktop. Settings are read afresh
 * on each call, and the mail link is composed from the other two results. An empty QUrl marks
 * failure, which openLink() turns into false.
 */
#include "ui/windows/DonationLinks.h"

#include "platform/VeskPreferences.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace vesk::DonationLinks {

QUrl donationLink(const VeskPreferences& preferences)
{
    const QString text = preferences.stringValue(kDonationLinkKey).value_or(kDefaultDonationLink).trimmed();
    // value_or() covers an unset key; this covers a setting of blanks, empty once trimmed.
    const QUrl url(text.isEmpty() ? kDefaultDonationLink : text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    return url;
}

QString contactAddress(const VeskPreferences& preferences)
{
    const QString text = preferences.stringValue(kContactAddressKey).value_or(QString()).trimmed();
    return text.isEmpty() ? kDefaultContactAddress : text;
}

QUrl donationMailLink(const VeskPreferences& preferences)
{
    // One plain address: no second recipient or header can ride along.
    static const QRegularExpression plainAddress(QStringLiteral(R"(^[^\s@?&,;:<>"/\\]+@[^\s@?&,;:<>"/\\]+$)"));
    const QString contact = contactAddress(preferences);
    const QUrl donation = donationLink(preferences);
    if (!plainAddress.match(contact).hasMatch() || !donation.isValid())
        return {};
    // Encoding the whole link keeps it inside the body field: its "&" becomes "%26", and an
    // existing "%20" becomes "%2520", which one decoding restores.
    const QByteArray body = QUrl::toPercentEncoding(donation.toString(QUrl::FullyEncoded));
    const QString text = QStringLiteral("mailto:") + contact + QStringLiteral("?subject=Vesk%20Donation&body=")
        + QString::fromLatin1(body);
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

bool openLink(const QUrl& link)
{
    if (!link.isValid())
        return false;
    return QDesktopServices::openUrl(link);
}

} // namespace vesk::DonationLinks
