#!/usr/bin/env bash
# The layering check on small planted trees: each wrong-way include or build line, and each raw read of
# the environment or the user's hive outside the gate, fails it and is named with its line; includes that
# reach downwards, the gate itself and comments that name the calls pass.
set -uo pipefail
check="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

plant() {  # plant DIR FILE LINE
  mkdir -p "$tmp/$1/$(dirname "$2")"
  printf '%s\n' "$3" >> "$tmp/$1/$2"
}

# A clean tree: every include goes down or sideways within its own layer.
plant clean runtime/text/text.h '#include "runtime/base/expected.h"'
# Inside runtime/, down the folders' order or within one folder.
plant clean runtime/log/setup_log.cpp '#include "runtime/files/held_folder.h"'
plant clean runtime/files/held_folder.h '#include "runtime/files/nt_file.h"'
plant clean runtime/log_bundle/log_bundle.cpp '#include "runtime/processes/shell_start.h"'
plant clean stages/app/a.cpp '#include "runtime/text/text.h"'
plant clean stages/app/a.cpp '#include "stages/app/a.h"'
plant clean wizard/w.cpp '#include "runtime/text/text.h"'
plant clean startup/main.cpp '#include "wizard/bridge.h"'
plant clean startup/main.cpp '#include "stages/app/a.h"'
plant clean startup/CMakeLists.txt 'target_sources(quarn_win PRIVATE main.cpp)'
# The gate reads the outside; the rest asks the gate, and may name the calls in comments.
plant clean runtime/environment/outside.cpp 'const DWORD n = GetEnvironmentVariableW(name, buf, size);'
plant clean runtime/environment/outside.cpp 'return open_key(HKEY_CURRENT_USER, path, access);'
plant clean runtime/environment/outside.cpp 'if (wchar_t* block = GetEnvironmentStringsW()) {'
plant clean runtime/log/setup_log.cpp 'const auto local = user_folder(UserFolder::LocalAppData);'
plant clean runtime/log/setup_log.cpp '// never GetEnvironmentVariable("LOCALAPPDATA") nor HKEY_CURRENT_USER, which the user writes'
plant clean wizard/webview2/webview2.cpp 'set_own_variable("WEBVIEW2_DEFAULT_BACKGROUND_COLOR", "0");'
plant clean stages/app/legacy_cleanup.cpp 'const auto key = open_user_key(path, KEY_READ);  // the HKEY_CURRENT_USER entry'
plant clean stages/app/x.cpp 'reset_env(x); budget_env(y); unset_environment();'
if ! out=$(bash "$check" "$tmp/clean"); then
  echo "a clean tree failed: $out"; fail=1
fi

# case name | file | offending line (planted as the file's second line, so the failure names file:2)
while IFS='|' read -r name file line; do
  plant "$name" runtime/base/ok.h '#include "runtime/base/expected.h"'
  plant "$name" "$file" '// the line before'
  plant "$name" "$file" "$line"
  if out=$(bash "$check" "$tmp/$name"); then
    echo "$name: passed but should fail"; fail=1
  elif ! grep -qF "$file" <<<"$out"; then
    echo "$name: the failure does not name $file: $out"; fail=1
  elif [[ "$file" != *CMakeLists.txt && "$name" != runtime_loose_file ]] && ! grep -qF "$file:2:" <<<"$out"; then
    echo "$name: the failure does not name line 2 of $file: $out"; fail=1
  fi
done <<'CASES'
runtime_up_to_wizard|runtime/ticker.h|#include "wizard/event_proxy.h"
runtime_up_to_stages|runtime/a.cpp|  #  include "stages/app/a.h"
runtime_up_to_startup|runtime/a.cpp|#include <startup/args.h>
stages_to_wizard|stages/wiresock/check.cpp|#include "wizard/jobs.h"
stages_to_startup|stages/app/x.cpp|#include "startup/install_record.h"
wizard_to_stages|wizard/bridge_win.cpp|#include "stages/wiresock/wiresock.h"
wizard_to_startup|wizard/a.h|#include "startup/prerequisites.h"
startup_builds_a_stage|startup/CMakeLists.txt|  ${CMAKE_SOURCE_DIR}/stages/app/silent_update.cpp)
stage_builds_startup|stages/app/CMakeLists.txt|target_sources(quarn_win PRIVATE ${CMAKE_SOURCE_DIR}/startup/install_record.cpp)
env_read_in_runtime|runtime/log/setup_log.cpp|    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH);
env_read_narrow|stages/app/a.cpp|GetEnvironmentVariableA("PATH", buf, sizeof buf);
env_write|wizard/webview2/webview2.cpp|SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
env_block|startup/main.cpp|wchar_t* block = GetEnvironmentStringsW();
env_expand|stages/wiresock/purge.cpp|ExpandEnvironmentStringsW(L"%ProgramFiles%", buf, MAX_PATH);
crt_getenv|runtime/a.cpp|const char* p = getenv("PATH");
crt_wgetenv|stages/driver/a.cpp|if (const wchar_t* p = _wgetenv(L"PROCESSOR_ARCHITECTURE")) {}
crt_dupenv|runtime/a.cpp|_wdupenv_s(&value, &size, L"TEMP");
get_env_call|stages/app/legacy_cleanup.cpp|if (auto pf = get_env("ProgramFiles")) candidates.push_back(*pf);
env_folder_call|runtime/processes/run_lock.cpp|const auto base = env_folder ("ProgramFiles");
set_env_call|startup/wizard_mode.cpp|set_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--no-sandbox");
temp_path|runtime/files/work_folder.cpp|const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
temp_path2|runtime/environment/env.cpp|    reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTempPath2W"));
user_hive|wizard/webview2/runtime_locate.cpp|const Hive hives[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
user_hive_header|stages/app/uninstall_entries.h|    {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuarnGame"},
user_hive_other_way|startup/prerequisites.cpp|RegOpenCurrentUser(KEY_READ, &root);
after_a_url|runtime/a.cpp|const char* help = "https://example.org"; auto v = get_env("X");
runtime_folder_up|runtime/files/held_folder.cpp|#include "runtime/log/setup_log.h"
runtime_folder_sideways|runtime/processes/process.cpp|#include "runtime/payloads/payloads.h"
runtime_unknown_folder|runtime/misc/a.cpp|#include "runtime/text/text.h"
runtime_to_unknown_folder|runtime/log/a.cpp|#include "runtime/misc/a.h"
runtime_loose_file|runtime/loose.cpp|#include "runtime/text/text.h"
gate_header_is_no_gate|runtime/environment/outside.h|inline auto p = getenv("PATH");
CASES
exit $fail
