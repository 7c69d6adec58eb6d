; An application installer that takes its time: long enough for the setup's bar to reach its ceiling.
; Defines: OUTFILE, SLEEP_MS; optional HELPER, a program it starts first, from the install folder as
; installer-helper.exe, running as long as it sleeps itself (the stand-in application with --linger-ms).
Unicode true
Target amd64-unicode
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SilentInstall silent
InstallDir "$PROGRAMFILES64\QUARN GAME"

Section
!ifdef HELPER
  SetOutPath "$INSTDIR"
  File "/oname=installer-helper.exe" "${HELPER}"
  Exec '"$INSTDIR\installer-helper.exe" --linger-ms ${SLEEP_MS}'
!endif
  Sleep ${SLEEP_MS}
SectionEnd
