#!/usr/bin/env bash
# make-clips.sh FOLDER: encodes the clips the FFmpeg tests decode, with Debian's ffmpeg, into
# FOLDER (made afresh). Each clip shows one thing the decoder must handle; the test names the
# clip and knows its frame count, rate and size from here.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
src() { echo "testsrc2=size=$1:rate=$2"; }

# MPEG-4 part 2 with B-frames (the decoder holds frames back until it is drained): 50 frames.
ff -f lavfi -i "$(src 320x240 25)" -frames:v 50 -c:v mpeg4 -q:v 4 -bf 2 -g 12 "$out/mpeg4.mp4"
# Interlaced MPEG-2 at 50 frames a second in a transport stream: 25 frames.
ff -f lavfi -i "$(src 720x576 50)" -frames:v 25 -c:v mpeg2video -b:v 8M -flags +ilme+ildct -top 1 \
  -pix_fmt yuv420p "$out/interlaced.ts"
# 10-bit 4:2:0 FFV1 with tags (a track that is no number): 20 frames.
ff -f lavfi -i "$(src 320x240 25)" -frames:v 20 -c:v ffv1 -pix_fmt yuv420p10le -metadata title="Clip ü" \
  -metadata year=2021 -metadata track=x7 -metadata genre=Test "$out/ffv1-10bit.mkv"
# Display matrices for which FFmpeg reports -90 and +90 degrees (ffmpeg sets one only when it
# copies a stream): 10 frames.
ff -f lavfi -i "$(src 320x240 25)" -frames:v 10 -c:v mpeg4 "$out/plain.mp4"
ff -i "$out/plain.mp4" -c copy -metadata:s:v:0 rotate=-90 "$out/rotation-minus90.mp4"
ff -i "$out/plain.mp4" -c copy -metadata:s:v:0 rotate=90 "$out/rotation-plus90.mp4"
# Cover art: a PNG picture as a second, attached video stream beside the 10-frame video.
ff -f lavfi -i "$(src 64x64 1)" -frames:v 1 "$out/cover.png"
ff -i "$out/plain.mp4" -i "$out/cover.png" -map 0 -map 1 -c:v:0 copy -c:v:1 png \
  -disposition:v:1 attached_pic "$out/cover-art.mp4"
# Frames that say which they are, for the clip objects: 8 frames of 40 ms, 64 x 48, frame N grey
# of luma 16 + 24 N (neutral chroma), lossless, so each decoded picture names its frame exactly.
ff -f lavfi -i "nullsrc=size=64x48:rate=25,format=yuv420p,geq=lum='16+24*N':cb=128:cr=128" -frames:v 8 \
  -c:v ffv1 "$out/numbered.mkv"
# Fields apart: 64 x 64 interlaced MPEG-2 whose top field is black (luma 16) and bottom field
# white (235), so a frame reduced without keeping its fields apart turns grey: 3 frames.
ff -f lavfi -i "nullsrc=size=64x64:rate=25,format=yuv420p,geq=lum='if(mod(Y,2),235,16)':cb=128:cr=128" -frames:v 3 \
  -c:v mpeg2video -q:v 1 -flags +ilme+ildct -top 1 "$out/fields.mkv"
# Colour bars, lossless 4:2:0, and ffmpeg's own B, G, R bytes of its first frame.
ff -f lavfi -i "smptebars=size=448x256:rate=25" -frames:v 3 -c:v ffv1 -pix_fmt yuv420p "$out/bars.mkv"
ff -i "$out/bars.mkv" -frames:v 1 -pix_fmt bgr24 -f rawvideo "$out/bars.bgr"
# Audio, 3 seconds each, and ffmpeg's own decoding of each as 16-bit samples at the file's rate
# (mono kept, anything else as stereo) in NAME.s16.
tone() { echo "sine=frequency=$1:sample_rate=$2:duration=3"; }
ff -f lavfi -i "$(tone 440 48000)" -ac 2 -c:a flac -sample_fmt s16 "$out/stereo48k.flac"
ff -f lavfi -i "$(tone 440 44100)" -ac 2 -c:a flac -sample_fmt s16 "$out/stereo44k.flac"
ff -f lavfi -i "$(tone 330 48000)" -ac 6 -c:a aac -b:a 192k "$out/surround.m4a"
ff -f lavfi -i "$(tone 550 48000)" -ac 6 -c:a ac3 "$out/surround.ac3"
ff -f lavfi -i "$(tone 660 44100)" -ac 1 -c:a mp2 "$out/mono.mp2"
ff -f lavfi -i "$(tone 770 44100)" -ac 2 -c:a libmp3lame -b:a 128k "$out/stereo.mp3"
for f in stereo48k.flac stereo44k.flac surround.m4a surround.ac3 mono.mp2 stereo.mp3; do
  ch=2; [ "$f" = mono.mp2 ] && ch=1
  ff -i "$out/$f" -f s16le -ac $ch "$out/$f.s16"
