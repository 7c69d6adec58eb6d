; An application installer that takes its time: long enough for the setup's bar to reach its ceiling.
; Defines: OUTFILE, SLEEP_MS; optional HELPER, a program it starts first, as
; C:\installer-helper\installer-helper.exe, running as long as it sleeps itself or HELPER_MS when given (the
; stand-in application with --linger-ms, which leaves its trace beside itself).
Unicode true
Target amd64-unicode
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SilentInstall silent
InstallDir "$PROGRAMFILES64\QUARN GAME"

; Like every installer it leaves the application's exe, so its run shows an effect.
Section
!ifdef HELPER
!ifndef HELPER_MS
!define HELPER_MS ${SLEEP_MS}
!endif
  SetOutPath "C:\installer-helper"
  File "/oname=installer-helper.exe" "${HELPER}"
  Exec '"C:\installer-helper\installer-helper.exe" --linger-ms ${HELPER_MS}'
!endif
  Sleep ${SLEEP_MS}
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\QUARN GAME.exe" w
  FileWrite $0 "slow"
  FileClose $0
SectionEnd
