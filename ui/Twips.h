#pragma once

#include <QRect>

namespace quorvane {

// Window and report layouts are given in twips (1/1440 inch); at 96 logical pixels per inch, 15 twips make
// one logical pixel.
inline constexpr int kTwipsPerPixel = 15;

constexpr int twips(int value)
{
    return (value >= 0 ? value + kTwipsPerPixel / 2 : value - kTwipsPerPixel / 2) / kTwipsPerPixel;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

} // namespace quorvane
