#!/usr/bin/env bash
# Builds the plug-in, installs it into the user's VST3 and LV2 folders and renders a short
# demo through the installed VST3 bundle: WAV files, spectrograms and pictures of the editor
# in out/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_packages "${build_packages[@]}" "${display_packages[@]}"

configure_release
cmake --build "$build_dir" -j "$jobs" --target Wavecask_VST3 Wavecask_LV2 wavecask-render

bundle_name="Harrowby Wavecask.vst3"
built_bundle="$build_dir/source/Wavecask_artefacts/Release/VST3/$bundle_name"
vst3_dir="$HOME/.vst3"
installed_bundle="$vst3_dir/$bundle_name"
mkdir -p "$vst3_dir"
rm -rf "$installed_bundle"
cp -R "$built_bundle" "$installed_bundle"
echo "installed $installed_bundle"

# The LV2 bundle as a whole: its Turtle files describe the binary beside them.
lv2_bundle_name="Harrowby Wavecask.lv2"
lv2_dir="$HOME/.lv2"
installed_lv2="$lv2_dir/$lv2_bundle_name"
mkdir -p "$lv2_dir"
rm -rf "$installed_lv2"
cp -R "$build_dir/source/Wavecask_artefacts/Release/LV2/$lv2_bundle_name" "$installed_lv2"
echo "installed $installed_lv2"

render="$build_dir/tools/render/wavecask-render"
out="$project_root/out"
mkdir -p "$out"

"$render" render "$installed_bundle" --signal chords --seconds 8 --set mix=0 --out "$out/dry.wav" >/dev/null
echo "wrote $out/dry.wav (the test signal, unprocessed)"

# A few factory presets across the engines: program number and file name.
demos=(
    "0 chorus-classic-pedal"
    "30 flanger-tape-through-zero"
    "56 phaser-4-stage-swoosh"
    "84 tremolo-bias"
    "99 rotary-chorale-slow"
    "114 ringmod-bell-tones"
    "129 doubler-classic-micro-shift"
    "145 autofilter-rocking-wah"
)
for demo in "${demos[@]}"; do
    read -r program name <<<"$demo"
    "$render" render "$installed_bundle" --program "$program" --signal chords --seconds 8 \
        --out "$out/$name.wav" --spectrogram "$out/$name.png"
done

# The editor on three engines' presets, after a few seconds of the chords so that the EQ
# display shows the wet signal's spectrum.
for snapshot in "0 chorus" "99 rotary" "145 autofilter"; do
    read -r program name <<<"$snapshot"
    with_display "$render" snapshot "$installed_bundle" --program "$program" --audio 3 --out "$out/editor-$name.png"
done
