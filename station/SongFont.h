#pragma once

#include <QFont>
#include <QStringList>

namespace quorvane {

// The faces that stand in for "宋体", in the order they are tried: SimSun itself where installed,
// then a Song-style face that has a real bold weight, so bold captions and report headings print
// bold, and the one-weight AR PL faces only where nothing better is installed.
const QStringList &songFamilies();

// "宋体" at the given size and weight. One family name rather than a list on every font: the report
// serialises its font with each text it prints into the preview, and one name keeps that small.
QFont songFont(qreal points, QFont::Weight weight = QFont::Normal);

} // namespace quorvane
