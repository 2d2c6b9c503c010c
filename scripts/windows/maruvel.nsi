; The Windows installer: maruvel.exe, the engine library libmorvex.dll beside
; it, the licence and the third-party notices into Program Files, a
; Start-menu folder with the program and its uninstaller, and the entry in
; the system's list of installed programs. Built by package.sh, which
; defines STAGE_DIR (the files to install), OUT_FILE, ICON_FILE (the
; program's maruvel.ico, also the installer's and uninstaller's icon) and
; VERSION (the project's version).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Maruvel"
!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"

Name "Maruvel"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\Maruvel"
RequestExecutionLevel admin

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "Maruvel"
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE_DIR}/maruvel.exe"
  File "${STAGE_DIR}/libmorvex.dll"
  File "${STAGE_DIR}/LICENSE.txt"
  File "${STAGE_DIR}/THIRD_PARTY_NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Maruvel"
  CreateShortcut "$SMPROGRAMS\Maruvel\Maruvel.lnk" "$INSTDIR\maruvel.exe" "" "$INSTDIR\maruvel.exe" 0
  CreateShortcut "$SMPROGRAMS\Maruvel\卸载 Maruvel.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Maruvel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\maruvel.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Maruvel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$INSTDIR\maruvel.exe"
  Delete "$INSTDIR\libmorvex.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD_PARTY_NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Maruvel\Maruvel.lnk"
  Delete "$SMPROGRAMS\Maruvel\卸载 Maruvel.lnk"
  RMDir "$SMPROGRAMS\Maruvel"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
