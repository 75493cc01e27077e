; The Windows installer: DudUrur7342.exe and ks7342.exe for the current user, no administrator
; rights needed, with a Start-menu entry and an uninstaller. The settings the programs keep in
; the registry (HKCU\Software\Norvik\Kadrix7342) outlive an uninstall, as an operator's choices
; should. /S installs and uninstalls silently.
; Defines from make-windows-packages.sh: VERSION, STAGE (the files to install), TITLE (the
; window's application title, the Start-menu entry's name), ICON, OUTFILE.

; A 64-bit installer for 64-bit programs; it also runs where no 32-bit layer is (a 64-bit-only
; Wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "KS7342"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${STAGE}\DudUrur7342.exe"
    File "${STAGE}\ks7342.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\Qt-LICENSE-LGPL-3.txt"
    File "${STAGE}\Qt-LICENSE-GPL-3.txt"
    File "${STAGE}\Qt-SOURCE.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortCut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\DudUrur7342.exe" "" "$INSTDIR\DudUrur7342.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\DudUrur7342.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there goes: a folder the operator filled stays.
Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${TITLE}.lnk"
    Delete "$INSTDIR\DudUrur7342.exe"
    Delete "$INSTDIR\ks7342.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Qt-LICENSE-LGPL-3.txt"
    Delete "$INSTDIR\Qt-LICENSE-GPL-3.txt"
    Delete "$INSTDIR\Qt-SOURCE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
