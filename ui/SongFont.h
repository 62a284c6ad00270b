#pragma once

#include <QFont>
#include <QStringList>

namespace quorvane {

// The faces that stand in for "宋体" where SimSun itself is absent, in the order they are tried.
const QStringList &songFamilies();

// The first installed stand-in that has a real bold face (Noto Serif CJK SC where SimSun is absent),
// or an empty text where none has.
QString songBoldFamily();

// "宋体" at the given size and weight for the windows. A bold font names songBoldFamily() after "宋体",
// so bold captions are drawn from a bold face rather than thickened strokes; regular text keeps the
// face the layouts' captions were fitted in.
QFont songFont(qreal points, QFont::Weight weight = QFont::Normal);

// "宋体" for the printed report and its PDF: the one family name alone, as the report serialises its
// font with every text it prints into the preview. The name resolves through songFamilies() to SimSun
// or a Song face whose glyphs each stand for one character, so the PDF's text copies and searches as
// printed; where that face has no bold, the PDF writer draws bold by stroking the outlines.
QFont songPrintFont(qreal points, QFont::Weight weight = QFont::Normal);

} // namespace quorvane
