#!/usr/bin/env bash
# Writes the memory images of the simulator's prepared devices (images/) with the project's image
# builder. The images are committed; run this again after changing them:
#   simulator/make_images.sh <build>/tools/imagebuilder
# Flash images hold only the first 2048 bytes (vector table and information block). The simulator
# expands the rest with the image builder's filler from the "flash_seed" and "flash_size" of a
# configuration, which must therefore match the --seed used here and the size of the whole image.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 PATH-TO-IMAGEBUILDER" >&2
    exit 2
fi
builder=$1
out=$(CDPATH='' cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)/images
mkdir -p "$out"

otp() {
    local name=$1
    shift
    "$builder" --otp "$out/$name" "$@"
}
flash_head() {
    local name=$1
    shift
    "$builder" --bin "$out/$name" --size 2048 "$@"
}

otp otp_k20.bin
otp otp_blank.bin --otp-blank
otp otp_kest10.bin --otp-type 3
otp otp_unknown.bin --otp-type 0x42

# The carried firmware itself (default options, 403300 bytes, seed 0x5EED1234).
flash_head flash_k20_2.4.1.bin
# The K20 release before it: 396116 bytes.
flash_head flash_k20_2.3.0.bin --revision 2.3.0 --seed 0x230 \
    --detail "Build date=2026-05-12" --detail "Hardware=K20 main board rev. C" \
    --detail "Bootloader=STM32F4 ROM DFU" --detail "Protocol=3"
# Another product's firmware: 251904 bytes.
flash_head flash_kest10_3.1.0.bin --type 3 --name "Kest-10 Linkra firmware" --revision 3.1.0 \
    --seed 0x310 --detail "Build date=2026-08-03" --detail "Hardware=Kest-10 board rev. B"
# A product type the catalogue does not know: 180224 bytes.
flash_head flash_unknown_0.9.0.bin --type 0x42 --name "Velmora prototype firmware" \
    --revision 0.9.0 --seed 0x90 --detail "Build date=2026-01-20"
# K20 firmware built without an information block: 388000 bytes.
flash_head flash_k20_noinfo.bin --no-info --seed 0x5A5A
