// The skin: the bitmaps, the indicator pictures, the tray icon and the equalizer window's
// pictures compiled into the program (made at build time by tools/skingen, see resources/),
// the skin's colours, and the Linux
// stand-ins for the window fonts. Any thread may load images; fonts need a QGuiApplication.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

// Index of each bitmap of the main window's bitmap list.
enum TSkinBitmap {
    sbFF = 0,         // 151 x 25, three glyphs: fast forward
    sbNext = 1,       // next track
    sbPause = 2,      // pause
    sbPlay = 3,       // play
    sbPrev = 4,       // previous track
    sbRew = 5,        // rewind
    sbStop = 6,       // stop
    sbBackground = 7, // 367 x 115, the window background
};
constexpr int SkinBitmapCount = 8;

// Bitmap `index` of the bitmap list (see TSkinBitmap); a null image for any other index.
QImage SkinBitmap(int index);

// The face shared by the flat buttons, 34 x 19.
QImage FlatButtonFace();

// A named bitmap resource: "IND_PLAY", "IND_PAUSE" or "IND_STOP" (6 x 11 indicators).
// Returns a null image for an unknown name.
QImage LoadBitmapResource(const QString& name);

// The tray icon, 32 x 32, 256 colours.
QImage TrayIconBitmap();
QIcon TrayIcon();

// ---- The equalizer window ----

// The window picture, 367 x 115.
QImage EqBackground();

// The check-box glyphs, 13 x 13 each.
enum TCheckGlyph { cgTicked, cgUnticked, cgGreyed };
QImage CheckBoxGlyph(TCheckGlyph which);

// The face of the window's three buttons, 59 x 19 (cut evenly to the button's size).
QImage EqButtonFace();

// The glyphs of the three buttons, 9 x 9, transparent around the symbol.
enum TEqButtonGlyph { egReset, egSave, egLoad };
QImage EqButtonGlyph(TEqButtonGlyph which);

// Colours of the skin.
inline QColor SkinLime() {
    return QColor(0, 255, 0);
} // label text, LED digits and dots
inline QColor SkinGreen() {
    return QColor(0, 128, 0);
} // the track buttons' background
inline QColor SkinWhite() {
    return QColor(255, 255, 255);
}

// Fonts of the window definitions, by their Windows name and height (a negative height is the
// character height in pixels, as Windows gives it): "Small Fonts" and "MS Sans Serif" map to
// DejaVu Sans (then any sans-serif font) at that pixel size. Any other family is asked for by
// name with the same fallback.
QFont WindowFont(const QString& family, int height);
// "Small Fonts" of height -9: the window's labels and flat buttons.
QFont SmallFont();

// Registers "Small Fonts" and "MS Sans Serif" as substitutes for the stand-in fonts, so a
// QFont asked for by either name finds one. Idempotent. Needs a QGuiApplication.
void InstallFontSubstitutes();
