#!/usr/bin/env bash
# A configuration with user name and password: after start and quit both are
# in the keyring and gone from the file. Runs in a keyring of its own.
# Usage: credentials_migrate.sh TUI SOURCE_DIR
source "$(dirname "$0")/private_keyring.sh" "$@"
source "$(dirname "$0")/tmux_lib.sh" "$1"

write_config $'username = "e2e-trader"\npassword = "e2e pass"'
start_shell
run_tui
keys q
expect_restored 0
[[ $(secret-tool lookup service kelvaro username username) == e2e-trader ]] || fail "user name not in the keyring"
[[ $(secret-tool lookup service kelvaro username password) == "e2e pass" ]] || fail "password not in the keyring"
grep -qE 'username|password' "$work/config.toml" && fail "credentials still in the file: $(cat "$work/config.toml")"
grep -q 'base_url = "http://127.0.0.1:9"' "$work/config.toml" || fail "the rest of the file is gone"
echo "PASS"
