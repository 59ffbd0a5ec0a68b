// The skin's images (compiled in from resources/ as ":/skin/...") and the window fonts; see
// Skin.h.
#include "platform/widgets/Skin.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPixmap>

#include <mutex>

// The resource initialiser of the generated skin lives in a static library; call it once so the
// linker keeps it.
static void initSkinResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(skin); });
}

namespace {

QImage loadSkinFile(const char* name) {
    initSkinResources();
    return QImage(QStringLiteral(":/skin/%1.png").arg(QLatin1String(name)));
}

const QStringList& standInFamilies() {
    static const QStringList families{QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
    return families;
}

} // namespace

QImage SkinBitmap(int index) {
    static constexpr const char* kNames[SkinBitmapCount] = {"ff",   "next", "pause", "play",
                                                            "prev", "rew",  "stop",  "background"};
    if (index < 0 || index >= SkinBitmapCount)
        return {};
    return loadSkinFile(kNames[index]);
}

QImage FlatButtonFace() {
    return loadSkinFile("flatface");
}

QImage LoadBitmapResource(const QString& name) {
    if (name == QLatin1String("IND_PLAY"))
        return loadSkinFile("IND_PLAY");
    if (name == QLatin1String("IND_PAUSE"))
        return loadSkinFile("IND_PAUSE");
    if (name == QLatin1String("IND_STOP"))
        return loadSkinFile("IND_STOP");
    return {};
}

QImage TrayIconBitmap() {
    return loadSkinFile("trayicon");
}

QIcon TrayIcon() {
    return QIcon(QPixmap::fromImage(TrayIconBitmap()));
}

QImage EqBackground() {
    return loadSkinFile("eqbackground");
}

QImage CheckBoxGlyph(TCheckGlyph which) {
    switch (which) {
    case cgTicked:
        return loadSkinFile("checkticked");
    case cgUnticked:
        return loadSkinFile("checkunticked");
    case cgGreyed:
        return loadSkinFile("checkgreyed");
    }
    return {};
}

QImage EqButtonFace() {
    return loadSkinFile("eqbuttonface");
}

QImage EqButtonGlyph(TEqButtonGlyph which) {
    switch (which) {
    case egReset:
        return loadSkinFile("glyphreset");
    case egSave:
        return loadSkinFile("glyphsave");
    case egLoad:
        return loadSkinFile("glyphload");
    }
    return {};
}

QFont WindowFont(const QString& family, int height) {
    QFont font;
    if (family.compare(QLatin1String("Small Fonts"), Qt::CaseInsensitive) == 0 ||
        family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0) {
        font.setFamilies(standInFamilies());
    } else {
        QStringList families{family};
        families += standInFamilies();
        font.setFamilies(families);
    }
    // Windows heights: negative is the character height in pixels, positive the cell height.
    // Both come out close enough as a pixel size for the stand-in fonts.
    font.setPixelSize(height < 0 ? -height : (height > 0 ? height : 11));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont SmallFont() {
    return WindowFont(QStringLiteral("Small Fonts"), -9);
}

void InstallFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("Small Fonts"), standInFamilies());
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), standInFamilies());
}