done
# The MP3 under another name; and a damaged one that libmpg123 opens but finds no length in: its
# first frames, whose LAME tag (ffmpeg names itself in it) claims the most encoder delay and padding there can be.
cp "$out/stereo.mp3" "$out/stereo-mp3.bin"
ff -i "$out/stereo.mp3" -c copy -id3v2_version 0 -write_xing 1 "$out/untagged.mp3"
head -c 1668 "$out/untagged.mp3" > "$out/damaged.mp3"
lame=$(grep -obUa -e LAME -e Lavc "$out/damaged.mp3" | head -n 1 | cut -d: -f1)
printf '\377\377\377' | dd of="$out/damaged.mp3" bs=1 seek=$((lame + 21)) conv=notrunc status=none
rm "$out/untagged.mp3"
# Video files of a show, with sound: MP4 (H.264 at 25 frames a second) and MKV (MPEG-4 part 2).
ff -f lavfi -i "$(src 320x240 25)" -f lavfi -i "$(tone 440 44100)" -t 2 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac "$out/show.mp4"
ff -f lavfi -i "$(src 320x240 25)" -t 2 -c:v mpeg4 "$out/show.mkv"
# H.264 above the demanding threshold (1080p at 30 frames a second) and below it (720p at 30).
ff -f lavfi -i "$(src 1920x1080 30)" -frames:v 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$out/demanding.mp4"
ff -f lavfi -i "$(src 1280x720 30)" -frames:v 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$out/hd720.mp4"
# Stills for the FFmpeg picture loader: a TIFF with alpha (a colour at half opacity), one without
# (with ffmpeg's own B, G, R bytes of it), and a WebP.
ff -f lavfi -i "color=c=0x336699:size=40x30,format=rgba,colorchannelmixer=aa=0.5" -frames:v 1 -pix_fmt rgba "$out/alpha.tif"
ff -f lavfi -i "$(src 64x48 1)" -frames:v 1 -pix_fmt rgb24 "$out/opaque.tif"
ff -i "$out/opaque.tif" -pix_fmt bgr24 -f rawvideo "$out/opaque.bgr"
ff -f lavfi -i "$(src 64x48 1)" -frames:v 1 -c:v libwebp -lossless 1 "$out/still.webp"
# Larger stills of which parts of a level are decoded by themselves: a 24-bit TIFF (its rows
# reduced as they are), a TIFF with alpha, and a lossy WebP (4:2:0, converted band by band).
ff -f lavfi -i "$(src 1024x768 1)" -frames:v 1 -pix_fmt rgb24 "$out/large.tif"
ff -f lavfi -i "$(src 1024x768 1),format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X+Y,256)'" -frames:v 1 \
  -pix_fmt rgba "$out/large-alpha.tif"
ff -f lavfi -i "$(src 1024x768 1)" -frames:v 1 -c:v libwebp -lossless 0 -q:v 75 "$out/large.webp"
# One colour (0x30B040) for 8 seconds: the player's end-to-end tests compare the screen with it.
# Converted and tagged as BT.709, so that the tag alone decides how it is drawn.
ff -f lavfi -i "color=c=0x30B040:size=640x360:rate=25:duration=8" \
  -vf "scale=out_color_matrix=bt709:out_range=tv" -colorspace bt709 -color_primaries bt709 \
  -color_trc bt709 -c:v mpeg4 -q:v 2 -pix_fmt yuv420p "$out/solid-green.mp4"
# The same colour, lossless, two frames each, converted with the matrix a player must draw it
# with: BT.601 tagged as SMPTE 170M or BT.470BG, or untagged below 720 lines; BT.709 tagged, or
# untagged at 720 lines.
green() { echo "color=c=0x30B040:size=$1:rate=25:duration=0.08"; }
ff -f lavfi -i "$(green 160x120)" -vf "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p" \
  -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -c:v ffv1 "$out/green-sd-smpte170m.mkv"
ff -f lavfi -i "$(green 160x120)" -vf "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p" \
  -colorspace bt470bg -c:v ffv1 "$out/green-sd-bt470bg.mkv"
ff -f lavfi -i "$(green 160x120)" -vf "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p" \
  -c:v ffv1 "$out/green-sd-untagged.mkv"
ff -f lavfi -i "$(green 160x120)" -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
  -colorspace bt709 -c:v ffv1 "$out/green-sd-bt709.mkv"
ff -f lavfi -i "$(green 1280x720)" -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
  -c:v ffv1 "$out/green-hd-untagged.mkv"
touch "$out/.complete"
