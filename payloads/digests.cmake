# Run at build time (cmake -P): writes OUT, an assembly file with the SHA-256 of each carried file in
# lower-case hexadecimal, the digests the setup checks every written payload against.
#   -DOUT=<file.S> -DAPP=<file> -DWIRESOCK=<file> -DWPF=<file>
set(text "/* Generated: SHA-256 of the carried installers. */\n    .section .rdata,\"dr\"\n")
foreach(pair "app;${APP}" "wiresock;${WIRESOCK}" "wpf;${WPF}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(SHA256 "${file}" digest)
  string(APPEND text "    .globl quarn_payload_${name}_sha256\nquarn_payload_${name}_sha256:\n    .ascii \"${digest}\"\n")
endforeach()
file(WRITE "${OUT}" "${text}")
