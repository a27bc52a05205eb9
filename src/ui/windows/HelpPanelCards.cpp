/*
 * Holds the text of the Help page as a table of titled cards, built on first use and shared by
 * later callers. Small helpers turn narrow string literals into the line lists a card expects: one
 * entry for a paragraph, or one marked entry per bullet. The shortcuts card is the exception,
 * since its text is filled in from the default key bindings. The order of the table is the order
 * in which the panel creates its cards, so moving an entry moves the card on the page.
 */
#include "ui/windows/HelpPanel.h"

#include "state/hotkeys/GlobalHotKeyBinding.h"

namespace vesk {

namespace {

// Puts the marker into the text itself: "Import playlists" becomes "• Import playlists". The card
// shows the line as it is, so a wrapped second row starts at the left edge, below the marker and
// not indented past it.
QString bullet(const char* text)
{
    return QStringLiteral("\u2022 ") + QString::fromUtf8(text);
}

// Keeps the order of the arguments and gives each its own list entry, which the card shows as its
// own label. Entries are separated by commas alone: adjacent literals without a comma are joined
// by the compiler, which is how long bullets are split over several source rows, so a forgotten
// comma would silently merge two bullets into one.
QStringList bullets(std::initializer_list<const char*> texts)
{
    QStringList lines;
    for (const char* text : texts)
        lines.append(bullet(text));
    return lines;
}

// Wraps the whole text as a single entry without a marker, so the card shows one label that wraps
// as a block. Adjacent literals are joined before the call, and a split literal therefore needs
// its own space at the break.
QStringList paragraph(const char* text)
{
    return {QString::fromUtf8(text)};
}

// Names the default shortcuts as the settings view shows them, taken from
// the defaults themselves so that the page cannot drift from them.
QString globalShortcutsText()
{
    // Asks for the factory binding, not the current one, so a shortcut the user has changed still
    // appears here with its default keys, as the sentence "The defaults are" promises.
    const auto shown = [](GlobalHotKeyAction action) {
        return GlobalHotKeyBinding::factoryDefault(action).displayText();
    };
    // The numbers tie the text to the argument order below: %1 is Play/Pause, %2 and %3 Previous
    // and Next, %4 and %5 volume up and down, %6 and %7 presets 1 and 9, the ends of the range.
    // Passing all strings to one arg() call replaces them in a single pass, so a percent sign
    // inside a key name is not taken for a placeholder. A new placeholder in the middle means
    // renumbering the rest. The preset actions are dereferenced directly, so radioPresetAction()
    // has to yield a value for both numbers.
    return QStringLiteral("System-wide shortcuts control playback, volume and the radio presets even while Vesk is "
                          "in the background. Configure them under Audio > Global Shortcuts. The defaults are %1 "
                          "for Play/Pause, %2 and %3 for Previous and Next, %4 and %5 for volume, and %6 to %7 for "
                          "the radio presets. Shortcuts that collide with each other or that the desktop refuses are "
                          "reported. Global shortcuts need an X display (a Wayland session without XWayland has "
                          "none).")
        .arg(shown(GlobalHotKeyAction::playPause), shown(GlobalHotKeyAction::previous),
            shown(GlobalHotKeyAction::next), shown(GlobalHotKeyAction::volumeUp),
            shown(GlobalHotKeyAction::volumeDown), shown(*radioPresetAction(1)), shown(*radioPresetAction(9)));
}

} // namespace

// The texts of the Help page. They describe this program on Linux as it is
// built: keys are the keys of this build, outside services are named by what
// they do here.
const QList<HelpPanel::CardText>& HelpPanel::cards()
{
    // A function-local static is built once, on the first call, and C++ makes that initialization
    // safe against concurrent first calls. The shortcuts text is composed at that moment too and
    // then stays fixed for the run. Each entry is a title followed by its line list, so a new card
    // needs both, with the lines made by paragraph() or bullets(), or given as a braced list as
    // for the shortcuts. These texts state behaviour found elsewhere in the program, such as menu
    // paths, keys and formats, and nothing but the shortcut names is derived, so a change there
    // has to be carried over by hand.
    static const QList<CardText> texts{
        {QStringLiteral("What Vesk does"),
            paragraph("Vesk is a native, lightweight player for your audio files and folders. It brings back the "
                      "previous playlist and playback position when you open it again, keeps a compact layout that "
                      "can expand to show the playlist, puts three playback buttons in the system tray, and works "
                      "with the desktop's media keys and media controls through MPRIS.")},
        {QStringLiteral("Global shortcuts"), {globalShortcutsText()}},
        {QStringLiteral("Opening audio"),
            paragraph("Open audio with File > Open Audio\u2026 (Ctrl-O), with the Open button, by dropping files "
                      "and folders on the main window, or with Open With in the file manager. Opening adds to the "
                      "playlist without clearing it. A song opened from the file manager plays first, and the saved "
                      "playlist is then merged back. M3U, M3U8 and PLS playlists are expanded locally; remote "
                      "playlist addresses are ignored.")},
        {QStringLiteral("Playlist tools"),
            bullets({"Search the playlist, with filters such as artist:, album:, missing:true, fav:true and "
                     "upnext:true.",
                "The View menu switches the playlist between its view modes.",
                "The Library Manager shows every track of your library.",
                "Library statistics summarise your collection.",
                "Each track can have its own start time, end time and volume.",
                "Right-click a track for its actions, such as Up Next, favourites, revealing the file in the file "
                "manager or copying its path.",
                "Drag tracks to reorder them while the search field is empty.",
                "Relink missing files after you moved your music.",
                "Import and export playlists.",
                "Import a Music/iTunes library XML file.",
                "Export the library as XML or as a Vesk JSON backup.",
                "Preview Playlist plays a playlist without changing your queue.",
                "Watched music folders add new files as they appear.",
                "Missing files stay visible in the playlist with a warning icon.",
                "Collapse the playlist when the window is compact."})},
        {QStringLiteral("Playback controls"),
            bullets({"Space: play or pause",
                "Ctrl-Left Arrow: previous track",
                "Ctrl-Right Arrow: next track",
                "Clear is the only action that removes all tracks; it also cancels a running open or restore.",
                "The three tray buttons play the previous track, play or pause, and play the next track.",
                "Media keys and the desktop's media controls work through MPRIS.",
                "The Mini Player is under Window > Mini Player.",
                "Artwork comes from the tags embedded in the file and from cover images beside the audio.",
                "An online artwork lookup can be turned on; it is off by default."})},
        {QStringLiteral("Audio enhancements"),
            bullets({"Gapless Assist prepares the next track so albums play without gaps.",
                "ReplayGain uses the gain stored in the file's tags; files are never scanned or rewritten.",
                "Soft Transitions smooth the start and end of playback.",
                "Technical Information shows the details of the current track and its output.",
                "The Professional Audio stage offers a 31-band third-octave equalizer with presets and preamp, "
                "crossfeed, TPDF dither with first-order noise shaping for 16- and 24-bit targets, sample-rate "
                "requests and exclusive use of an ALSA device.",
                "That stage handles up to 128 channels and applies crossfeed to the front pair only; it claims "
                "nothing beyond what is listed here."})},
        {QStringLiteral("Internet Radio and Podcasts"),
            bullets({"The radio window keeps stations, favourites and presets 1 to 9, searches a station directory "
                     "by name, country or genre, plays direct addresses, resolves M3U and PLS station lists and "
                     "plays M3U8 as HLS.",
                "The podcasts window subscribes to RSS and Atom feeds, imports and exports OPML, searches episodes "
                "and remembers what you played.",
                "Downloaded episodes play from the file instead of the network address once present.",
                "Radio, podcast and preview sessions are temporary: when they end, the previous queue, position "
                "and playing state come back."})},
        {QStringLiteral("Conversion and automation"),
            bullets({"Audio > Convert Audio writes WAV, AIFF, CAF PCM, ALAC, FLAC or AAC; the source files are "
                     "left untouched.",
                "Library > Export Playlist Collection exports your playlists together.",
                "Audio > Global Shortcuts sets the system-wide shortcuts.",
                "Scripts can play, pause, skip, stop, change the volume and open the Library Manager and Internet "
                "Radio windows through the session bus interface com.quenmar.audio.Scripting.",
                "Choose the audio output from the output-device menu, and set the interface scale from 75% to "
                "200%."})},
        {QStringLiteral("Shuffle and Repeat"),
            paragraph("Shuffle plays the playlist as a cycle: no track plays twice until every track has played. "
                      "Repeat Off stops after the last track, Repeat All starts over from the first, and Repeat One "
                      "plays the current track again. Both settings are saved in the preferences.")},
        {QStringLiteral("Audio output"),
            paragraph("System Default follows ALSA's default output; choosing an output keeps Vesk on that device. "
                      "Outputs are detected in the background when devices come and go, and your choice is "
                      "remembered for the next start.")},
        {QStringLiteral("Privacy and security"),
            paragraph("Vesk sends no telemetry. The online artwork lookup is off by default and sends only an "
                      "artist and title search term. Radio and podcasts use the network only when you act, and "
                      "unencrypted stream and feed addresses that you choose are allowed. Downloaded episodes stay "
                      "until you remove them. Nothing is uploaded. The donation and mail buttons act only when "
                      "clicked.")},
        {QStringLiteral("Format support"),
            paragraph("FFmpeg's libraries play MP3, MP1, MP2, AAC, M4A, M4B, MP4, ALAC, FLAC, WAV, AIFF, CAF, AU, "
                      "AMR, Ogg Vorbis and Opus. Conversion writes WAV, AIFF, CAF PCM, ALAC, FLAC and AAC. DSD files "
                      "(DSF, DFF) are converted to PCM by Vesk itself before playback, and APE, WavPack, WMA, "
                      "Musepack, MKA, AC-3 and W64 files need the external ffmpeg program, when installed.")},
        {QStringLiteral("Credits"),
            paragraph("Vesk is built with Qt, FFmpeg, ALSA, ICU, libcurl, OpenSSL and simdjson, compiled with GCC "
                      "or Clang through CMake and Ninja, and tested with GoogleTest.")},
    };
    // The reference stays valid until the program exits, so the panel's constructor can iterate
    // over the table without copying it, and a second panel reads the same list.
    return texts;
}

} // namespace vesk
