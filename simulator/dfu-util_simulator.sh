#!/usr/bin/env bash
# Stands in for dfu-util 0.9 in the upgrade tool's simulator mode: answers the tool's commands for a
# simulated STM32F4 device in its ROM DFU boot loader, whose memory and state persist between runs.
#
# usage: dfu-util_simulator.sh --dfu-util-command NAME [--fast-progress] [dfu-util arguments...]
#   NAME is version, list, upload_OTP, upload_FW, download_FW or setup_prepared_config; the
#   arguments are those the real tool would get ("-d 0483 -a 0 -s 0x08000000:2048 -U file", ...).
#   "setup_prepared_config CONFIG" selects one of the prepared devices of the configs folder.
#   --fast-progress shortens every wait (tests); so does VELMORA_SIMULATOR_FAST_PROGRESS=1.
#
# The state lives in $VELMORA_SIMULATOR_STATE, or else in
# ${XDG_STATE_HOME:-$HOME/.local/state}/velmora-dfu-simulator (created private, mode 700); a missing
# state starts as the "default" configuration.
set -euo pipefail
export LC_ALL=C

here=$(CDPATH='' cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
readonly here
readonly self=${0##*/}

# Exit codes of dfu-util (sysexits).
readonly EX_USAGE=64 EX_NOINPUT=66 EX_CANTCREAT=73 EX_IOERR=74

readonly flash_base=$((0x08000000)) flash_end=$((0x08100000))
readonly otp_base=$((0x1FFF7800)) otp_end=$((0x1FFF7A10))
readonly otp_area_size=512
readonly alt_names=(
    "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"
    "@Option Bytes  /0x1FFFC000/01*016 e"
    "@OTP Memory /0x1FFF7800/01*512 e,01*016 e"
    "@Device Feature/0xFFFF0000/01*004 e"
)
# The name dfu-util prints for an alternate setting: its layout string up to the first "/".
interface_name() {
    local name=${alt_names[$1]#@}
    printf '%s' "${name%%/*}"
}

# Timing of a real F4 boot loader: a listing takes a fraction of a second, flash is erased per
# sector (16 KiB 250 ms, 64 KiB 550 ms, 128 KiB 1 s) and written at about 19 KB/s, so a 400 KB
# image takes 25 to 35 s. After a download with ":leave" the device runs its firmware and shows up
# again in its boot loader a few seconds later.
readonly list_ms=200 open_ms=150 upload_bytes_per_ms=300 write_bytes_per_s=19000
readonly return_ms=4000 fast_return_ms=3000 fast_hang_ms=3000
readonly fast_divisor=50

die() { # code message
    printf '%s: %s\n' "$self" "$2" >&2
    exit "$1"
}
tool_error() { # code message: an error as dfu-util reports it
    printf 'dfu-util: %s\n' "$2" >&2
    exit "$1"
}

fast=0
pause_ms() {
    local ms=$1
    if ((fast)); then
        ms=$((ms / fast_divisor))
    fi
    if ((ms > 0)); then
        sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
    fi
}

now_ms() {
    local t=${EPOCHREALTIME:-}
    if [[ $t =~ ^([0-9]+)[.,]([0-9]{3}) ]]; then
        now=$((BASH_REMATCH[1] * 1000 + 10#${BASH_REMATCH[2]}))
    else
        now=$(date +%s%3N)
    fi
}

# Decimal without leading zeros (bash would read them as octal) or hexadecimal.
is_number() { [[ $1 =~ ^(0[xX][0-9a-fA-F]+|0|[1-9][0-9]*)$ ]]; }

# --- State ------------------------------------------------------------------------------------

state=${VELMORA_SIMULATOR_STATE:-${XDG_STATE_HOME:-${HOME:?}/.local/state}/velmora-dfu-simulator}

open_state() {
    if [[ ! -e $state ]]; then
        # Only the state folder itself needs to be private; its parents are ordinary folders.
        # shellcheck disable=SC2174
        mkdir -p -m 700 -- "$state" || die 1 "cannot create the state folder $state"
    fi
    if [[ -L $state || ! -d $state || ! -O $state ]]; then
        die 1 "the state folder $state is not a folder of yours"
    fi
    if [[ ! -f $state/device.conf ]]; then
        select_config default >/dev/null
    fi
}

# A device description: key=value lines, "#" comments. Only known keys are taken, numbers checked.
load_device() { # file
    devices=1 serial='' serial2='' alt_settings=4 fail='' fail_at_percent=40 readback_limit=0
    hang='' hang_seconds=35 description='' otp='' flash='' flash_seed=0 flash_size=0 flash_patch=''
    local key value
    while IFS='=' read -r key value || [[ -n $key ]]; do
        case $key in
        '' | '#'*) ;;
        devices | alt_settings | fail_at_percent | readback_limit | hang_seconds | flash_seed | flash_size | flash_patch)
            is_number "$value" || die 1 "$1: $key must be a number"
            printf -v "$key" '%d' "$((value))"
            ;;
        serial | serial2)
            [[ $value =~ ^[0-9A-Fa-f]+$ ]] || die 1 "$1: $key must be hexadecimal"
            printf -v "$key" '%s' "$value"
            ;;
        otp | flash)
            [[ $value =~ ^[A-Za-z0-9_.-]+$ && $value != .* ]] || die 1 "$1: bad image name $value"
            printf -v "$key" '%s' "$value"
            ;;
        fail | hang | description) printf -v "$key" '%s' "$value" ;;
        *) die 1 "$1: unknown key $key" ;;
        esac
    done <"$1"
    ((alt_settings >= 1 && alt_settings <= ${#alt_names[@]})) ||
        die 1 "$1: alt_settings must be 1 to ${#alt_names[@]}"
}

erased() { # count: bytes of erased memory
    if (($1 > 0)); then
        head -c "$1" /dev/zero | tr '\0' '\377'
    fi
}

# The image builder's filler: byte i of an image is the top byte of the (i+1)-th state of the
# linear congruential generator x' = 1664525 x + 1013904223 mod 2^32 started at the seed. The
# products stay below 2^53, so awk's doubles compute them exactly.
filler() { # seed from to
    awk -v seed="$1" -v from="$2" -v to="$3" 'BEGIN {
        m = 4294967296; s = seed
        for (i = 0; i < to; i++) {
            s = s * 1664525 + 1013904223
            s -= int(s / m) * m
            if (i >= from) printf "%c", int(s / 16777216)
        }
    }'
}

select_config() { # name
    local name=$1 dir
    if [[ ! $name =~ ^[A-Za-z0-9_-]+$ || ! -f $here/configs/$name/device.conf ]]; then
        printf '%s: no prepared configuration named "%s"; there are:' "$self" "$name" >&2
        for dir in "$here"/configs/*/; do
            dir=${dir%/}
            printf ' %s' "${dir##*/}" >&2
        done
        printf '\n' >&2
        return 2
    fi
    load_device "$here/configs/$name/device.conf"
    local otp_file=$here/images/$otp flash_file=$here/images/$flash
    [[ -f $otp_file ]] || die 1 "missing image $otp_file"
    [[ -f $flash_file ]] || die 1 "missing image $flash_file"

    # Build the new state beside the old one, then move it in file by file.
    local new
    new=$(mktemp -d "$state/.new.XXXXXX")
    cp -- "$here/configs/$name/device.conf" "$new/device.conf"
    cp -- "$otp_file" "$new/otp.bin"
    local head_size
    head_size=$(stat -c %s -- "$flash_file")
    {
        cat -- "$flash_file"
        if ((flash_size > head_size)); then
            filler "$flash_seed" "$head_size" "$flash_size"
        fi
    } >"$new/flash.bin"
    if [[ -n $flash_patch ]]; then
        local byte
        byte=$(dd if="$new/flash.bin" iflag=skip_bytes,count_bytes skip="$flash_patch" count=1 \
            status=none | od -An -tu1)
        byte=$((${byte:-255} ^ 0xFF))
        # shellcheck disable=SC2059 # the format is the octal escape of one byte
        printf "\\$(printf '%03o' "$byte")" |
            dd of="$new/flash.bin" bs=1 seek="$flash_patch" conv=notrunc status=none
    fi
    printf '%s\n' "$name" >"$new/config"
    printf '7\n' >"$new/devnum"
    printf '0\n' >"$new/back_at"
    local file
    for file in otp.bin flash.bin config devnum back_at device.conf; do
        mv -f -- "$new/$file" "$state/$file"
    done
    rmdir -- "$new"
    printf 'Simulated device is now "%s": %s\n' "$name" "$description"
}

