; An application installer that takes its time: long enough for the setup's bar to reach its ceiling.
; Defines: OUTFILE, SLEEP_MS.
Unicode true
Target amd64-unicode
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SilentInstall silent
InstallDir "$PROGRAMFILES64\QUARN GAME"

Section
  Sleep ${SLEEP_MS}
SectionEnd
