#!/usr/bin/env bash
# Draws the two instrument fronts shown under the value boxes of the main window and writes them as
# JPEG files into window/resources. Needs ImageMagick's convert. The output is committed; run this
# again only when the artwork changes.
set -euo pipefail

out="${1:-$(cd "$(dirname "$0")/.." && pwd)/window/resources}"
mkdir -p "$out"

draw=()
shape() { # fill stroke stroke-width primitive
    draw+=(-fill "$1" -stroke "$2" -strokewidth "$3" -draw "$4")
}
key() { # x y width height: a grey key with a light top edge
    local x=$1 y=$2 w=$3 h=$4
    shape '#b9bdc3' '#5f646b' 1 "roundrectangle $x,$y $((x + w)),$((y + h)) 3,3"
    shape none '#e4e6e9' 1 "line $((x + 3)),$((y + 2)) $((x + w - 3)),$((y + 2))"
}
up() { # centre x, centre y
    shape '#30343a' none 0 "polygon $1,$(($2 - 5)) $(($1 - 6)),$(($2 + 4)) $(($1 + 6)),$(($2 + 4))"
}
down() {
    shape '#30343a' none 0 "polygon $1,$(($2 + 5)) $(($1 - 6)),$(($2 - 4)) $(($1 + 6)),$(($2 - 4))"
}
dash() { # a short mark on a key that has no arrow
    shape none '#30343a' 2 "line $(($1 - 5)),$2 $(($1 + 5)),$2"
}

# Energy meter front, 202 x 185: a dark face, a display window with small cyan squares and cyan
# bars, and a row of grey keys with up and down arrows.
draw=()
shape '#23272e' '#4b5058' 2 'roundrectangle 5,5 196,179 8,8'
shape '#081418' '#67717b' 2 'rectangle 18,16 183,94'
for i in 0 1 2 3 4 5 6 7; do
    x=$((28 + i * 19))
    shape '#00e5ff' none 0 "rectangle $x,26 $((x + 10)),36"
done
shape '#00e5ff' none 0 'rectangle 28,48 173,55'
shape '#00b8cc' none 0 'rectangle 28,62 138,67'
shape '#00b8cc' none 0 'rectangle 28,74 102,79'
shape '#00e5ff' none 0 'rectangle 150,62 173,84'
shape '#3c424b' none 0 'rectangle 18,104 183,108'
key 22 118 32 28; dash 38 132
key 64 118 32 28; up 80 132
key 106 118 32 28; down 122 132
key 148 118 32 28; dash 164 132
shape '#c0392b' none 0 'circle 30,164 33,164'
shape '#27ae60' none 0 'circle 46,164 49,164'
shape '#5c626b' none 0 'rectangle 120,160 180,167'
convert -size 202x185 'xc:#8d9096' "${draw[@]}" -strip -quality 92 "$out/meter-panel.jpg"

# Temperature module front, 206 x 186: a large black display window above two rows of grey keys,
# up and down arrows among them.
draw=()
shape '#3b4048' '#6b7079' 2 'roundrectangle 5,5 200,180 8,8'
shape '#000000' '#8a8f96' 2 'rectangle 16,14 189,98'
shape none '#1c1f23' 1 'line 22,20 183,20'
key 20 110 36 24; dash 38 122
key 64 110 36 24; up 82 122
key 108 110 36 24; down 126 122
key 152 110 36 24; dash 170 122
key 20 144 36 24; dash 38 156
key 64 144 36 24; down 82 156
key 108 144 36 24; up 126 156
key 152 144 36 24; dash 170 156
convert -size 206x186 'xc:#c8cbd0' "${draw[@]}" -strip -quality 92 "$out/temperature-panel.jpg"
