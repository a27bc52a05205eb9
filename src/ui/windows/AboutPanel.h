#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk {

class VeskPreferences;

// The version line under the About title: "Version <short> (Build <build>)",
// "Version <short>" without a build, "Version" without a short version. A
// value that is not a string counts as missing, as does an empty one.
QString aboutVersionLine(const QVariant& shortVersion, const QVariant& build);
// The line of this build (the program's version and build number).
QString aboutVersionLine();

// The About window's content: the program's name, version and build, what
// it is and what it is built with, and the donation link, the donation mail
// link and Close. Close closes only the window it sits in.
class AboutPanel : public QWidget {
    Q_OBJECT
public:
    // The window key and title under which the presenter shows it.
    inline static const QString kWindowKey = QStringLiteral("about");
    inline static const QString kWindowTitle = QStringLiteral("About Vesk");
    static constexpr int kPanelSidePx = 390;

    inline static const QString kDescriptionLine = QStringLiteral("Native lightweight Linux audio player");
    inline static const QString kExternalToolsLine = QStringLiteral(
        "External tools: the ffmpeg program, when installed, decodes APE, WavPack, WMA, Musepack, MKA, AC-3 and W64 "
        "files for playback.");
    inline static const QString kCreditsLine =
        QStringLiteral("Built with Qt, FFmpeg, ALSA, ICU, libcurl, OpenSSL and simdjson.");

    // Links and the contact line come from `preferences`, which must
    // outlive the panel.
    explicit AboutPanel(VeskPreferences& preferences, QWidget* parent = nullptr);

    // The text lines under the title, in order.
    QStringList textLines() const;
    QString contactLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskPreferences& m_preferences;
    QList<QLabel*> m_textLabels;
};

} // namespace vesk
