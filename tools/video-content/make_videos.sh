#!/usr/bin/env sh
# Makes the game's sample videos and the player's test clips with the ffmpeg
# command-line tool.
#   make_videos.sh DATA_DIR TEST_DIR [--bench]
# DATA_DIR/Video gets "0.mp4" and "1.mp4" (the numbered attract sequence: a
# test pattern with its frame counter and a 440 Hz tone, two seconds each).
# TEST_DIR gets the clips the tests play and the damaged files they refuse;
# --bench adds the 1280 x 720 clip of the benchmark.
set -eu
data="$1"
test="$2"
bench="${3:-}"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone="sine=frequency=440:sample_rate=44100:duration=2"
mkdir -p "$data/Video" "$test"

for n in 0 1; do
  ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=2" -f lavfi -i "$tone" \
     -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 1 -shortest "$data/Video/$n.mp4"
done

# The grey level of each picture counts its frames: luma 16 + 4 x frame.
ramp="nullsrc=size=64x48:rate=25:duration=2,geq=lum='16+N*4':cb=128:cr=128"
ff -f lavfi -i "$ramp" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 1 -shortest "$test/ramp.mp4"
ff -f lavfi -i "$ramp" -c:v mpeg4 -q:v 2 -an "$test/silent.mp4"
ff -f lavfi -i "$ramp" -f lavfi -i "$tone" -map 0:v -map 0:v -map 1:a -c:v libx264 -pix_fmt yuv420p \
   -c:a aac -shortest "$test/two_video.mp4"
ff -f lavfi -i "$ramp" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 6 -shortest "$test/six_channel.mp4"
ff -f lavfi -i "$ramp" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 3 -shortest "$test/three_channel.mp4"
ff -f lavfi -i "testsrc=size=90x60:rate=25:duration=1" -c:v mpeg4 -an "$test/odd_width.mp4"
ff -f lavfi -i "$tone" -c:a aac "$test/audio_only.m4a"
ff -f lavfi -i "$ramp" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 1 -shortest \
   -movflags +faststart "$test/faststart.mp4"

# Valid files that are hard to play: the first picture after 2 s of sound
# (84 sound packets come before it), timestamps that start at 3600 s (a cut
# MP4) and at 36000 s (an MPEG-TS stream without sound).
ramp_late="nullsrc=size=64x48:rate=25:duration=2,geq=lum='16+N*4':cb=128:cr=128"
ff -itsoffset 2 -f lavfi -i "$ramp_late" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" \
   -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 1 -f matroska "$test/late_first_picture.mkv"
ff -i "$test/ramp.mp4" -c copy -output_ts_offset 3600 "$test/offset.mp4"
ff -f lavfi -i "$ramp" -c:v libx264 -pix_fmt yuv420p -an -output_ts_offset 36000 -f mpegts "$test/late_start.ts"

# Damaged files.
printf 'This is a text file, not a video.\n' > "$test/not_video.mp4"
: > "$test/empty.mp4"
head -c 6000 "$test/ramp.mp4" > "$test/truncated_no_index.mp4"
head -c 12000 "$test/faststart.mp4" > "$test/truncated_data.mp4"
cp "$test/faststart.mp4" "$test/corrupt_data.mp4"
head -c 3000 /dev/zero | tr '\000' '\377' | dd of="$test/corrupt_data.mp4" bs=1 seek=9000 conv=notrunc 2>/dev/null
cp "$test/faststart.mp4" "$test/corrupt_index.mp4"
head -c 400 /dev/zero | tr '\000' '\177' | dd of="$test/corrupt_index.mp4" bs=1 seek=40 conv=notrunc 2>/dev/null

if [ "$bench" = "--bench" ]; then
  ff -f lavfi -i "testsrc=size=1280x720:rate=25:duration=2" -c:v libx264 -pix_fmt yuv420p -an "$test/bench_720p.mp4"
fi
