#!/usr/bin/env bash
# Builds the Debian package and checks it as Debian would take it:
#  1. lintian prints no error and no warning; the desktop entry and the
#     AppStream metadata validate; the package holds both programs, their
#     manual pages, the user unit and the metadata;
#  2. in a clean minimal Debian 12, made with debootstrap from the mirror the
#     machine's own apt sources name, `apt-get install ./kirvo2_….deb`
#     resolves every dependency; both programs answer --help and --version;
#  3. there, kirvo2d run by a plain user over a new settings folder with one
#     copy row copies a file dropped into the monitored directory, and
#     SIGTERM ends it with status 0 and "Kirvo2 Monitor stopped".
#
# Usage (as root: debootstrap, chroot and mount need it):
#   bash packaging/test-package.sh [build-folder]
# The build folder (default build/package) is configured and built when
# needed. Everything the script makes or downloads stays in it: the package,
# the Debian root (made anew on every run), and the downloaded .debs, kept
# so that a second run needs the network only for the package lists.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build/package}")
suite=bookworm
started=$SECONDS
phase_started=$SECONDS

say() { printf '== %s\n' "$*"; }
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}
phase_done() {
  say "$1 took $((SECONDS - phase_started)) s"
  phase_started=$SECONDS
}

if ((EUID != 0)); then
  fail "run as root: debootstrap, chroot and mount need it"
fi

bash scripts/install-deps.sh debootstrap lintian desktop-file-utils appstream
phase_done "Installing the tools"

# --- The package -------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVO_BUILD_TESTS=OFF \
    -DKIRVO_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/kirvo2_*.deb
(cd "$build" && cpack -G DEB > cpack.log) || {
  cat "$build/cpack.log"
  fail "cpack did not make the package"
}
debs=("$build"/kirvo2_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  fail "expected one kirvo2_*.deb in $build"
fi
deb=${debs[0]}
say "Package: $deb ($(du -k "$deb" | cut -f1) KiB)"
phase_done "Building the package"

# --- What Debian's tools say about it ----------------------------------------
# Run as root, lintian only warns about it on stderr; its findings go to
# stdout.
lintian_out=$build/lintian.txt
lintian --fail-on error,warning --display-info "$deb" > "$lintian_out" 2> "$build/lintian.err" \
  || lintian_failed=1
cat "$lintian_out"
if [[ ${lintian_failed:-0} == 1 ]] || grep -qE '^[EW]: ' "$lintian_out"; then
  cat "$build/lintian.err" >&2
  fail "lintian reports errors or warnings"
fi

contents=$build/package-contents
rm -rf "$contents"
dpkg-deb -x "$deb" "$contents"
for f in usr/bin/kirvo2 usr/bin/kirvo2d usr/share/man/man1/kirvo2.1.gz usr/share/man/man1/kirvo2d.1.gz \
  usr/share/applications/kirvo2.desktop usr/share/icons/hicolor/32x32/apps/kirvo2.png \
  usr/share/metainfo/io.github.kirvo2.kirvo2.metainfo.xml usr/lib/systemd/user/kirvo2d.service \
  usr/share/doc/kirvo2/copyright usr/share/doc/kirvo2/changelog.gz; do
  [[ -f $contents/$f ]] || fail "the package lacks /$f"
done
desktop-file-validate "$contents/usr/share/applications/kirvo2.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic --strict \
  "$contents/usr/share/metainfo/io.github.kirvo2.kirvo2.metainfo.xml" || fail "appstreamcli validate"
if command -v systemd-analyze > /dev/null; then
  # The unit as systemd reads it; the program it starts is the packaged one.
  unit_dir=$build/unit-check
  rm -rf "$unit_dir" && mkdir -p "$unit_dir"
  sed "s|/usr/bin/kirvo2d|$contents/usr/bin/kirvo2d|" "$contents/usr/lib/systemd/user/kirvo2d.service" \
    > "$unit_dir/kirvo2d.service"
  # It reports lines it ignores without failing: any output is a failure.
  verify_out=$(systemd-analyze verify --man=no "$unit_dir/kirvo2d.service" 2>&1) || verify_out+=" (failed)"
  [[ -z $verify_out ]] || fail "systemd-analyze verify kirvo2d.service: $verify_out"
fi
phase_done "Checking the package"

# --- A clean Debian 12 ---------------------------------------------------------
# The mirror for the suite from the machine's own apt sources, one-line and
# deb822 form alike, and the security mirror when one is named.
read -r mirror security_mirror < <(
  /usr/bin/python3 - "$suite" << 'EOF'
import glob, sys

suite = sys.argv[1]
entries = []  # (uri, suites) of every enabled "deb" entry
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = line.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        words = words[1:]
        if words and words[0].startswith("["):
            while words and not words[0].endswith("]"):
                words = words[1:]
            words = words[1:]
        if len(words) >= 2:
            entries.append((words[0], [words[1]]))
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    try:
        stanzas = open(path).read().split("\n\n")
    except OSError:
        continue
    for stanza in stanzas:
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            name, value = line.split(":", 1)
            fields[name.strip().lower()] = value.split()
        if "deb" not in fields.get("types", []) or fields.get("enabled", ["yes"])[0].lower() == "no":
            continue
        for uri in fields.get("uris", []):
            entries.append((uri, fields.get("suites", [])))
mirror = next((uri for uri, suites in entries if suite in suites), "")
security = next((uri for uri, suites in entries if suite + "-security" in suites), "-")
print(mirror, security)
EOF
)
[[ -n $mirror ]] || fail "no apt source of the machine names the suite $suite"
say "Mirror: $mirror (security: $security_mirror)"

root=$build/debian12-root
cache=$build/debian12-debs
mkdir -p "$cache/debootstrap" "$cache/apt"
# A previous run that was killed may have left its root behind; its mounts
# lived in a namespace of their own and are gone with it.
rm -rf "$root"
debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$root" "$mirror" \
  > "$build/debootstrap.log" 2>&1 || {
  tail -n 30 "$build/debootstrap.log" >&2
  fail "debootstrap did not make the Debian root"
}
{
  echo "deb $mirror $suite main"
  echo "deb $mirror $suite-updates main"
  [[ $security_mirror == - ]] || echo "deb $security_mirror $suite-security main"
} > "$root/etc/apt/sources.list"
# Nothing installed into the root may start a service.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
phase_done "Making the Debian root"

