/*
 * Maps the screens' symbol names to IconGlyph values that describe how to draw each one. A single
 * hash is built lazily on first use. It is filled from the constexpr kEntries list, whose names
 * become Material Icons ligatures, plus two special entries: one drawn from inline SVG path data
 * and one loaded from an image resource. iconFor looks a name up and returns std::nullopt when it
 * is unknown. knownIconSymbols lists every key in sorted order. Both read the same table, so
 * anything added to kEntries or the special inserts shows up in both.
 */
#include "KestroIcons.h"

#include <QHash>

namespace kestro::design {

namespace {

// An apple with a bite and a leaf, drawn for this app in a 24 by 24 box.
constexpr auto kAppleMarkPath =
    "M12 8.2C13.5 7.2 17.5 6.8 19 10A3.5 3.5 0 0 0 18.6 15.2C17.6 18.5 16 21 14.5 21"
    "C13.3 21 13 20.4 12 20.4C11 20.4 10.7 21 9.5 21C7.5 21 5 16.5 5 13C5 9.2 7.5 7.4 9.6 7.4"
    "C10.8 7.4 11.3 8.2 12 8.2Z"
    "M12.2 6.8C12.1 5 13.5 3.4 15.5 3.2C15.6 5 14.2 6.7 12.2 6.8Z";

// Plain char pointers let the whole table be constexpr. The strings become QStrings only when the
// hash is built.
struct Entry {
    const char *symbol;
    const char *ligature;
    // True only where a ligature has to face the other way. For example, sidebar.left and
    // sidebar.right share view_sidebar and differ only by this flag.
    bool mirrored;
};

// Symbol name → Material Icons ligature. Outline symbols map to outlined glyphs, ".fill"
// symbols to filled ones, so the screens keep the weight contrast their designs rely on.
constexpr Entry kEntries[] = {
    {"play.fill", "play_arrow", false},
    {"pause.fill", "pause", false},
    {"forward.fill", "fast_forward", false},
    {"backward.fill", "fast_rewind", false},
    {"shuffle", "shuffle", false},
    {"repeat", "repeat", false},
    {"repeat.1", "repeat_one", false},
    {"speaker.fill", "volume_mute", false},
    {"speaker.wave.1.fill", "volume_down", false},
    {"speaker.wave.2.fill", "volume_up", false},
    {"speaker.slash.fill", "volume_off", false},
    {"hifispeaker", "speaker", false},
    {"waveform", "graphic_eq", false},
    {"music.note", "music_note", false},
    {"music.note.list", "queue_music", false},
    {"tray", "inbox", false},
    {"opticaldisc", "album", false},
    {"star", "star_border", false},
    {"star.fill", "star", false},
    {"heart", "favorite_border", false},
    {"heart.fill", "favorite", false},
    {"hand.thumbsup", "thumb_up_off_alt", false},
    {"text.bubble", "chat_bubble_outline", false},
    {"paperplane.fill", "send", false},
    {"sparkles", "auto_awesome", false},
    {"plus", "add", false},
    {"plus.circle", "add_circle_outline", false},
    {"checkmark", "check", false},
    {"checkmark.circle.fill", "check_circle", false},
    {"xmark", "close", false},
    {"xmark.circle.fill", "cancel", false},
    {"exclamationmark.triangle", "warning_amber", false},
    {"magnifyingglass", "search", false},
    {"ellipsis", "more_horiz", false},
    {"pencil", "edit", false},
    {"trash", "delete_outline", false},
    {"lock", "lock_outline", false},
    {"link", "link", false},
    {"tag", "sell", false},
    {"book", "menu_book", false},
    {"books.vertical", "library_books", false},
    {"photo", "photo", false},
    {"chevron.left", "chevron_left", false},
    {"chevron.right", "chevron_right", false},
    {"arrow.up.right", "north_east", false},
    {"arrow.clockwise", "refresh", false},
    {"arrow.up.circle.fill", "arrow_circle_up", false},
    {"arrow.down.circle.fill", "arrow_circle_down", false},
    {"arrow.up.left.and.arrow.down.right", "open_in_full", false},
    {"arrow.down.right.and.arrow.up.left", "close_fullscreen", false},
    {"rectangle.portrait.and.arrow.right", "logout", false},
    {"door.left.hand.open", "meeting_room", false},
    {"sidebar.left", "view_sidebar", true},
    {"sidebar.right", "view_sidebar", false},
    {"house", "home", false},
    {"house.fill", "home", false},
    {"safari", "explore", false},
    {"square.grid.2x2", "grid_view", false},
    {"circle.grid.cross", "workspaces", false},
    {"chart.bar", "bar_chart", false},
    {"slider.horizontal.3", "tune", false},
    {"person", "person_outline", false},
    {"person.fill", "person", false},
    {"person.2", "people_outline", false},
    {"person.3", "groups", false},
    {"person.crop.circle", "account_circle", false},
    {"person.badge.plus", "person_add_alt", false},
    {"person.fill.checkmark", "how_to_reg", false},
    {"desktopcomputer", "desktop_windows", false},
    {"laptopcomputer", "laptop", false},
    {"iphone", "smartphone", false},
};

// The function-local static is built once, on first call, with thread-safe initialisation by the
// language. Later calls return the same hash.
const QHash<QString, IconGlyph> &table()
{
    static const QHash<QString, IconGlyph> glyphs = [] {
        QHash<QString, IconGlyph> t;
        // Ligature entries get empty vectorPath and image, which is what lets callers tell the
        // three kinds of glyph apart.
        for (const Entry &e : kEntries)
            t.insert(QString::fromLatin1(e.symbol), IconGlyph{QString::fromLatin1(e.ligature), e.mirrored, {}, {}});
        // This entry has no ligature and carries only path data. A ligature lookup for it
        // therefore yields an empty string.
        t.insert(QStringLiteral("apple.logo"), IconGlyph{{}, false, QString::fromLatin1(kAppleMarkPath), {}});
        // QHash::insert replaces an existing key, so these two inserts would win over a kEntries
        // row with the same name.
        t.insert(QStringLiteral("GoogleG"),
                 IconGlyph{{}, false, {}, QStringLiteral("qrc:/qt/qml/Kestro/Design/assets/GoogleG.svg")});
        return t;
    }();
    return glyphs;
}

} // namespace

std::optional<IconGlyph> iconFor(const QString &symbol)
{
    const auto &t = table();
    const auto it = t.constFind(symbol);
    if (it == t.constEnd())
        return std::nullopt;
    return *it;
}

QStringList knownIconSymbols()
{
    // QHash keys come in no defined order; sorting gives tests and the gallery a stable list.
    QStringList names = table().keys();
    names.sort();
    return names;
}

} // namespace kestro::design
