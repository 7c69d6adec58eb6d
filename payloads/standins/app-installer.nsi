; Stand-in for the QUARN GAME installer: the same switches (/S, /D=), files, uninstall entry and stated
; version the setup and its release check rely on. Defines: OUTFILE, STANDIN_APP, STANDIN_DATA,
; PRODUCT_VERSION (X.Y.Z); optional EXIT_CODE makes it fail with that code before it writes anything,
; LATE_EXIT_CODE after it has written everything; LINK_HELPER and LINK_TARGET make it plant a link to
; LINK_TARGET inside the installation once it has written everything, and still exit with 0. Being an NSIS
; installer it behaves as the real one does: a folder it cannot use gives way to its default folder, a file
; it cannot write is skipped with a silent exit code of 0, a disk that fills while it writes ends it with
; code 2, and files are overwritten in place.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
Name "QUARN GAME"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\QUARN GAME"
RequestExecutionLevel admin
ShowInstDetails nevershow
VIProductVersion "${PRODUCT_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "QUARN GAME"
VIAddVersionKey /LANG=1033 "CompanyName" "QUARN GAME"
VIAddVersionKey /LANG=1033 "FileDescription" "QUARN GAME"
VIAddVersionKey /LANG=1033 "LegalCopyright" "QUARN GAME"
VIAddVersionKey /LANG=1033 "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PRODUCT_VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QUARN GAME"

!ifdef EXIT_CODE
Function .onInit
  SetErrorLevel ${EXIT_CODE}
  Quit
FunctionEnd
!endif

Section "QUARN GAME"
  SetOutPath "$INSTDIR"
  File "/oname=QUARN GAME.exe" "${STANDIN_APP}"
  File "/oname=quarn-game-data.pak" "${STANDIN_DATA}"
  WriteUninstaller "$INSTDIR\QuarnGame-Uninstall.exe"
  ; The setup reads the native 64-bit registry view.
  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QUARN GAME"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "QUARN GAME"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\QuarnGame-Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\QuarnGame-Uninstall.exe" /S'
!ifdef LINK_HELPER
  ; As another user could while it runs: a link inside the installation, which it would follow.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\link-helper.exe" "${LINK_HELPER}"
  ExecWait '"$PLUGINSDIR\link-helper.exe" "$INSTDIR\linked" "${LINK_TARGET}"'
!endif
!ifdef LATE_EXIT_CODE
  SetErrorLevel ${LATE_EXIT_CODE}
  Quit
!endif
SectionEnd

Section "Uninstall"
  SetRegView 64
  Delete "$INSTDIR\QUARN GAME.exe"
  Delete "$INSTDIR\quarn-game-data.pak"
  Delete "$INSTDIR\quarn-game-started.txt"
  Delete "$INSTDIR\quarn-game-env.txt"
  Delete "$INSTDIR\QuarnGame-Uninstall.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
