#pragma once

#include "radio/InternetRadioStation.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// What the user typed into the add-station sheet, and the rules that make a
// station of it.
struct AddRadioStationForm {
    inline static const QString kInvalidStreamURLMessage = QStringLiteral("Enter a valid HTTP or HTTPS stream URL.");

    QString name;
    QString streamURLText;
    QString homepageURLText;
    QString country;
    QString tags;

    // What pressing Add does with the stream field.
    struct Step {
        enum class Kind {
            invalid, // refused with kInvalidStreamURLMessage
            direct,  // added as the stream, named after its host when unnamed
            resolve, // an .m3u or .pls playlist, resolved to its first stream
        };
        Kind kind = Kind::invalid;
        QUrl url;
        QString fallbackName;
    };
    Step addStep() const;

    // The station for `streamURL`: the name typed, else `fallbackName`; the
    // website when it is an http or https address; the tags split at commas.
    InternetRadioStation station(const QUrl& streamURL, const QString& fallbackName, const QDateTime& now) const;

    // `url` when its scheme is http or https, any letter case.
    static std::optional<QUrl> webURL(const QUrl& url);
};

} // namespace vesk
