#!/usr/bin/env bash
# Draws the small-display panel's skin pictures with ImageMagick (convert).
#
# The outputs are committed beside this script; the build copies them to
# bin/skin/ and needs no ImageMagick. Run this only to change the pictures:
#   bash skin/make-skin.sh
#
# Backgrounds are 480x800; every other picture has the size of the control it
# fills on the panel. No picture carries text: the panel's labels lie over
# them. BMPs are written as Windows bitmaps (BMP3), PNGs without time chunks
# so that a rerun gives the same bytes; PNGs that need transparency are RGBA.
set -euo pipefail
cd "$(dirname "$0")"

command -v convert >/dev/null || {
    echo "make-skin: ImageMagick's convert is needed" >&2
    exit 1
}

# Colours of the panel.
BODY='#DDE8F4'    # page 0 below the header
HEAD1='#3C78C3'   # header gradient
HEAD2='#24548F'
CARD='#FFFFFF'    # the white areas text and edits lie on
EDGE='#9DB4CF'
ROW='#F7F6F6'     # a scan row (the panel paints the rows itself)
BLUE1='#5A9BE0'   # Refresh, Connect, Close
BLUE2='#2F6DB5'
GREEN1='#6CC070'  # OK, Cancel, Reconnect
GREEN2='#3A8E3F'
GREY1='#E9EDF2'   # the small buttons
GREY2='#B7C3D1'

png_opts=(-strip -define png:exclude-chunks=date,time +set date:create +set date:modify)


# rgba_png OUTPUT ARGS...: an RGBA PNG of the drawing ARGS.
rgba_png() {
    local out=$1
    shift
    convert "$@" "${png_opts[@]}" "PNG32:$out"
}
# rgb_png OUTPUT ARGS...: an opaque 8-bit RGB PNG.
rgb_png() {
    local out=$1
    shift
    convert "$@" "${png_opts[@]}" "PNG24:$out"
}
# bmp OUTPUT ARGS...: a 24-bit Windows bitmap.
bmp() {
    local out=$1
    shift
    convert "$@" -type TrueColor "BMP3:$out"
}

# ---- backgrounds ---------------------------------------------------------------

# Page 0: header with the link area, the list's frame, the button band.
bmp wifi_bg.bmp -size 480x800 "xc:$BODY" \
    \( -size 480x180 "gradient:$HEAD1-$HEAD2" \) -geometry +0+0 -composite \
    -fill "$CARD" -stroke "$EDGE" -strokewidth 1 \
    -draw "roundrectangle 14,54 465,172 10,10" \
    -fill '#C9D9EC' -stroke none -draw "rectangle 0,256 479,316" \
    -fill "$EDGE" -draw "rectangle 0,316 479,317" \
    -fill "$EDGE" -draw "rectangle 0,642 479,643" \
    -fill '#C9D9EC' -draw "rectangle 0,644 479,799"

# Pages 1 to 4: a header band and a white card.
rgb_png hintbg.png -size 480x800 "xc:$BODY" \
    \( -size 480x48 "gradient:$HEAD1-$HEAD2" \) -geometry +0+0 -composite \
    -fill "$CARD" -stroke "$EDGE" -strokewidth 1 \
    -draw "roundrectangle 14,64 465,630 12,12"

# ---- buttons with labels over them -----------------------------------------------