# --- In the root ----------------------------------------------------------------
# The rest runs in a mount namespace of its own, so /proc, /dev and the
# package cache are unmounted however the script ends.
export build root cache deb_name=${deb##*/}
unshare --mount --propagation private bash -euo pipefail << 'EOF'
say() { printf '== %s\n' "$*"; }
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind "$cache/apt" "$root/var/cache/apt/archives"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

in_root apt-get update -qq
if ! in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ./$deb_name" \
  > "$build/apt-install.log" 2>&1; then
  cat "$build/apt-install.log" >&2
  fail "apt-get install ./$deb_name"
fi
say "Installed: $(in_root dpkg-query -W -f='${Package} ${Version}' kirvo2)"

# Without a display and with a platform that needs one, the window program
# would abort if it made its application object: --help and --version must
# answer before.
for program in kirvo2 kirvo2d; do
  for option in --help --version; do
    out=$(in_root env QT_QPA_PLATFORM=xcb timeout 20 "$program" "$option") \
      || fail "$program $option exits with status $?"
    [[ -n $out ]] || fail "$program $option prints nothing"
  done
done
in_root kirvo2 --version
libraries=$(in_root ldd /usr/bin/kirvo2d) || fail "ldd /usr/bin/kirvo2d"
if grep -qE 'libQt6(Gui|Widgets)' <<< "$libraries"; then
  fail "kirvo2d links Qt Gui or Qt Widgets"
fi

# A plain user with its own settings folder and one copy row from ~/in to
# ~/out. Lines end in CR LF; a "/" in the row's target is written %2F.
in_root useradd --create-home tester
home=$root/home/tester
data=$home/.config/kirvo2
mkdir -p "$data/Config" "$home/in" "$home/out"
printf '%s\r\n' -1 -1 -1 /home/tester/in > "$data/Config/KirvoDiff.lst"
printf '%s\r\n' 'FILE  /  FileCopy  /  %2Fhome%2Ftester%2Fout / 0=FileCopy --> /home/tester/out' \
  > "$data/Config/KirvoTask.lst"
in_root chown -R tester:tester /home/tester
# Runs a command as tester; chroot and env exec it, so $! of "${as_tester[@]}" …
# & is the command's own process id.
as_tester=(chroot --userspec=tester:tester "$root" env -i HOME=/home/tester PATH=/usr/bin:/bin LANG=C.UTF-8)

wait_for() { # seconds, command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
log=$data/Kirvo2.log
"${as_tester[@]}" /usr/bin/kirvo2d 2> "$build/kirvo2d.stderr" &
pid=$!
trap 'kill -KILL $pid 2>/dev/null || true' EXIT
wait_for 30 grep -qs "Kirvo2 Monitor started" "$log" || {
  cat "$build/kirvo2d.stderr" >&2
  fail "kirvo2d did not log \"Kirvo2 Monitor started\" within 30 s"
}
"${as_tester[@]}" sh -c 'printf "report of the day\n" > /home/tester/in/report.txt'
wait_for 30 cmp -s "$home/in/report.txt" "$home/out/report.txt" || {
  cat "$log" >&2
  fail "the dropped file was not copied within 30 s"
}
say "Copied: /home/tester/out/report.txt"

stop_started=$(date +%s%N)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
stop_ms=$((($(date +%s%N) - stop_started) / 1000000))
cat "$log"
((status == 0)) || fail "kirvo2d exited with status $status after SIGTERM"
grep -q "Kirvo2 Monitor stopped" "$log" || fail "no \"Kirvo2 Monitor stopped\" in Kirvo2.log"
grep -q "Kirvo2 Monitor stopped" "$build/kirvo2d.stderr" || fail "no \"Kirvo2 Monitor stopped\" on stderr"
say "SIGTERM: exit status 0 after $stop_ms ms"
EOF
phase_done "Installing and running in the root"
rm -rf "$root"
say "Package test passed in $((SECONDS - started)) s"
