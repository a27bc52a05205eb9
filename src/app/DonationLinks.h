#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

class VeskPreferences;

// The two outside links of the Help menu and the About and Help panels: the
// donation web page and a mail message addressed to the maker that carries
// it. Both addresses are settings; until they are set they hold placeholder
// values that lead nowhere real.
struct DonationLinks {
    inline static const QString kDonationPageKey = QStringLiteral("com.quenmar.audio.donation-page-url");
    inline static const QString kContactAddressKey = QStringLiteral("com.quenmar.audio.donation-contact-address");
    inline static const QString kPlaceholderDonationPage = QStringLiteral("https://donate.example.invalid/vesk");
    inline static const QString kPlaceholderContactAddress = QStringLiteral("donations@example.invalid");

    // None when the text does not form a valid link; the item then does
    // nothing.
    std::optional<QUrl> donationPage;
    std::optional<QUrl> mailLink;

    // Built from the settings (placeholders where unset).
    static DonationLinks fromPreferences(const VeskPreferences& preferences);
    // Built from text: the page as an http(s) link, the mail link as
    // "mailto:<address>?subject=Vesk%20Donation&body=<page, percent-encoded>".
    static DonationLinks fromText(const QString& donationPage, const QString& contactAddress);
    // Built on first use and kept for the rest of the process.
    static const DonationLinks& shared(const VeskPreferences& preferences);
};

} // namespace vesk
