#include "SongFont.h"

#include <QFontDatabase>

namespace quorvane {

namespace {

const QString kSong = QStringLiteral("宋体");

void substituteOnce()
{
    static const bool substituted = [] {
        QFont::insertSubstitutions(kSong, songFamilies());
        return true;
    }();
    Q_UNUSED(substituted);
}

bool hasBoldFace(const QString &family)
{
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString &style : styles) {
        if (QFontDatabase::weight(family, style) >= QFont::Bold)
            return true;
    }
    return false;
}

} // namespace

const QStringList &songFamilies()
{
    // SimSun first, the face the layouts were drawn with; then the Song-style faces whose glyphs each
    // stand for one character; Noto Serif CJK SC shares one glyph between an ideograph and its Kangxi
    // radical (日 and ⽇), which a PDF's text would then read back as the radical.
    static const QStringList families{
        QStringLiteral("SimSun"),           QStringLiteral("NSimSun"),
        QStringLiteral("AR PL UMing CN"),   QStringLiteral("AR PL SungtiL GB"),
        QStringLiteral("AR PL UMing TW"),   QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")};
    return families;
}

QString songBoldFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString &f : songFamilies()) {
            if (installed.contains(f) && hasBoldFace(f))
                return f;
        }
        return QString();
    }();
    return family;
}

QFont songFont(qreal points, QFont::Weight weight)
{
    QFont font = songPrintFont(points, weight);
    const QString bold = songBoldFamily();
    if (weight >= QFont::DemiBold && !bold.isEmpty())
        font.setFamilies({kSong, bold});
    return font;
}

QFont songPrintFont(qreal points, QFont::Weight weight)
{
    substituteOnce();
    QFont font(kSong);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace quorvane