# button PNG W H TOP BOTTOM: a rounded button with a vertical gradient.
button() {
    local out=$1 w=$2 h=$3 top=$4 bottom=$5
    rgba_png "$out" -size "${w}x${h}" xc:none \
        \( -size "${w}x${h}" "gradient:$top-$bottom" -alpha set \) \
        \( -size "${w}x${h}" xc:none -fill white \
        -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 12,12" \) \
        -compose over -delete 0 -compose DstIn -composite \
        -compose over -fill none -stroke '#00000040' -strokewidth 1 \
        -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 12,12"
}
button button3_normal.png 140 60 "$BLUE1" "$BLUE2"
button button3_over.png 140 60 "$BLUE2" '#1D4A80'
button okcancel_normal.png 140 60 "$GREEN1" "$GREEN2"
button okcancel_over.png 140 60 "$GREEN2" '#25662A'
button b2_n.png 130 44 "$GREY1" "$GREY2"
button b2_o.png 130 44 "$GREY2" '#8E9DB0'
button b3_n.png 160 44 "$GREY1" "$GREY2"
button b3_o.png 160 44 "$GREY2" '#8E9DB0'

# ---- small bitmaps (their corner colour is drawn transparently) --------------------

# The close cross on the header.
close_button() {
    local out=$1 fill=$2
    bmp "$out" -size 40x40 "xc:$HEAD1" +antialias \
        -fill "$fill" -stroke white -strokewidth 2 -draw "roundrectangle 3,3 36,36 7,7" \
        -stroke white -strokewidth 4 -draw "line 13,13 26,26" -draw "line 26,13 13,26"
}
close_button close_normal.bmp '#C8453C'
close_button close_over.bmp '#8E2A23'

# Paging arrows on the list's header band: right (arrowlr) and left (arrow11).
bmp arrowlr.bmp -size 48x40 'xc:#C9D9EC' +antialias \
    -fill "$BLUE2" -stroke none -draw "roundrectangle 2,2 45,37 8,8" \
    -fill white -draw "polygon 18,10 33,20 18,30"
bmp arrow11.bmp -size 48x40 'xc:#C9D9EC' +antialias \
    -fill "$BLUE2" -stroke none -draw "roundrectangle 2,2 45,37 8,8" \
    -fill white -draw "polygon 30,10 15,20 30,30"

# Drop-down arrows beside the lists: idle (over) and pressed (normal).
drop_arrow() {
    local out=$1 top=$2 fill=$3
    bmp "$out" -size 36x34 "xc:$CARD" +antialias \
        -fill "$top" -stroke "$EDGE" -strokewidth 1 -draw "rectangle 0,0 35,33" \
        -fill "$fill" -stroke none -draw "polygon 10,13 26,13 18,23"
}
drop_arrow dragarrow_over.bmp "$GREY1" "$BLUE2"
drop_arrow dragarrow_normal.bmp "$GREY2" '#1D4A80'

# The passphrase check box: clear and ticked.
bmp square.bmp -size 28x28 "xc:$CARD" +antialias \
    -fill white -stroke '#6B7F99' -strokewidth 2 -draw "rectangle 2,2 25,25"
bmp check.bmp -size 28x28 "xc:$CARD" +antialias \
    -fill white -stroke '#6B7F99' -strokewidth 2 -draw "rectangle 2,2 25,25" \
    -stroke "$GREEN2" -strokewidth 4 -draw "line 7,14 12,20" -draw "line 12,20 21,8"

# Padlocks of a scan row: closed (protected) and open.
padlock() {
    local out=$1 x=$2 top=$3 right_leg=$4
    bmp "$out" -size 32x32 "xc:$ROW" +antialias \
        -fill none -stroke '#6B5A2A' -strokewidth 3 \
        -draw "arc $x,$top $((x + 11)),$((top + 10)) 180,360" \
        -draw "line $x,$((top + 5)) $x,14" \
        -draw "line $((x + 11)),$((top + 5)) $((x + 11)),$right_leg" \
        -fill '#E0B040' -stroke '#6B5A2A' -strokewidth 1 -draw "rectangle 6,14 25,29" \
        -fill '#6B5A2A' -stroke none -draw "rectangle 15,19 16,25"
}
padlock lock.bmp 10 3 14
padlock unlock.bmp 19 1 7

# ---- greyed cover of a disabled edit ---------------------------------------------

rgba_png passphrase_d.png -size 420x34 xc:none \
    -fill '#D5DBE3' -stroke '#A9B4C2' -strokewidth 1 -draw "rectangle 0,0 419,33"

# ---- signal pictures ------------------------------------------------------------------

# signal OUTPUT W H LEVEL BARW GAP: LEVEL of five rising bars lit.
signal() {
    local out=$1 w=$2 h=$3 level=$4 bw=$5 gap=$6
    local draw=() i x top colour
    for ((i = 0; i < 5; i++)); do
        x=$((2 + i * (bw + gap)))
        top=$((h - 3 - (i + 1) * (h - 6) / 5))
        colour='#B9C3CE'
        ((i < level)) && colour='#2E9E48'
        draw+=(-fill "$colour" -draw "rectangle $x,$top $((x + bw - 1)),$((h - 2))")
    done
    rgba_png "$out" -size "${w}x${h}" xc:none -stroke none "${draw[@]}"
}
for level in 0 1 2 3 4 5; do
    signal "sig1-$level.png" 48 32 "$level" 7 2 # the link area
    signal "sig2-$level.png" 80 40 "$level" 12 4 # a scan row
done

echo "make-skin: 33 pictures drawn in $(pwd)"
