#!/usr/bin/env bash
# The Windows installer and the .zip under Wine:
#   installer-end-to-end.sh PREFIX INSTALLER ZIP VERSION TITLE
# A silent install for the current user puts both programs and the Start-menu entry in place,
# and the installed programs run; a silent uninstall then takes away all it installed and leaves
# the operator's settings in the registry. The .zip holds the two programs.
# One PASS or FAIL line per check; the exit status is the number of checks that failed.
set -uo pipefail
prefix=$1 installer=$2 zip=$3 version=$4 title=$5
here=$(cd "$(dirname "$0")" && pwd)
settings='HKCU\Software\Norvik\Kadrix7342'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KS7342'
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

wine_run() { "$here/wine-run.sh" "$prefix" "$@"; }
check() {
    local name=$1
    shift
    if "$@"; then
        echo "PASS: $name"
    else
        echo "FAIL: $name"
        for f in "$out"/*.txt; do [[ -s $f ]] && sed "s|^|    $(basename "$f"): |" "$f"; done
        failures=$((failures + 1))
    fi
}
# A Windows folder of the current user, as a Linux path in the prefix.
user_folder() {
    local windows
    windows=$(wine_run cmd /c echo "%$1%" </dev/null | tr -d '\r')
    wine_run winepath -u "$windows" </dev/null | tr -d '\r'
}

programs=$(user_folder LOCALAPPDATA)/Programs/KS7342
start_menu="$(user_folder APPDATA)/Microsoft/Windows/Start Menu/Programs"
shortcut="$start_menu/$title.lnk"

# Left from an earlier run, an installation would make the checks below prove nothing.
if [[ -x $programs/Uninstall.exe ]]; then wine_run "$programs/Uninstall.exe" /S; sleep 3; fi
rm -rf "$programs" "$shortcut"
wine_run reg delete "$uninstall_key" /f >/dev/null 2>&1

installs_silently() {
    wine_run "$installer" /S >"$out/install.txt" 2>&1 </dev/null &&
        [[ -f $programs/DudUrur7342.exe && -f $programs/ks7342.exe && -f $programs/Uninstall.exe ]] &&
        [[ -f $programs/LICENSE.txt && -f $programs/Qt-LICENSE-LGPL-3.txt && -f $programs/Qt-SOURCE.txt ]]
}

start_menu_entry_names_the_window() {
    # A shell link holds the path of what it starts.
    [[ -f $shortcut ]] && grep -aq 'DudUrur7342.exe' "$shortcut"
}

installed_programs_run() {
    wine_run "$programs/ks7342.exe" --version >"$out/version.txt" 2>&1 </dev/null &&
        tr -d '\r' <"$out/version.txt" | grep -q -- "$version"
}

registered_for_removal() {
    wine_run reg query "$uninstall_key" /v UninstallString >"$out/reg.txt" 2>&1 </dev/null &&
        grep -q 'Uninstall.exe' "$out/reg.txt"
}

uninstalls_silently_keeping_settings() {
    wine_run reg add "$settings" /v Com /t REG_DWORD /d 3 /f >/dev/null 2>&1 </dev/null
    # The uninstaller runs a copy of itself from the temporary folder and returns at once: the
    # files are gone once that copy has finished.
    wine_run "$programs/Uninstall.exe" /S >"$out/uninstall.txt" 2>&1 </dev/null || return 1
    for _ in $(seq 100); do
        [[ -e $programs ]] || break
        sleep 0.2
    done
    [[ ! -e $programs && ! -e $shortcut ]] || { ls -la "$programs" >"$out/left.txt" 2>&1; return 1; }
    ! wine_run reg query "$uninstall_key" >/dev/null 2>&1 </dev/null || return 1
    wine_run reg query "$settings" /v Com >"$out/reg.txt" 2>&1 </dev/null &&
        tr -d '\r' <"$out/reg.txt" | grep -Eq 'Com[[:space:]]+REG_DWORD[[:space:]]+0x3$'
}

zip_holds_both_programs() {
    cmake -E tar tf "$zip" >"$out/zip.txt" 2>&1 && grep -qx 'DudUrur7342.exe' "$out/zip.txt" &&
        grep -qx 'ks7342.exe' "$out/zip.txt"
}

check "installs silently for the current user" installs_silently
check "the Start-menu entry starts the window" start_menu_entry_names_the_window
check "the installed ks7342.exe runs" installed_programs_run
check "the installation is registered for removal" registered_for_removal
check "uninstalls silently, the settings left alone" uninstalls_silently_keeping_settings
check "the .zip holds both programs" zip_holds_both_programs
wine_run reg delete "$settings" /f >/dev/null 2>&1 </dev/null
exit "$failures"
