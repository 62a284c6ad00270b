#include "SongFont.h"

namespace quorvane {

const QStringList &songFamilies()
{
    static const QStringList families{QStringLiteral("SimSun"),
                                      QStringLiteral("NSimSun"),
                                      QStringLiteral("Noto Serif CJK SC"),
                                      QStringLiteral("AR PL UMing CN"),
                                      QStringLiteral("AR PL SungtiL GB"),
                                      QStringLiteral("AR PL UMing TW"),
                                      QStringLiteral("Noto Sans CJK SC"),
                                      QStringLiteral("WenQuanYi Zen Hei")};
    return families;
}

QFont songFont(qreal points, QFont::Weight weight)
{
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("宋体"), songFamilies());
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace quorvane