read_number_file() { # file default
    local value
    value=$(cat -- "$1" 2>/dev/null || true)
    if [[ $value =~ ^[0-9]+$ ]]; then
        printf '%s' "$value"
    else
        printf '%s' "$2"
    fi
}

# Whether the device currently shows up in its boot loader: not while it runs its firmware after a
# download with ":leave".
device_present() {
    ((devices > 0)) || return 1
    now_ms
    ((now >= $(read_number_file "$state/back_at" 0)))
}

# --- Output of the real tool --------------------------------------------------------------------

banner() {
    printf '%s\n' \
        "dfu-util 0.9" \
        "" \
        "Copyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc." \
        "Copyright 2010-2016 Tormod Volden and Stefan Schmidt" \
        "This program is Free Software and has ABSOLUTELY NO WARRANTY" \
        "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/" \
        ""
}

list_device() { # devnum path serial: one line per alternate setting, the highest first
    local alt
    for ((alt = alt_settings - 1; alt >= 0; alt--)); do
        printf 'Found DFU: [0483:df11] ver=2200, devnum=%d, cfg=1, intf=0, path="%s", alt=%d, name="%s", serial="%s"\n' \
            "$1" "$2" "$alt" "${alt_names[$alt]}" "$3"
    done
}

# The progress bar: 25 steps, each "\r<label>\t[<bar>] <percent>% <bytes> bytes".
progress() { # label total duration_ms [last step reached, when the transfer breaks off]
    local label=$1 total=$2 duration=$3 last=${4:-25} step bar
    # Tests want it quick: one short wait instead of a wait per step.
    if ((fast)); then
        pause_ms $((duration * last / 25))
        duration=0
    fi
    for ((step = 0; step <= last; step++)); do
        if ((step > 0 && duration > 0)); then
            pause_ms $((duration / 25))
        fi
        printf -v bar '%*s' "$step" ''
        bar=${bar// /=}
        printf '\r%s\t[%-25s] %3d%% %12d bytes' "$label" "$bar" $((step * 4)) $((total * step / 25))
    done
    if ((last == 25)); then
        printf '\n%s done.\n' "$label"
    else
        printf '\n'
    fi
}

# Opens the one device with the requested alternate setting, as the tool does before a transfer.
open_device() {
    if ! device_present || ((alt >= alt_settings)); then
        tool_error $EX_IOERR "No DFU capable USB device available"
    fi
    if ((devices > 1)); then
        tool_error $EX_IOERR "More than one DFU capable USB device found! Try \`--list' and specify the serial number or disconnect all but one device"
    fi
    pause_ms $open_ms
    printf '%s\n' \
        "Opening DFU capable USB device..." \
        "ID 0483:df11" \
        "Run-time device DFU version 011a" \
        "Claiming USB DFU Interface..." \
        "Setting Alternate Setting #$alt ..." \
        "Determining device status: state = dfuIDLE, status = 0" \
        "dfuIDLE, continuing" \
        "DFU mode device DFU version 011a" \
        "Device returned transfer size 2048" \
        "DfuSe interface name: \"$(interface_name "$alt")\""
}

maybe_hang() {
    if [[ $hang == "$command" ]]; then
        if ((fast)); then
            sleep "$((fast_hang_ms / 1000))"
        else
            sleep "$hang_seconds"
        fi
    fi
}

# --- Commands -----------------------------------------------------------------------------------

read_memory() { # file offset length: the bytes stored there, erased ones beyond the file's end
    local file=$1 offset=$2 length=$3 size have=0
    size=$(stat -c %s -- "$file")
    if ((offset < size)); then
        have=$((size - offset))
        if ((have > length)); then
            have=$length
        fi
        dd if="$file" iflag=skip_bytes,count_bytes skip="$offset" count="$have" bs=65536 status=none
    fi
    erased $((length - have))
}

do_upload() {
    [[ -n $target ]] || tool_error $EX_USAGE "an upload needs -U FILE"
    [[ $address =~ ^0[xX][0-9a-fA-F]+$ ]] || tool_error $EX_USAGE "an upload needs -s ADDRESS[:LENGTH]"
    local start=$((address)) file base segment_end
    if ((alt == 0 && start >= flash_base && start < flash_end)); then
        file=$state/flash.bin base=$flash_base
        segment_end=$((flash_base + 0x10000)) # the first flash segment, four 16 KiB sectors
    elif ((alt == 2 && start >= otp_base && start < otp_end)); then
        file=$state/otp.bin base=$otp_base segment_end=$((otp_base + otp_area_size))
    else
        banner
        open_device
        tool_error $EX_USAGE "$(printf 'Page at 0x%08x is not readable' "$start")"
    fi
    banner
    open_device
    local length
    if [[ -z $modifier ]]; then
        length=$((segment_end - start))
        printf 'Limiting upload to end of memory segment, %d bytes\n' "$length"
    else
        is_number "$modifier" || tool_error $EX_USAGE "invalid upload length $modifier"
        length=$((modifier))
    fi
    maybe_hang
    # dfu-util 0.9 opens its target with O_EXCL and never overwrites a file.
    set -o noclobber
    if ! { exec 3>"$target"; } 2>/dev/null; then
        local reason="Permission denied"
        if [[ -e $target || -L $target ]]; then
            reason="File exists"
        elif [[ ! -d $(dirname -- "$target") ]]; then
            reason="No such file or directory"
        fi
        tool_error $EX_CANTCREAT "Cannot open file $target for writing: $reason"
    fi
    set +o noclobber
    if [[ $fail == "$command" ]]; then
        tool_error $EX_IOERR 'Error during special command "SET_ADDRESS" get_status'
    fi
    # A short reply ends the upload early; dfu-util accepts it and exits with 0.
    local delivered=$length
    if ((readback_limit > 0 && delivered > readback_limit)); then
        delivered=$readback_limit
    fi
    read_memory "$file" $((start - base)) "$delivered" >&3
    exec 3>&-
    progress "Upload" "$delivered" $((delivered / upload_bytes_per_ms))
}

# Flash sectors of a 1 MiB F4: four of 16 KiB, one of 64 KiB, seven of 128 KiB.
erase_plan() { # size: sets erase_end (end of the last sector touched) and erase_ms
    erase_end=0 erase_ms=0
    while ((erase_end < $1)); do
        if ((erase_end < 0x10000)); then
            erase_end=$((erase_end + 0x4000)) erase_ms=$((erase_ms + 250))
        elif ((erase_end < 0x20000)); then
            erase_end=$((erase_end + 0x10000)) erase_ms=$((erase_ms + 550))
        else
            erase_end=$((erase_end + 0x20000)) erase_ms=$((erase_ms + 1000))
        fi
    done
}

do_download() {
    [[ -n $image ]] || tool_error $EX_USAGE "a download needs -D FILE"
    if [[ ! -f $image || ! -r $image ]]; then
        tool_error $EX_NOINPUT "Cannot open file $image for reading: No such file or directory"
    fi
    local size
    size=$(stat -c %s -- "$image")
    banner
    if [[ $(head -c 5 -- "$image" | tr -d '\0') == DfuSe ]]; then
        tool_error $EX_USAGE "This is a DfuSe file, not meant for raw download"
    fi
    if [[ $(tail -c 8 -- "$image" | head -c 3 | tr -d '\0') != UFD ]]; then
        printf '%s\n' "dfu-util: Invalid DFU suffix signature" \
            "dfu-util: A valid DFU suffix will be required in a future dfu-util release!!!" >&2
    fi
    [[ $address =~ ^0[xX]0*8000000$ ]] ||
        tool_error $EX_USAGE "the simulated device takes downloads at 0x08000000 only"
    [[ -z $modifier || $modifier == leave ]] || tool_error $EX_USAGE "unknown modifier $modifier"
    ((alt == 0)) || tool_error $EX_USAGE "$(printf 'Page at 0x%08x is not writeable' $((address)))"
    open_device
    if ((size > flash_end - flash_base)); then
        tool_error $EX_USAGE "$(printf 'Last page at 0x%08x is not writeable' $((flash_base + size - 1)))"
    fi
    printf 'Downloading to address = 0x%08x, size = %d\n' "$flash_base" "$size"

    local erase_end erase_ms written=$size last=25
    erase_plan "$size"
    if [[ $fail == "$command" ]]; then
        last=$((fail_at_percent / 4))
        written=$((size * last / 25 / 2048 * 2048))
    fi
    progress "Download" "$size" $((erase_ms + size * 1000 / write_bytes_per_s)) "$last"

    # Erased sectors read 0xFF; the flash file is stored without trailing erased bytes.
    local old_size new=$state/.flash.new
    old_size=$(stat -c %s -- "$state/flash.bin")
    {
        head -c "$written" -- "$image"
        if ((old_size > erase_end)); then
            erased $((erase_end - written))
            read_memory "$state/flash.bin" "$erase_end" $((old_size - erase_end))
        fi
    } >"$new"
    mv -f -- "$new" "$state/flash.bin"

    if [[ $fail == "$command" ]]; then
        tool_error $EX_IOERR "Error during download get_status"
    fi
    printf '%s\n' "Download done." "File downloaded successfully"
    if [[ $modifier == leave ]]; then
        printf '%s\n' "Submitting leave request..." "Transitioning to dfuMANIFEST state"
        # The device runs its firmware and comes back later in its boot loader, with a new address.
        now_ms
        local delay=$return_ms
        if ((fast)); then
            delay=$fast_return_ms
        fi
        printf '%d\n' $((now + delay)) >"$state/back_at"
        printf '%d\n' $(($(read_number_file "$state/devnum" 7) + 1)) >"$state/devnum"
    fi
}

do_list() {
    banner
    pause_ms $list_ms
    if device_present; then
        local devnum
        devnum=$(read_number_file "$state/devnum" 7)
        # dfu-util prints the device it found last first.
        if ((devices > 1)); then
            list_device $((devnum + 1)) "1-2.4" "$serial2"
        fi
        list_device "$devnum" "1-2.3" "$serial"
    fi
}

# --- Arguments ----------------------------------------------------------------------------------

command=''
if [[ ${1:-} == --dfu-util-command && $# -ge 2 ]]; then
    command=$2
    shift 2
else
    die $EX_USAGE "usage: $self --dfu-util-command NAME [--fast-progress] [dfu-util arguments...]"
fi
if [[ ${1:-} == --fast-progress ]]; then
    fast=1
    shift
fi
# The program always starts the simulator at real speed; end-to-end tests of the whole program
# ask for short waits through the environment instead.
if [[ ${VELMORA_SIMULATOR_FAST_PROGRESS:-} == 1 ]]; then
    fast=1
fi

if [[ $command == setup_prepared_config ]]; then
    [[ $# -eq 1 ]] || die $EX_USAGE "usage: $self --dfu-util-command setup_prepared_config NAME"
    open_state
    select_config "$1"
    exit
fi

alt=0 address='' modifier='' target='' image=''
while (($# > 0)); do
    case $1 in
    -d | -a | -s | -U | -D)
        (($# >= 2)) || tool_error $EX_USAGE "option $1 needs a value"
        case $1 in
        -a)
            [[ $2 =~ ^[0-9]+$ ]] || tool_error $EX_USAGE "the simulator takes -a by number"
            alt=$((10#$2))
            ;;
        -s)
            address=${2%%:*}
            if [[ $2 == *:* ]]; then
                modifier=${2#*:}
            fi
            ;;
        -U) target=$2 ;;
        -D) image=$2 ;;
        esac
        shift 2
        ;;
    -l | -V) shift ;;
    *) tool_error $EX_USAGE "invalid option -- '$1'" ;;
    esac
done

case $command in
version) banner ;;
list | upload_OTP | upload_FW | download_FW)
    open_state
    load_device "$state/device.conf"
    case $command in
    list) do_list ;;
    download_FW) do_download ;;
    *) do_upload ;;
    esac
    ;;
*) die $EX_USAGE "unknown command \"$command\"" ;;
esac
