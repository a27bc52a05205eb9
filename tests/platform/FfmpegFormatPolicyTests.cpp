/*
 * Checks the two functions that decide whether media may be opened. One judges a URL by its scheme
 * and file extension, the other judges a name together with container and codec names. Both return
 * an optional refusal, so an empty result means the media is allowed.
 */
#include "platform/ffmpeg/FfmpegFormatPolicy.h"

#include <gtest/gtest.h>

namespace {

TEST(FfmpegFormatPolicyTest, OpensOnlyFileAndHttpUrlsOfPlayableFormats)
{
    struct Case { const char* url; bool allowed; };
    // A URL with no extension, such as /stream, passes, and upper-case .APE must be refused too.
    const Case cases[] = {
        {"file:///music/a.flac", true},
        {"http://127.0.0.1/stream", true},
        {"https://radio.example/live.mp3", true},
        {"file:///music/prepared.caf", true},
        {"ftp://host/a.flac", false},
        {"rtmp://host/live", false},
        {"data:audio/flac;base64,AAAA", false},
        {"file:///music/a.APE", false},
        {"file:///music/a.dsf", false},
        {"file:///music/a.w64", false},
        {"https://host/a.wma", false},
    };
    for (const Case& c : cases) {
        const auto refusal = vesk::ffmpeg::refusalForUrl(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.url;
        if (refusal) {
            EXPECT_TRUE(refusal->endsWith(QLatin1Char('.'))) << c.url;
        }
    }
}

TEST(FfmpegFormatPolicyTest, RefusesConvertedFormatsByContent)
{
    EXPECT_TRUE(vesk::ffmpeg::refusalForContent("x.wav", "w64", "pcm_s16le"));
    // This container is the same as in the accepted alac case below, so only the codec can cause
    // the refusal.
    EXPECT_TRUE(vesk::ffmpeg::refusalForContent("x.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "ac3"));
    EXPECT_TRUE(vesk::ffmpeg::refusalForContent("x.ogg", "matroska,webm", "opus"));
    EXPECT_FALSE(vesk::ffmpeg::refusalForContent("x.flac", "flac", "flac"));
    EXPECT_FALSE(vesk::ffmpeg::refusalForContent("x.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "alac"));
}

} // namespace
