; An application installer that takes its time: long enough for the setup's bar to reach its ceiling.
; Defines: OUTFILE, SLEEP_MS.
Unicode true
Target amd64-unicode
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SilentInstall silent
InstallDir "$PROGRAMFILES64\QUARN GAME"

; Like every installer it leaves the application's exe, so its run shows an effect.
Section
  Sleep ${SLEEP_MS}
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\QUARN GAME.exe" w
  FileWrite $0 "slow"
  FileClose $0
SectionEnd
